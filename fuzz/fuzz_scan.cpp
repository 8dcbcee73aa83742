// The audio length scan over any file: its total must be the reference's
// stream length, the index it fills must hold exactly the slots the
// reference says (each audio record's end below the file size lying 32 KiB
// or more past the last one kept, with the stream bytes up to it), and the
// reader must be left at the first record with its 32 KiB window.
#include "flv/scan.h"
#include "fuzz/fuzz_support.h"
#include "tests/reference/flv_reference.h"

namespace {

using fuzz::Fail;

void CheckIndex(const reference::Description &expected, const FlvIndex *index) {
    std::vector<reference::Boundary> slots = reference::ExpectedSlots(expected);
    uint32_t used = index != nullptr ? index->used : 0;
    if (used != slots.size())
        Fail("the index holds " + std::to_string(used) + " slots, not " + std::to_string(slots.size()));
    for (uint32_t i = 0; i < used; i++) {
        const IndexSlot &slot = index->slots[i];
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
    FlvIndex *index = CreateIndex(size);
    uint64_t total = ScanAudio(reader, index, nullptr);
    if (total != expected.Length())
        Fail("the scan counted " + std::to_string(total) + " audio bytes, not " + std::to_string(expected.Length()));
    CheckIndex(expected, index);
    FreeIndex(index);
    if (reader->recordPos != FLV_FIRST_RECORD || reader->cursor != 0 || reader->capacity != FLV_WINDOW)
        Fail("the scan did not leave the reader at the first record with its 32 KiB window");
    CloseFlvReader(reader);
    return 0;
}
