#include "flv/records.h"

namespace {

const uint32_t TRAILER_OFF_BY_FOUR = 15; // writers that count the trailer itself too

// The 4 bytes at `position` read as the previous-tag-size field they would be.
bool TrailerSays(FlvReader *reader, uint64_t position, uint32_t expected) {
    uint8_t trailer[FLV_TRAILER_SIZE];
    return ReadFileAt(reader, position, trailer, FLV_TRAILER_SIZE) == FLV_TRAILER_SIZE &&
           BigEndian32(trailer) == expected;
}

// A record of a known type stands wherever the walk meets it; any other type
// only when the size field after it agrees.
bool RecordStandsHere(FlvReader *reader) {
    uint32_t size = CurrentSize(reader);
    return IsKnownTagType(CurrentType(reader)) || TrailerSays(reader, CurrentEnd(reader), size + FLV_TAG_HEADER_SIZE);
}

// After a damaged stretch a record must prove itself by what follows it.
bool CandidateFits(FlvReader *reader) {
    uint32_t size = CurrentSize(reader);
    uint64_t end = CurrentEnd(reader);
    if (end == reader->fileSize || end + FLV_TRAILER_SIZE == reader->fileSize)
        return true;
    uint8_t trailer[FLV_TRAILER_SIZE];
    if (end + FLV_TRAILER_SIZE > reader->fileSize ||
        ReadFileAt(reader, end, trailer, FLV_TRAILER_SIZE) != FLV_TRAILER_SIZE)
        return false;
    uint32_t said = BigEndian32(trailer);
    return said == size + FLV_TAG_HEADER_SIZE || said == size + TRAILER_OFF_BY_FOUR;
}

// Searches from the byte after the current position for the first record
// that fits, one pass over the stretch through the window. 1 with the reader
// standing at it; 0 with the reader at the end of the data.
int FindRecordAfterStretch(FlvReader *reader) {
    uint64_t next = reader->recordPos + 1;
    for (;;) {
        if (next < WindowStart(reader) || next + FLV_HEADER_PRESENT > WindowEnd(reader)) {
            RefillWindow(reader, next);
            if (reader->valid < FLV_HEADER_PRESENT)
                return 0;
        }
        uint64_t start = WindowStart(reader);
        uint32_t last = reader->valid - FLV_HEADER_PRESENT;
        for (uint32_t at = (uint32_t)(next - start); at <= last; at++) {
            if (!IsKnownTagType(reader->window[at + RECORD_TAG_TYPE_AT]))
                continue;
            reader->cursor = at;
            reader->recordPos = start + at;
            if (CandidateFits(reader))
                return 1;
        }
        next = start + last + 1;
    }
}

} // namespace

int PeekRecord(FlvReader *reader, uint32_t *type, uint32_t *size) {
    reader->passedStretch = 0;
    if (!HeaderPresent(reader))
        ContinueWindow(reader, reader->recordPos);
    bool found = HeaderPresent(reader);
    if (found && !RecordStandsHere(reader)) {
        reader->passedStretch = 1;
        reader->stretchStart = reader->recordPos;
        found = FindRecordAfterStretch(reader);
    }
    if (!found) {
        if (size != NULL)
            *size = 0;
        return 0;
    }
    if (type != NULL)
        *type = CurrentType(reader);
    if (size != NULL)
        *size = CurrentSize(reader);
    return 1;
}
