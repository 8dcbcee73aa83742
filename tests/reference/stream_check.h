// Drives an open stream through its procedures and holds every answer
// against the reference. Each check returns an empty string when the stream
// answered as it must, else what went wrong, naming the operation and the
// byte, so a test can report it and a fuzz target can stop on it.
#ifndef TIMB_FLV_TESTS_REFERENCE_STREAM_CHECK_H
#define TIMB_FLV_TESTS_REFERENCE_STREAM_CHECK_H

#include <functional>
#include <string>

#include "host/timb_host.h"
#include "tests/reference/flv_reference.h"

namespace check {

using reference::Bytes;
using reference::Cursor;
using reference::Description;

// The stream's three procedures other than close, however they are reached.
struct StreamCalls {
    std::function<uint32_t(void *buffer, uint32_t length)> read;
    std::function<Bool32(uint64_t offset)> seek;
    std::function<uint64_t()> length;
};

// The byte a buffer holds before a read, to see what the read left alone.
const uint8_t untouchedByte = 0xA5;

std::string CheckLength(const StreamCalls &calls, const Description &expected);
std::string CheckRead(const StreamCalls &calls, Cursor &cursor, uint32_t length);
std::string CheckSeek(const StreamCalls &calls, Cursor &cursor, uint64_t offset);

// Reads the whole stream in reads of varied sizes, one read past its end,
// then seeks to the offsets that matter (the start, the middle, the last
// byte, the length, one beyond 32 bits, the middle of a few of the headers
// the stream makes, and `extraSeeks` more from `seed`) and reads after each.
std::string CheckWholeStream(const StreamCalls &calls, const Description &expected, uint32_t seed, int extraSeeks);

// A read whose bytes cannot be foretold (a read failed, the scan was cut
// short): never more than asked, nothing past the buffer, and the bytes are
// zeros or a run of the expected stream, whose WAV header may state other
// sizes (a scan cut short counts fewer bytes).
std::string CheckReadIsPlausible(const StreamCalls &calls, const Description &expected, uint32_t length);

} // namespace check

#endif
