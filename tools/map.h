// A picture of one FLV file along its file positions, as an SVG document: a
// strip with a lane for each kind of record (audio, video, script, other),
// the damaged stretches the walk passed over and a cut-off end across it,
// and above it the audio timestamps against file position, where jumps and
// steps backwards show. The file is cut into a fixed number of columns, and
// every record is merged into the columns it covers as the survey walks it,
// so a file of any size costs one walk and gives a picture of the same size.
#ifndef FLVAUDIO_MAP_H
#define FLVAUDIO_MAP_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/survey.h"

// Where a file's records end, and whether the end of the file cuts one
// short. Fed every record by NoteRecordEnd.
struct FileEnd {
    uint64_t recordsEnd; // just past the last record walked
    uint64_t lastRecord; // where the last record walked starts
    bool recordCut;      // a record is said not to be whole
    uint64_t cutAt;      // where that record starts
};

void StartFileEnd(FileEnd *end);
void NoteRecordEnd(FileEnd *end, const SurveyRecord *record);

// 1 when the file ends inside a record: its last record cut short (said
// so, or reaching past the end of the file), or after its last whole record
// a few bytes that cannot be a record header (beyond the final size field).
// *cutAt is where the cut record starts.
bool FileIsCutOff(const FileEnd *end, const FileSurvey *survey, uint64_t *cutAt);

// What one column of the picture holds.
struct MapColumn {
    uint8_t kinds;     // a bit (1 << RecordKind) for each kind with a record here
    uint8_t damaged;   // a damaged stretch covers some of it
    uint8_t cut;       // the cut-off end covers some of it
    uint8_t backwards; // an audio timestamp here is smaller than the one before it
    uint8_t jump;      // an audio timestamp here is larger than the one before by a second or more
    uint8_t audio;     // audio records start here, and the four timestamps below are theirs
    uint32_t first, last, least, most;
};

struct FileMap {
    uint64_t fileSize; // the columns share [0, fileSize) between them
    std::vector<MapColumn> columns;
    bool anyAudio;
    uint32_t previousAudio; // the timestamp of the audio record before
    uint32_t least, most;   // of every audio timestamp
    uint64_t records;
    FileEnd end;
};

// Makes the columns of a file of `fileSize` bytes, ready for its records.
void StartFileMap(FileMap *map, uint64_t fileSize);

// Merges one record into the columns it covers.
void MapRecord(FileMap *map, const SurveyRecord *record);

// Adds what the walk tells only at its end: the damaged stretches and a
// cut-off end.
void FinishFileMap(FileMap *map, const FileSurvey *survey);

// The SVG document, titled `title` (the file's name).
std::string FileMapSvg(const FileMap *map, const std::string &title);

#endif
