#include "flv/index.h"

#include <string.h>

#include "flv/framing.h"
#include "platform/platform.h"

namespace {

uint64_t LastKeptPosition(const FlvIndex *index) {
    return index->used == 0 ? FLV_FIRST_RECORD : index->slots[index->used - 1].position;
}

} // namespace

IndexSlot FirstRecordSlot(void) {
    IndexSlot first;
    memset(&first, 0, sizeof first);
    first.position = FLV_FIRST_RECORD;
    first.state = InitialFormState();
    return first;
}

FlvIndex *CreateIndex(uint64_t fileSize) {
    uint64_t capacity = fileSize / INDEX_SPACING;
    if (capacity == 0 || capacity > UINT32_MAX || capacity > (SIZE_MAX - sizeof(FlvIndex)) / sizeof(IndexSlot))
        return NULL;
    FlvIndex *index = (FlvIndex *)OsAlloc(sizeof(FlvIndex) + (size_t)capacity * sizeof(IndexSlot), 0);
    if (index == NULL)
        return NULL;
    index->used = 0;
    index->capacity = (uint32_t)capacity;
    index->slots = (IndexSlot *)(index + 1);
    return index;
}

void FreeIndex(FlvIndex *index) { OsFree(index); }

void NoteBoundary(FlvIndex *index, const IndexSlot *boundary) {
    if (index == NULL || index->used == index->capacity)
        return;
    if (boundary->position < LastKeptPosition(index) + INDEX_SPACING)
        return;
    index->slots[index->used++] = *boundary;
}

IndexSlot IndexStartingPoint(const FlvIndex *index, uint64_t offset) {
    if (index == NULL || index->used == 0 || index->slots[0].count > offset)
        return FirstRecordSlot();
    // The last slot whose count does not exceed the offset: counts never
    // fall along the file.
    uint32_t low = 0, high = index->used - 1;
    while (low < high) {
        uint32_t middle = low + (high - low + 1) / 2;
        if (index->slots[middle].count <= offset)
            low = middle;
        else
            high = middle - 1;
    }
    return index->slots[low];
}
