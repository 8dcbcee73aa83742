#include "flv/walk.h"

namespace {

// 1 with the record where the reader stands, found past a damaged stretch
// when there is one, and framed from where the walk stands `at` when it is
// audio; 0 at the end of the data.
int LookAtRecord(FlvReader *reader, const WalkPosition *at, WalkRecord *record) {
    if (!PeekRecordInWindow(reader, &record->type, &record->size))
        return 0;
    record->position = reader->recordPos;
    record->timestamp = CurrentTimestamp(reader);
    record->afterStretch = reader->passedStretch != 0;
    record->stretchStart = reader->stretchStart;
    record->contribution = 0;
    if (record->type == FLV_AUDIO_TAG)
        record->contribution =
            FrameAudioRecord(reader, record->size, &at->state, &record->after, &record->form, at->memo);
    return 1;
}

} // namespace

WalkPosition FirstRecordPosition(void) { return {0, InitialFormState(), NULL}; }

int WalkToStreamByte(FlvReader *reader, WalkPosition *at, uint64_t target, WalkRecord *record,
                     const WalkObserver *observer) {
    while (LookAtRecord(reader, at, record)) {
        if (observer != NULL)
            observer->record(observer->context, record, at);
        if (record->type != FLV_AUDIO_TAG) {
            SkipRecordInWindow(reader, record->size);
            continue;
        }
        if (at->count + record->contribution > target)
            return 1;
        if (!record->form.whole)
            return 0;
        at->count += record->contribution;
        at->state = record->after;
        SkipRecordInWindow(reader, record->size);
    }
    return 0;
}
