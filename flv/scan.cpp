#include "flv/scan.h"

#include <string.h>

SeekIndex seekIndex;

namespace {

// The slots one scan writes, built aside and published whole.
struct ScanSlots {
    IndexSlot slots[SEEK_INDEX_SLOTS];
    bool written[SEEK_INDEX_SLOTS];
};

// An audio record ending at `end` goes to the twentieth of the file it ends
// in, the integer part of end * 20 / fileSize; exact in 64 bits for files up
// to 2^59 bytes. One ending at or past the file size (no closing
// previous-tag-size, or cut off) has no slot; with a size of 0 no record has
// one.
void RecordBoundary(ScanSlots *scan, uint64_t fileSize, const IndexSlot *boundary) {
    if (boundary->position >= fileSize)
        return;
    uint32_t slot = (uint32_t)(boundary->position * SEEK_INDEX_SLOTS / fileSize);
    scan->slots[slot] = *boundary;
    scan->written[slot] = true;
}

// A slot the walk did not reach starts seeks where the nearest earlier
// written slot does, or at the first record, so every slot names a boundary
// of this file with the exact count and state there.
void FillUnwrittenSlots(ScanSlots *scan) {
    IndexSlot last = FirstRecordSlot();
    for (uint32_t i = 0; i < SEEK_INDEX_SLOTS; i++) {
        if (scan->written[i])
            last = scan->slots[i];
        else
            scan->slots[i] = last;
    }
}

void PublishIndex(const FlvReader *owner, const ScanSlots *scan) {
    OsLock();
    seekIndex.owner = owner;
    memcpy(seekIndex.slots, scan->slots, sizeof seekIndex.slots);
    OsUnlock();
}

} // namespace

IndexSlot FirstRecordSlot(void) {
    IndexSlot first;
    memset(&first, 0, sizeof first);
    first.position = FLV_FIRST_RECORD;
    first.state = InitialFormState();
    return first;
}

uint64_t ScanAudio(FlvReader *reader) {
    ScanSlots scan;
    memset(&scan, 0, sizeof scan);
    RefillWindow(reader, FLV_FIRST_RECORD);
    ResizeWindow(reader, FLV_WINDOW);
    uint64_t fileSize = OsFileSize(reader->file);
    if (fileSize > reader->fileSize)
        reader->fileSize = fileSize;
    IndexSlot walk = FirstRecordSlot();
    uint32_t type = 0, size = 0;
    while (PeekRecord(reader, &type, &size)) {
        if (type == FLV_AUDIO_TAG) {
            FormState after;
            RecordForm form;
            walk.count += FrameAudioRecord(reader, size, &walk.state, &after, &form);
            walk.state = after;
        }
        SkipRecord(reader);
        if (type == FLV_AUDIO_TAG) {
            walk.position = reader->recordPos;
            RecordBoundary(&scan, fileSize, &walk);
        }
    }
    FillUnwrittenSlots(&scan);
    PublishIndex(reader, &scan);
    RefillWindow(reader, FLV_FIRST_RECORD);
    return walk.count;
}

IndexSlot SeekStartingPoint(const FlvReader *reader, uint64_t offset) {
    IndexSlot start = FirstRecordSlot();
    OsLock();
    if (seekIndex.owner == reader && offset >= seekIndex.slots[0].count) {
        uint32_t chosen = SEEK_INDEX_SLOTS - 1;
        for (uint32_t i = 1; i < SEEK_INDEX_SLOTS; i++) {
            if (seekIndex.slots[i].count > offset) {
                chosen = i - 1;
                break;
            }
        }
        start = seekIndex.slots[chosen];
    }
    OsUnlock();
    return start;
}
