// The one walk over the records. Every pass over a file (the scan, the read,
// the seek, flvaudio's survey) steps with it, so where records are, how
// damaged stretches are passed over, how a file that grows is followed and
// how each audio record is framed are each decided in one place.
#ifndef TIMB_FLV_WALK_H
#define TIMB_FLV_WALK_H

#include <stdint.h>

#include "flv/framing.h"
#include "flv/reader.h"
#include "flv/records.h"

// The record where a walk stands.
struct WalkRecord {
    uint64_t position; // its start, the previous-tag-size field
    uint32_t type;
    uint32_t size;      // payload size as the tag states it
    uint32_t timestamp; // milliseconds
    // A damaged stretch [stretchStart, position) lay before it.
    bool afterStretch;
    uint64_t stretchStart;
    // Audio records only: what it adds, and the state after it.
    uint32_t contribution;
    RecordForm form;
    FormState after;
};

// Where a walk stands: the stream bytes before the record the reader is at,
// and what the records before it left in force.
struct WalkPosition {
    uint64_t count;
    FormState state;
    FramingMemo *memo; // what framing keeps from record to record; may be null
};

// Shown each record a walk meets, before it goes past; `before` is where
// the walk stood at it.
struct WalkObserver {
    void (*record)(void *context, const WalkRecord *record, const WalkPosition *before);
    void *context;
};

// Walks from the record the reader stands at to the first audio record that
// takes the stream beyond `target` bytes: 1 with the reader at it, framed in
// `record`, and `at` the count and state before it. 0 at the end of the data,
// or at a record the end of the file cuts short that does not reach the
// target, where the data ends until the file grows: the reader then stands
// there, and `at` is the count and state before it. Other records are
// stepped over without loading their payloads.
int WalkToStreamByte(FlvReader *reader, WalkPosition *at, uint64_t target, WalkRecord *record,
                     const WalkObserver *observer);

// The walk's start at the first record.
WalkPosition FirstRecordPosition(void);

#endif
