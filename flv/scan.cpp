#include "flv/scan.h"

namespace {

struct Scan {
    uint64_t total;
    uint64_t fileSize;
    FlvIndex *index;
    const WalkObserver *observer;
};

void NoteRecord(void *context, const WalkRecord *record, const WalkPosition *before) {
    Scan *scan = (Scan *)context;
    if (scan->observer != NULL)
        scan->observer->record(scan->observer->context, record, before);
    if (record->type != FLV_AUDIO_TAG)
        return;
    scan->total += record->contribution;
    // A seek can start only past a whole record, and only where there is
    // still a record to walk to.
    uint64_t end = record->position + FLV_RECORD_OVERHEAD + record->size;
    if (record->form.whole && end < scan->fileSize) {
        IndexSlot boundary = {end, scan->total, record->after};
        NoteBoundary(scan->index, &boundary);
    }
}

// Puts the reader at the first record with a window of the walk's size,
// or the one it has when no larger buffer can be had.
void StartAtFirstRecord(FlvReader *reader) {
    reader->recordPos = FLV_FIRST_RECORD;
    if (!ResizeWindow(reader, FLV_WINDOW))
        RefillWindow(reader, FLV_FIRST_RECORD);
}

} // namespace

uint64_t ScanAudio(FlvReader *reader, FlvIndex *index, const WalkObserver *observer) {
    StartAtFirstRecord(reader);
    uint64_t fileSize = OsFileSize(reader->file);
    if (fileSize > reader->fileSize)
        reader->fileSize = fileSize;
    Scan scan = {0, reader->fileSize, index, observer};
    WalkObserver noteRecord = {NoteRecord, &scan};
    WalkPosition at = FirstRecordPosition();
    FramingMemo memo = {};
    at.memo = &memo;
    WalkRecord record;
    WalkToStreamByte(reader, &at, UINT64_MAX, &record, &noteRecord);
    // An open stream keeps the window of the first walk, not what a long
    // run of small records grew it to.
    StartAtFirstRecord(reader);
    return scan.total;
}
