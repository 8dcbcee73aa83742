#include "flv/index.h"

#include <string.h>

#include "flv/framing.h"
#include "platform/platform.h"

IndexSlot FirstRecordSlot(void) {
    IndexSlot first;
    memset(&first, 0, sizeof first);
    first.position = FLV_FIRST_RECORD;
    first.state = InitialFormState();
    return first;
}

FlvIndex *CreateIndex(uint64_t fileSize) {
    // Slot k lies at least k spacings past the first record and below the
    // end of the file: no more can be kept.
    uint64_t capacity = fileSize > FLV_FIRST_RECORD ? (fileSize - FLV_FIRST_RECORD - 1) / INDEX_SPACING : 0;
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
