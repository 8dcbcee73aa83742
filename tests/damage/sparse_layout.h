// A sparse FLV file of about 5 GiB: audio records before 2^31, across it,
// between 2^31 and 2^32, across 2^32 and after it, with chains of video
// records whose payloads are holes in between, so the file costs a few
// kilobytes on disk. Shared by the Linux damage tests and the Windows test
// program that runs it under Wine.
#ifndef TIMB_FLV_TESTS_DAMAGE_SPARSE_LAYOUT_H
#define TIMB_FLV_TESTS_DAMAGE_SPARSE_LAYOUT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/reference/stream_check.h"

namespace sparse {

using reference::Bytes;

struct Piece {
    uint64_t at;
    Bytes bytes;
};

struct Layout {
    std::vector<Piece> pieces; // what is written; everything else is a hole
    uint64_t size = 0;
    std::vector<uint64_t> audioRecords; // where each audio record starts
};

// The records, laid out to the byte.
Layout FiveGiBLayout();

// Writes the layout's pieces into a new file at `path`, holes elsewhere.
// False when the file cannot be written that large.
bool WriteLayout(const std::string &path, const Layout &layout);

// The stream's length, the whole stream, and a seek into the middle of each
// audio record's contribution and of each header the stream makes, each
// followed by a read; then seeks that must be refused. Empty when every
// answer was the reference's.
std::string CheckSparseStream(const check::StreamCalls &calls, const reference::Description &expected);

} // namespace sparse

#endif
