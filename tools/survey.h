// flvaudio's own look at an FLV file, for what `info` reports and how
// `extract` names its output. It is the add-on's scan, run with the core's
// reader and codec table and watched record by record: one walk gives the
// stream's length, its position index, the forms and the records, so what
// it shows is exactly what the add-on makes of the file.
#ifndef FLVAUDIO_SURVEY_H
#define FLVAUDIO_SURVEY_H

#include <stdint.h>

#include <map>
#include <vector>

#include "flv/index.h"
#include "flv/reader.h"
#include "flv/record_form.h"

enum RecordKind : uint32_t { RECORD_AUDIO, RECORD_VIDEO, RECORD_SCRIPT, RECORD_OTHER, RECORD_KINDS };

const char *RecordKindName(uint32_t kind);
uint32_t RecordKindOf(uint32_t type);

// Bytes the walk passed over because no record stood there.
struct DamagedStretch {
    uint64_t start;
    uint64_t end;
};

// One record as the survey's walk meets it, for looks at every record.
struct SurveyRecord {
    uint64_t position;     // file position of the record (its previous-tag-size field)
    uint32_t type;         // tag type: 8 audio, 9 video, 18 script, other
    uint32_t size;         // payload size as the tag states it
    uint32_t timestamp;    // milliseconds, 32 bits with the extension byte
    uint32_t contribution; // audio: the bytes it adds to the stream; else 0
    bool whole;            // the file holds the whole record (false: cut off by the end of the file)
    bool afterStretch;     // a damaged stretch [stretchStart, position) was passed over just before it
    uint64_t stretchStart;
};

struct SurveyObserver {
    void (*record)(void *context, const SurveyRecord *record);
    void *context;
};

// What the codec's own data says, beyond the tag's first byte.
struct CodecFacts {
    bool haveAacConfig;
    AacConfig aacConfig;    // the first AAC config met
    uint32_t opusChannels;  // from the OpusHead that began the stream; 0: none
    uint32_t adpcmCodeBits; // Flash ADPCM: the code size of the first record; 0: none
    // Speex: how many records hold each count of frames, and of all their
    // frames, how many have a wideband layer.
    std::map<uint32_t, uint64_t> speexRecordsByFrames;
    uint64_t speexFrames;
    uint64_t speexWidebandFrames;
};

struct FileSurvey {
    uint64_t fileSize;    // when the survey began
    uint64_t streamBytes; // the stream's length, as the add-on counts it
    FlvIndex *index;      // the stream's own position index; null when it has none
    uint64_t records[RECORD_KINDS];
    bool anyRecord;
    uint32_t largestType, largestSize;
    uint64_t largestPosition;
    uint32_t firstTimestamp, lastTimestamp; // milliseconds, smallest and largest
    bool haveAudioHeader;
    uint8_t audioHeader; // the first byte of the first audio record with a payload
    bool haveForm;
    RecordForm firstForm; // of the first record that adds to the stream: the stream's form
    CodecFacts facts;
    uint64_t undeliverableBytes;     // in records cut short that the stream cannot deliver
    uint64_t aacFramesWithoutConfig; // raw AAC frames left out: no usable config in force
    std::vector<DamagedStretch> stretches;
};

// The time the file's timestamps span, in seconds.
double SurveySeconds(const FileSurvey *survey);

// Scans the file the reader has open, once, showing `observer` (may be
// null) every record. The reader ends at the first record; the file is not
// otherwise touched. Release the survey's index with EndSurvey.
void SurveyFile(FlvReader *reader, FileSurvey *survey, const SurveyObserver *observer);
void EndSurvey(FileSurvey *survey);

#endif
