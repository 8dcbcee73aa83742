/*
 * Holds a stream's answers against a reference Description and returns an empty string on a match,
 * or a message that names the operation and its argument. CheckWholeStream drives length, reads
 * and seeks through StreamCalls and steps a Cursor over the expected stream in the same order.
 * CheckReadIsPlausible covers reads whose bytes cannot be foretold. CheckRead and CheckSeek both
 * advance the shared Cursor, so they must be called in the order the stream itself is driven.
 */
#include "tests/reference/stream_check.h"

#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

namespace check {

namespace {

std::string Describe(const char *operation, uint64_t argument, const std::string &what) {
    // For example Describe("read", 16, "wrote past the buffer") gives "read(16): wrote past the
    // buffer".
    return std::string(operation) + "(" + std::to_string(argument) + "): " + what;
}

// 1 when every byte of the run is `value`; memcmp keeps it fast in
// unoptimised sanitizer builds.
bool AllBytesAre(const uint8_t *bytes, uint32_t count, uint8_t value) {
    // If each byte equals the byte after it, every byte equals the first one; a run of zero bytes
    // passes.
    return count == 0 || (bytes[0] == value && memcmp(bytes, bytes + 1, count - 1) == 0);
}

std::string FirstDifference(const uint8_t *got, const uint8_t *want, uint32_t count, uint64_t streamOffset) {
    // memcmp settles the usual case of a match, and the loop runs only to find which byte differs.
    if (count == 0 || memcmp(got, want, count) == 0)
        return "";
    for (uint32_t i = 0; i < count; i++)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + " of the read (stream offset " + std::to_string(streamOffset + i) +
                   ") is " + std::to_string(got[i]) + ", not " + std::to_string(want[i]);
    return "";
}

// Read sizes that land reads inside records, across them and on their edges.
const uint32_t readSizes[] = {4093, 1, 65536, 333, 16, 100000, 2};
const uint32_t readSizeCount = sizeof readSizes / sizeof readSizes[0];
// How far a read may reach past the end of the stream: enough to see it
// cut short or answered with zeros, without filling large buffers for it.
const uint64_t readPastEnd = 64;
// Made headers (WAV, ADTS, Ogg) sought into, from the first on.
const size_t madeHeadersSought = 6;

uint32_t ReadSize(size_t i, const Cursor &cursor) {
    uint64_t stream = cursor.expected->Length();
    // A size is capped at the bytes left plus 64: with 100 bytes left, 4093 becomes 164, and at
    // the end every read asks for at most 64.
    uint64_t reach = (cursor.position < stream ? stream - cursor.position : 0) + readPastEnd;
    return (uint32_t)std::min<uint64_t>(readSizes[i % readSizeCount], reach);
}

// Offsets 4-7 and 40-43, the two size fields of the WAV header.
bool IsWavSizeField(uint64_t offset) { return (offset >= 4 && offset < 8) || (offset >= 40 && offset < 44); }

// Whether `bytes` occur in the expected stream. A run that starts inside a
// WAV header may differ from it in the header's two size fields.
bool IsRunOf(const Description &expected, const uint8_t *bytes, uint32_t count) {
    const Bytes &stream = expected.stream;
    if (std::search(stream.begin(), stream.end(), bytes, bytes + count) != stream.end())
        return true;
    bool wav = !expected.made.empty() && expected.made[0].what == "WAV header";
    // The looser match is tried only for runs that start inside a WAV header; there any byte may
    // differ at a size-field offset, and every other byte must match.
    for (uint64_t start = 0; wav && start < reference::wavHeaderSize; start++) {
        if (start + count > stream.size())
            return false;
        uint32_t i = 0;
        while (i < count && (bytes[i] == stream[start + i] || IsWavSizeField(start + i)))
            i++;
        if (i == count)
            return true;
    }
    return false;
}

} // namespace

std::string CheckLength(const StreamCalls &calls, const Description &expected) {
    uint64_t length = calls.length();
    if (length != expected.Length())
        return "length is " + std::to_string(length) + ", not " + std::to_string(expected.Length());
    return "";
}

std::string CheckRead(const StreamCalls &calls, Cursor &cursor, uint32_t length) {
    uint64_t before = cursor.position;
    // One extra byte set to untouchedByte shows whether the read wrote past `length`.
    std::vector<uint8_t> buffer(length + 1, untouchedByte);
    uint32_t got = calls.read(buffer.data(), length);
    // The cursor advances even when the answers differ, so the next check starts where the stream
    // should be.
    Cursor::Read want = cursor.NextRead(length);
    if (got != want.count)
        return Describe("read", length,
                        "reported " + std::to_string(got) + ", not " + std::to_string(want.count) +
                            " at stream offset " + std::to_string(before));
    if (buffer[length] != untouchedByte)
        return Describe("read", length, "wrote past the buffer");
    if (want.zeroFill)
        return AllBytesAre(buffer.data(), length, 0) ? "" : Describe("read", length, "the zero fill is not all zeros");
    std::string wrong = FirstDifference(buffer.data(), want.bytes, want.count, before);
    if (!wrong.empty())
        return Describe("read", length, wrong);
    // A short read must leave the rest of the buffer as it was.
    if (!AllBytesAre(buffer.data() + want.count, length - want.count, untouchedByte))
        return Describe("read", length, "a short read changed bytes beyond its count");
    return "";
}

std::string CheckSeek(const StreamCalls &calls, Cursor &cursor, uint64_t offset) {
    Bool32 got = calls.seek(offset);
    Cursor::Answer want = cursor.Seek(offset);
    // Only whether the seek succeeded is compared, not the value returned.
    if ((got != 0) != (want == Cursor::POSITIONED))
        return Describe("seek", offset, std::string("answered ") + (got ? "TRUE" : "FALSE"));
    return "";
}

std::string CheckWholeStream(const StreamCalls &calls, const Description &expected, uint32_t seed, int extraSeeks) {
    std::string wrong = CheckLength(calls, expected);
    Cursor cursor{&expected};
    for (size_t i = 0; wrong.empty() && cursor.position < expected.Length(); i++)
        wrong = CheckRead(calls, cursor, ReadSize(i, cursor));
    if (wrong.empty())
        wrong = CheckRead(calls, cursor, 64);
    uint64_t length = expected.Length();
    // The guard keeps an empty stream from giving length - 1; 2^32 + 1 checks an offset beyond 32
    // bits.
    std::vector<uint64_t> offsets = {0, length / 2, length == 0 ? 0 : length - 1, length, (1ull << 32) + 1};
    for (size_t i = 0; i < expected.made.size() && i < madeHeadersSought; i++)
        offsets.push_back(expected.made[i].offset + expected.made[i].length / 2);
    std::mt19937 random(seed);
    // A fixed seed makes a failing run repeat, and an empty stream is skipped because `random() %
    // 0` cannot be taken.
    for (int i = 0; i < extraSeeks && length > 0; i++)
        offsets.push_back(random() % length);
    for (size_t i = 0; wrong.empty() && i < offsets.size(); i++) {
        wrong = CheckSeek(calls, cursor, offsets[i]);
        if (wrong.empty())
            wrong = CheckRead(calls, cursor, ReadSize(i, cursor));
    }
    return wrong;
}

std::string CheckReadIsPlausible(const StreamCalls &calls, const Description &expected, uint32_t length) {
    std::vector<uint8_t> buffer(length + 1, untouchedByte);
    uint32_t got = calls.read(buffer.data(), length);
    if (got > length)
        return Describe("read", length, "reported " + std::to_string(got) + ", more than asked");
    if (buffer[length] != untouchedByte)
        return Describe("read", length, "wrote past the buffer");
    // Returning nothing passes, and so do zeros. Otherwise the bytes must be a run of the stream;
    // the bytes after `got` are not checked.
    if (got == 0 || AllBytesAre(buffer.data(), got, 0) || IsRunOf(expected, buffer.data(), got))
        return "";
    return Describe("read", length, "delivered " + std::to_string(got) + " bytes that are no run of the stream");
}

} // namespace check
