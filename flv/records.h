// Where the records are. A record header is present at p when the file
// holds 16 bytes from p on (the header and one payload byte); otherwise the
// data has ended. The record at p stands when its tag type is audio, video
// or script data, or when the previous-tag-size field after it says its
// size + 11. Otherwise p starts a damaged stretch (a zero-filled gap,
// garbage, a size field that was hit): the walk goes on at the first later
// position whose record has one of the three types and a fitting trailer
// (the field after it says size + 11 or size + 15, or the record ends
// exactly at the end of the file, with or without that field). Every walk
// takes records from PeekRecord, so they all follow this one rule.
#ifndef TIMB_FLV_RECORDS_H
#define TIMB_FLV_RECORDS_H

#include <stdint.h>

#include "flv/reader.h"

// 1 with the type and payload size of the record where the walk stands,
// found past a damaged stretch when there is one (the reader then stands at
// the record found, passedStretch set); 0 at the end of the data, with size
// out 0 and type out untouched. Out-values may be null.
int PeekRecord(FlvReader *reader, uint32_t *type, uint32_t *size);

// PeekRecord for the common case, a record of a known type whose header the
// window holds; the rest it leaves to PeekRecord.
inline int PeekRecordInWindow(FlvReader *reader, uint32_t *type, uint32_t *size) {
    const uint8_t *record = reader->window + reader->cursor;
    if (reader->valid < reader->cursor + FLV_HEADER_PRESENT || !IsKnownTagType(RecordTagType(record)))
        return PeekRecord(reader, type, size);
    reader->passedStretch = 0;
    *type = RecordTagType(record);
    *size = RecordPayloadSize(record);
    return 1;
}

#endif
