/*
 * Builds a FileSurvey from one ScanAudio walk: each record the walk meets goes to
 * NoteWalkedRecord, which updates counts and timestamps, passes audio records on for their form
 * and codec facts, and hands a SurveyRecord to the optional observer. Surveying carries the
 * survey, reader and observer through the walk's void context. A damaged stretch is noted when the
 * record after it is met; one that reaches the end of the file is added once the walk is over.
 */
#include "tools/survey.h"

#include "flv/codecs.h"
#include "flv/form_opus.h"
#include "flv/scan.h"

namespace {

struct Surveying {
    FileSurvey *survey;
    FlvReader *reader;
    const SurveyObserver *observer;
};

void NoteRecord(FileSurvey *survey, const WalkRecord *record) {
    survey->records[RecordKindOf(record->type)]++;
    // With anyRecord still false the first record sets the smallest and largest timestamps and the
    // largest record; after that a tie in size keeps the earlier record.
    if (!survey->anyRecord || record->timestamp < survey->firstTimestamp)
        survey->firstTimestamp = record->timestamp;
    if (!survey->anyRecord || record->timestamp > survey->lastTimestamp)
        survey->lastTimestamp = record->timestamp;
    if (!survey->anyRecord || record->size > survey->largestSize) {
        survey->largestType = record->type;
        survey->largestSize = record->size;
        survey->largestPosition = record->position;
    }
    survey->anyRecord = true;
    // The stretch ends where this record begins.
    if (record->afterStretch)
        survey->stretches.push_back({record->stretchStart, record->position});
}

// A byte of the record's source, where the reader stands; 0 when it
// cannot be had.
uint8_t SourceByte(FlvReader *reader, const RecordForm *form, uint32_t at) {
    uint8_t byte = 0;
    // Out-of-range or unread bytes give 0, which callers cannot tell from a real 0 byte.
    if (at >= form->sourceLength || ReadPayload(reader, form->sourceOffset + at, &byte, 1) != 1)
        return 0;
    return byte;
}

// The frames the walk found in a Speex record.
void NoteSpeexFrames(CodecFacts *facts, const RecordForm *form) {
    // Every Speex record with a body adds here, not just the first.
    facts->speexRecordsByFrames[form->page.speex.frames]++;
    facts->speexFrames += form->page.speex.frames;
    facts->speexWidebandFrames += form->page.speex.widebandFrames;
}

void NoteCodecFacts(Surveying *surveying, const RecordForm *form) {
    CodecFacts *facts = &surveying->survey->facts;
    // Only the first of each kind of fact is kept: the first AAC config, the first OpusHead's
    // channels, the first ADPCM record's code size.
    if (form->rule == RULE_AAC_CONFIG && !facts->haveAacConfig) {
        facts->haveAacConfig = true;
        facts->aacConfig = form->config;
    }
    if (form->rule == RULE_OPUS_HEAD && facts->opusChannels == 0)
        facts->opusChannels = SourceByte(surveying->reader, form, OPUS_HEAD_CHANNELS_AT);
    // The first 2 bits of its data hold the code size less 2.
    if (form->rule == RULE_ADPCM && facts->adpcmCodeBits == 0 && form->sourceLength != 0)
        facts->adpcmCodeBits = (SourceByte(surveying->reader, form, 0) >> 6) + 2;
    if (form->rule == RULE_SPEEX && form->bodyLength != 0)
        NoteSpeexFrames(facts, form);
}

void NoteAudioRecord(Surveying *surveying, const WalkRecord *record) {
    FileSurvey *survey = surveying->survey;
    const RecordForm *form = &record->form;
    // The header comes from the first record with any payload, while the form below waits for the
    // first record that adds bytes, so the two can come from different records.
    if (record->size != 0 && !survey->haveAudioHeader) {
        survey->haveAudioHeader = true;
        survey->audioHeader = form->tagByte;
    }
    survey->undeliverableBytes += form->undeliverable;
    if (record->contribution != 0 && !survey->haveForm) {
        survey->haveForm = true;
        survey->firstForm = *form;
    }
    // A whole AAC frame that added nothing counts as left out for lack of a config.
    if (form->rule == RULE_AAC_FRAME && record->contribution == 0 && form->whole)
        survey->aacFramesWithoutConfig++;
    NoteCodecFacts(surveying, form);
}

// A record is whole when the file holds all of it, whatever its type.
void ShowRecord(const SurveyObserver *observer, const WalkRecord *walked, uint64_t fileSize) {
    bool audio = walked->type == FLV_AUDIO_TAG;
    // whole holds when the record's overhead and stated payload end within the file; records other
    // than audio show contribution 0.
    SurveyRecord record = {walked->position,
                           walked->type,
                           walked->size,
                           walked->timestamp,
                           audio ? walked->contribution : 0,
                           walked->position + FLV_RECORD_OVERHEAD + walked->size <= fileSize,
                           walked->afterStretch,
                           walked->stretchStart};
    observer->record(observer->context, &record);
}

void NoteWalkedRecord(void *context, const WalkRecord *record, const WalkPosition *) {
    Surveying *surveying = (Surveying *)context;
    NoteRecord(surveying->survey, record);
    if (record->type == FLV_AUDIO_TAG)
        NoteAudioRecord(surveying, record);
    if (surveying->observer != nullptr)
        ShowRecord(surveying->observer, record, surveying->reader->fileSize);
}

} // namespace

const char *RecordKindName(uint32_t kind) {
    static const char *const names[RECORD_KINDS] = {"audio", "video", "script", "other"};
    // Any kind past the table is "other".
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

double SurveySeconds(const FileSurvey *survey) {
    const double millisecondsPerSecond = 1000.0;
    // Example: timestamps from 1500 to 61500 give 60.0 seconds.
    return (survey->lastTimestamp - survey->firstTimestamp) / millisecondsPerSecond;
}

void SurveyFile(FlvReader *reader, FileSurvey *survey, const SurveyObserver *observer) {
    survey->fileSize = reader->fileSize;
    // The index is sized from the file size and filled by ScanAudio; EndSurvey releases it.
    survey->index = CreateIndex(survey->fileSize);
    Surveying surveying = {survey, reader, observer};
    WalkObserver walkObserver = {NoteWalkedRecord, &surveying};
    survey->streamBytes = ScanAudio(reader, survey->index, &walkObserver);
    // A stretch that runs to the end of the file has no record after it.
    if (reader->passedStretch)
        survey->stretches.push_back({reader->stretchStart, reader->fileSize});
}

void EndSurvey(FileSurvey *survey) {
    FreeIndex(survey->index);
    // Null afterwards, matching the survey's meaning of no index.
    survey->index = nullptr;
}
