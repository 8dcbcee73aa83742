// The audio length scan and the process-wide position index.
//
// Contribution of a record: the bytes it adds to the audio byte stream, as
// its codec's form says (flv/forms.h); records that are not audio add
// nothing.
#ifndef TIMB_FLV_SCAN_H
#define TIMB_FLV_SCAN_H

#include <stdint.h>

#include "flv/forms.h"
#include "flv/reader.h"

enum : uint32_t {
    SEEK_INDEX_SLOTS = 20, // slot i ties the i-th twentieth of the file to a record boundary
};

// Where a walk over the records can start: a record boundary, the stream
// bytes before it and what the records before it left in force.
struct IndexSlot {
    uint64_t position; // a record boundary: just past an audio record's payload
    uint64_t count;    // audio byte stream bytes before position
    FormState state;   // in force at position
};

// One for the process. Written only by ScanAudio, read only by FlvFileSeek,
// both under the platform lock, so a seek never sees half of one scan's slots
// and half of another's. `owner` is only ever compared, never followed: it
// may name a reader that has since been released.
struct SeekIndex {
    const FlvReader *owner;
    IndexSlot slots[SEEK_INDEX_SLOTS];
};

extern SeekIndex seekIndex;

// The first record, with nothing before it.
IndexSlot FirstRecordSlot(void);

// Walks the whole file once and returns the length of its audio byte stream.
// Makes `reader` the owner of the index, every slot a valid starting point in
// its file, and leaves the reader at the first record with the 32 KiB window
// it keeps for playback (the window stays as it was if it cannot grow).
uint64_t ScanAudio(FlvReader *reader);

// The starting point of a seek to `offset` on `reader`'s stream: the last
// indexed boundary whose count does not exceed offset when reader owns the
// index, else the first record.
IndexSlot SeekStartingPoint(const FlvReader *reader, uint64_t offset);

#endif
