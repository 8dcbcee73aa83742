// flvaudio's own look at an FLV file, for what `info` reports and how
// `extract` names its output. It walks the records with the core's reader and
// frames the audio ones with the core's codec table, and runs the core's
// scan, so the forms, lengths and position index it shows are exactly the
// add-on's; the audio bytes themselves always come from the add-on's stream.
#ifndef FLVAUDIO_SURVEY_H
#define FLVAUDIO_SURVEY_H

#include <stdint.h>

#include <vector>

#include "flv/forms.h"
#include "flv/scan.h"

enum RecordKind : uint32_t { RECORD_AUDIO, RECORD_VIDEO, RECORD_SCRIPT, RECORD_OTHER, RECORD_KINDS };

const char *RecordKindName(uint32_t kind);
uint32_t RecordKindOf(uint32_t type);

// Bytes the walk passed over because no record stood there.
struct DamagedStretch {
    uint64_t start;
    uint64_t end;
};

struct FileSurvey {
    uint64_t fileSize;
    IndexSlot index[SEEK_INDEX_SLOTS];
    uint64_t records[RECORD_KINDS];
    bool anyRecord;
    uint32_t largestType, largestSize;
    uint64_t largestPosition;
    uint32_t firstTimestamp, lastTimestamp; // milliseconds, smallest and largest
    bool haveAudioHeader;
    uint8_t audioHeader; // the first byte of the first audio record with a payload
    bool haveForm;
    RecordForm firstForm; // of the first record that adds to the stream: the stream's form
    bool haveAacConfig;
    AacConfig aacConfig;           // the first AAC config met
    uint64_t streamBytes;          // what the records add up to, as the add-on counts them
    uint64_t undeliverableBytes;   // in records cut short that the stream cannot deliver
    uint64_t aacFramesWithoutConfig; // raw AAC frames left out: no usable config in force
    std::vector<DamagedStretch> stretches;
};

// Scans and walks the file the reader has open. The reader ends where the
// scan leaves it; the file is not otherwise changed.
void SurveyFile(FlvReader *reader, FileSurvey *survey);

#endif
