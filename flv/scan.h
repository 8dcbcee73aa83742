// The audio length scan: one walk over the whole file that measures the
// audio byte stream and fills the stream's position index.
#ifndef TIMB_FLV_SCAN_H
#define TIMB_FLV_SCAN_H

#include <stdint.h>

#include "flv/index.h"
#include "flv/reader.h"
#include "flv/walk.h"

// Walks the whole file once and returns the length of its audio byte
// stream: every audio record's contribution, a record the end of the file
// cuts short included. Offers `index` (may be null) every boundary, shows
// `observer` (may be null) every record, and leaves the reader at the first
// record with the 32 KiB window it keeps for playback (the window stays as
// it was if it cannot grow).
uint64_t ScanAudio(FlvReader *reader, FlvIndex *index, const WalkObserver *observer);

#endif
