// The totals `info --summary` ends with: files by stream form and codec with
// the sum of their durations, and the files that are damaged, cut off,
// without audio, not FLV or unreadable.
#ifndef FLVAUDIO_SUMMARY_H
#define FLVAUDIO_SUMMARY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/input.h"
#include "tools/map.h"

struct FormCount {
    std::string form;  // the stream's form: "MP3", "ADTS", "WAV", ...
    std::string codec; // the codec's short name: "mp3", "aac", "pcm_le", ...
    std::string codecName;
    uint64_t files;
    double seconds; // the sum of their durations
};

struct ArchiveSummary {
    uint64_t files;
    uint64_t audioBytes;
    std::vector<FormCount> forms; // files with audio, in the order first met
    uint64_t damaged;             // with damaged stretches
    uint64_t cutOff;              // ending inside a record
    uint64_t withoutAudio;        // FLV files whose stream is empty
    uint64_t notFlv;
    uint64_t unreadable; // missing, unreadable, or a folder that cannot be listed
};

// Counts one file: `status` is what opening it gave, `input` and `end` what
// its survey found (when status is STATUS_OK).
void CountFile(ArchiveSummary *summary, int status, const Input *input, const FileEnd *end);

// The totals as text lines, and as one JSON object.
std::string SummaryText(const ArchiveSummary *summary);
std::string SummaryJson(const ArchiveSummary *summary);

#endif
