// A stream's own position index: record boundaries with the stream bytes
// before them and the state in force there, at least every INDEX_SPACING
// bytes of file wherever audio records end, so that a seek walks less than
// that from where it starts. Built by the stream's scan, owned by the
// stream, freed at its close.
#ifndef TIMB_FLV_INDEX_H
#define TIMB_FLV_INDEX_H

#include <stdint.h>

#include "flv/record_form.h"

enum : uint32_t {
    // Slots are 32 bytes, so the index costs at most 1 KiB per MiB of file.
    INDEX_SPACING = 32768,
};

// Where a walk over the records can start: a record boundary, the stream
// bytes before it and what the records before it left in force.
struct IndexSlot {
    uint64_t position; // just past an audio record, or the first record
    uint64_t count;
    FormState state;
};

struct FlvIndex {
    uint32_t used;
    uint32_t capacity;
    IndexSlot *slots; // in the same block, behind the record
};

// The first record, with nothing before it.
IndexSlot FirstRecordSlot(void);

// An empty index with room for a slot every INDEX_SPACING bytes of a file of
// `fileSize` bytes. Null when such a file needs none (it is smaller than the
// spacing) or memory runs out: seeks then walk from the first record.
FlvIndex *CreateIndex(uint64_t fileSize);
void FreeIndex(FlvIndex *index); // null is ignored

// Offers the boundary just past an audio record, as the scan meets them in
// file order. Kept when it lies INDEX_SPACING or more past the last one kept
// (or the first record), while there is room.
inline void NoteBoundary(FlvIndex *index, const IndexSlot *boundary) {
    if (index == 0 || index->used == index->capacity)
        return;
    uint64_t lastKept = index->used == 0 ? FLV_FIRST_RECORD : index->slots[index->used - 1].position;
    if (boundary->position >= lastKept + INDEX_SPACING)
        index->slots[index->used++] = *boundary;
}

// Where a seek to `offset` starts: the last slot whose count does not exceed
// it, or the first record. A null index has no slots.
IndexSlot IndexStartingPoint(const FlvIndex *index, uint64_t offset);

#endif
