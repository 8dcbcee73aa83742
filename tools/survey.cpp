#include "tools/survey.h"

#include <string.h>

namespace {

const uint32_t TIMESTAMP_OFFSET = 8; // in the record: 24 low bits, then 8 high bits

// PeekRecord has made sure the whole record header is in the window.
uint32_t CurrentTimestamp(const FlvReader *reader) {
    const uint8_t *at = reader->window + reader->cursor + TIMESTAMP_OFFSET;
    return (uint32_t)at[3] << 24 | (uint32_t)at[0] << 16 | (uint32_t)at[1] << 8 | at[2];
}

void NoteRecord(FileSurvey *survey, uint32_t type, uint32_t size, uint64_t position, uint32_t timestamp) {
    survey->records[RecordKindOf(type)]++;
    if (!survey->anyRecord || timestamp < survey->firstTimestamp)
        survey->firstTimestamp = timestamp;
    if (!survey->anyRecord || timestamp > survey->lastTimestamp)
        survey->lastTimestamp = timestamp;
    if (!survey->anyRecord || size > survey->largestSize) {
        survey->largestType = type;
        survey->largestSize = size;
        survey->largestPosition = position;
    }
    survey->anyRecord = true;
}

void NoteAudioForm(FileSurvey *survey, const RecordForm *form, uint32_t length) {
    survey->streamBytes += length;
    survey->undeliverableBytes += form->undeliverable;
    if (length != 0 && !survey->haveForm) {
        survey->haveForm = true;
        survey->firstForm = *form;
    }
    if (form->rule == RULE_AAC_CONFIG && !survey->haveAacConfig) {
        survey->haveAacConfig = true;
        survey->aacConfig = form->config;
    }
    if (form->rule == RULE_AAC_FRAME && length == 0 && form->whole)
        survey->aacFramesWithoutConfig++;
}

// Returns the record's contribution; *whole says whether the file holds it all.
uint32_t WalkAudioRecord(FlvReader *reader, FileSurvey *survey, uint32_t size, FormState *state, bool *whole) {
    FormState after;
    RecordForm form;
    uint32_t length = FrameAudioRecord(reader, size, state, &after, &form);
    *state = after;
    if (size != 0 && !survey->haveAudioHeader) {
        survey->haveAudioHeader = true;
        survey->audioHeader = form.tagByte;
    }
    NoteAudioForm(survey, &form, length);
    *whole = form.whole != 0;
    return length;
}

void NoteStretch(FileSurvey *survey, const FlvReader *reader, uint64_t end) {
    if (reader->passedStretch)
        survey->stretches.push_back({reader->stretchStart, end});
}

void WalkRecords(FlvReader *reader, FileSurvey *survey, const SurveyObserver *observer) {
    FormState state = InitialFormState();
    uint32_t type = 0, size = 0;
    RefillWindow(reader, FLV_FIRST_RECORD);
    ResizeWindow(reader, FLV_WINDOW);
    while (PeekRecord(reader, &type, &size)) {
        NoteStretch(survey, reader, reader->recordPos);
        SurveyRecord record = {};
        record.position = reader->recordPos;
        record.type = type;
        record.size = size;
        record.timestamp = CurrentTimestamp(reader);
        record.afterStretch = reader->passedStretch != 0;
        record.stretchStart = record.afterStretch ? reader->stretchStart : 0;
        NoteRecord(survey, type, size, record.position, record.timestamp);
        if (type == FLV_AUDIO_TAG)
            record.contribution = WalkAudioRecord(reader, survey, size, &state, &record.whole);
        else
            record.whole = PayloadBytesPresent(reader, size) == size;
        if (observer != nullptr)
            observer->record(observer->context, &record);
        SkipRecord(reader);
    }
    NoteStretch(survey, reader, reader->fileSize);
}

} // namespace

const char *RecordKindName(uint32_t kind) {
    static const char *const names[RECORD_KINDS] = {"audio", "video", "script", "other"};
    return kind < RECORD_KINDS ? names[kind] : "other";
}

uint32_t RecordKindOf(uint32_t type) {
    switch (type) {
    case FLV_AUDIO_TAG:
        return RECORD_AUDIO;
    case FLV_VIDEO_TAG:
        return RECORD_VIDEO;
    case FLV_SCRIPT_TAG:
        return RECORD_SCRIPT;
    default:
        return RECORD_OTHER;
    }
}

void SurveyFile(FlvReader *reader, FileSurvey *survey, const SurveyObserver *observer) {
    survey->fileSize = OsFileSize(reader->file);
    // For the index it builds; the length info reports is the add-on stream's own.
    ScanAudio(reader);
    memcpy(survey->index, seekIndex.slots, sizeof survey->index);
    WalkRecords(reader, survey, observer);
    RefillWindow(reader, FLV_FIRST_RECORD);
}
