// The audio length scan over any file: its total must be the reference's
// stream length, the index must name this reader and hold in every slot
// exactly what the reference says (the last audio record ending in that
// twentieth of the file, with the stream bytes up to it), and the reader
// must be left at the first record with its 32 KiB window.
#include "flv/scan.h"
#include "fuzz/fuzz_support.h"
#include "tests/reference/flv_reference.h"

namespace {

using fuzz::Fail;

void CheckIndex(const reference::Description &expected, const FlvReader *reader) {
    if (seekIndex.owner != reader)
        Fail("the scan did not make its reader the index's owner");
    std::vector<reference::Boundary> slots = reference::ExpectedSlots(expected);
    for (uint32_t i = 0; i < SEEK_INDEX_SLOTS; i++) {
        const IndexSlot &slot = seekIndex.slots[i];
        if (slot.position != slots[i].position || slot.count != slots[i].count)
            Fail("slot " + std::to_string(i) + " holds (" + std::to_string(slot.position) + ", " +
                 std::to_string(slot.count) + "), not (" + std::to_string(slots[i].position) + ", " +
                 std::to_string(slots[i].count) + ")");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes file(data, data + size);
    fuzz::WriteFile(file);
    std::u16string path(fuzz::FilePath().begin(), fuzz::FilePath().end());
    FlvReader *reader = OpenFlvReader(path.c_str());
    if (reader == nullptr)
        return 0;
    reference::Description expected = reference::Describe(file);
    uint64_t total = ScanAudio(reader);
    if (total != expected.Length())
        Fail("the scan counted " + std::to_string(total) + " audio bytes, not " + std::to_string(expected.Length()));
    CheckIndex(expected, reader);
    if (reader->recordPos != FLV_FIRST_RECORD || reader->cursor != 0 || reader->capacity != FLV_WINDOW)
        Fail("the scan did not leave the reader at the first record with its 32 KiB window");
    OsCloseFile(reader->file);
    OsFree(reader->window);
    OsFree(reader);
    return 0;
}
