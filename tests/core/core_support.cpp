/*
 * Builds FLV test files and checks what streams answer against the audio the files should yield.
 * Layout collects byte pieces at absolute positions and notes each audio record's boundary as it
 * goes. WriteLayout sizes a file first and then writes those pieces, so every byte not covered
 * stays zero. BoundariesOfFile recovers the same boundaries from a file's bytes, and ExpectedSlots
 * turns boundaries into the index a scan should leave. StreamModel follows a position in the
 * expected audio to judge each read, while the heap and fault probes let the fault tests measure
 * leaks and tell whether an armed fault fired.
 */
#include "tests/core/core_support.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"
#include "plugin/plugin.h"
#include "tests/support/recording_host.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORE_TESTS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORE_TESTS_UNDER_ASAN 1
#endif
#ifdef CORE_TESTS_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace core {

namespace {

// The source handle given to both ways of opening a stream. The file's path reaches the recording
// host separately, through answers.sourceName.
const HostFile openedSource = 0x51;

// Fifteen bytes: four of previous tag size, the type, a 24-bit big-endian size, then seven more. A
// size of 0x01012C is written as 01 01 2C.
Bytes RecordHeader(uint8_t type, uint32_t size) {
    // Previous tag size, timestamp and stream id hold values nothing may read.
    return {0xDE, 0xAD, 0xBE, 0xEF, type, (uint8_t)(size >> 16), (uint8_t)(size >> 8), (uint8_t)size, 0x12, 0x34,
            0x56, 0x78, 0x9A, 0xBC, 0xDE};
}

// The caller must keep at + 2 inside the vector. The bytes 00 01 2C give 300.
uint32_t BigEndian24(const Bytes &bytes, size_t at) {
    return (uint32_t)bytes[at] << 16 | (uint32_t)bytes[at + 1] << 8 | bytes[at + 2];
}

} // namespace

// The first byte is replaced by the MP3 tag byte, so the stream bytes are the pattern less its
// first byte. A count of zero gives an empty vector.
Bytes AudioPayload(size_t count, uint32_t seed) {
    Bytes bytes = NonZeroPattern(count, seed);
    if (!bytes.empty())
        bytes[0] = mp3TagByte;
    return bytes;
}

// Sizes and types come from RandomTags. Only the contents are replaced, each seeded by seed * 1000
// + i, so the same seed always rebuilds the same file.
std::vector<Tag> RandomNonZeroTags(uint32_t seed, size_t count, uint32_t largestPayload) {
    std::mt19937 random(seed);
    std::vector<Tag> tags = fixture::RandomTags(random, count, largestPayload);
    for (size_t i = 0; i < tags.size(); i++)
        tags[i].payload = tags[i].type == fixture::AUDIO
                              ? AudioPayload(tags[i].payload.size(), seed * 1000 + (uint32_t)i)
                              : NonZeroPattern(tags[i].payload.size(), seed * 1000 + (uint32_t)i);
    return tags;
}

std::vector<Boundary> BoundariesOfFile(const Bytes &file) {
    std::vector<Boundary> boundaries;
    uint64_t at = FLV_FIRST_RECORD;
    uint64_t count = 0;
    // The loop needs at least 16 bytes at a record, which is more than a bare header.
    while (at + 15 < file.size()) {
        uint8_t type = file[at + 4];
        uint64_t size = BigEndian24(file, at + 5);
        // A record running past the end of the file counts only the payload bytes present. The
        // boundary's end still uses the declared size, so it can lie past the file.
        uint64_t present = std::min<uint64_t>(size, file.size() - (at + 15));
        at += 15 + size;
        if (type == fixture::AUDIO) {
            // Each audio record adds its payload less the tag byte: sizes 300 and 1 add 299 and 0.
            // An empty record still gets a boundary.
            count += present > 0 ? present - 1 : 0;
            boundaries.push_back({at, count});
        }
    }
    return boundaries;
}

std::vector<IndexSlot> ExpectedSlots(const std::vector<Boundary> &boundaries, uint64_t fileSize) {
    std::vector<IndexSlot> slots;
    // Caps the slot count at one per INDEX_SPACING bytes of the file. Once full, every later
    // boundary is skipped.
    uint64_t room = fileSize / INDEX_SPACING;
    uint64_t lastKept = FLV_FIRST_RECORD;
    for (const Boundary &b : boundaries) {
        // A walk can start only past a record the file holds whole, and only
        // where there is still a record to walk to.
        if (b.end >= fileSize || b.end < lastKept + INDEX_SPACING || slots.size() == room)
            continue;
        // Starting from FirstRecordSlot fills the fields that are not compared.
        IndexSlot slot = FirstRecordSlot();
        slot.position = b.end;
        slot.count = b.count;
        slots.push_back(slot);
        lastKept = b.end;
    }
    return slots;
}

std::vector<IndexSlot> SlotsOf(const FlvStream *stream) {
    if (stream->index == nullptr)
        return {};
    // Copies only the first `used` slots. A stream with no index gives an empty vector.
    return std::vector<IndexSlot>(stream->index->slots, stream->index->slots + stream->index->used);
}

// The file header is the first piece, at offset 0.
Layout::Layout() { pieces.push_back({0, fixture::HeaderBytes()}); }

uint64_t Layout::Add(uint8_t type, uint32_t size, const Bytes &payload) {
    if (!payload.empty() && payload.size() != size)
        throw std::logic_error("payload does not match its size");
    uint64_t start = next;
    Bytes bytes = RecordHeader(type, size);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // A hole audio record still gets its tag byte. The other size - 1 payload bytes stay zero on
    // disk.
    if (payload.empty() && size > 0 && type == fixture::AUDIO)
        bytes.push_back(mp3TagByte);
    pieces.push_back({start, bytes});
    // `next` moves past the declared size even when only the header and tag byte were stored.
    next = start + FLV_RECORD_OVERHEAD + size;
    if (type == fixture::AUDIO) {
        audioCount += size > 0 ? size - 1 : 0;
        boundaries.push_back({next, audioCount});
    }
    return start;
}

void Layout::FillTo(uint64_t position) {
    const uint64_t largest = FLV_RECORD_OVERHEAD + 0xFFFFFF;
    while (position > next) {
        uint64_t left = position - next;
        if (left < FLV_RECORD_OVERHEAD)
            throw std::logic_error("cannot fill fewer than 15 bytes");
        // Keep what remains after this record fillable too.
        uint64_t take = left <= largest ? left : (left - largest < FLV_RECORD_OVERHEAD ? largest - 64 : largest);
        Add(fixture::VIDEO, (uint32_t)(take - FLV_RECORD_OVERHEAD));
    }
}

std::unique_ptr<fixture::TempFile> WriteLayout(const Layout &layout, uint64_t size) {
    auto file = std::make_unique<fixture::TempFile>(Bytes());
    // Sizing the file first means unwritten ranges read as zero. Pieces starting at or past `size`
    // write nothing, and a piece straddling it is cut: 15 bytes at size - 5 write 5.
    std::filesystem::resize_file(file->path, size);
    std::fstream out(file->path, std::ios::in | std::ios::out | std::ios::binary);
    for (const Layout::Piece &piece : layout.pieces) {
        uint64_t fits = piece.at >= size ? 0 : std::min<uint64_t>(piece.bytes.size(), size - piece.at);
        out.seekp((std::streamoff)piece.at);
        out.write((const char *)piece.bytes.data(), (std::streamsize)fits);
    }
    // The stream's state is checked once, after every piece.
    if (!out)
        throw std::runtime_error("cannot write " + file->path);
    return file;
}

FlvStream *OpenStream(const fixture::TempFile &file) {
    recording::answers.sourceName = file.Utf16Path();
    HostStream handle = CreateFlvStream(openedSource, 0);
    if (handle == 0)
        return nullptr;
    // The FlvStream is the user pointer the recording host kept for the returned handle. at()
    // throws if no stream was recorded under it.
    return (FlvStream *)recording::Streams().at(handle).user;
}

FlvStream *AssembleStream(const fixture::TempFile &file) {
    FlvStream *stream = (FlvStream *)OsAlloc(sizeof(FlvStream), 1);
    if (stream == nullptr)
        return nullptr;
    stream->source = openedSource;
    // On a failed open, the half-built stream is discarded before null is returned.
    if (!OpenStreamOver(stream, file.Utf16Path().c_str())) {
        DiscardStream(stream);
        return nullptr;
    }
    return stream;
}

Bytes ReadToEnd(FlvStream *stream, uint32_t chunk) {
    Bytes out;
    Bytes buffer(chunk);
    for (;;) {
        uint32_t got = FlvFileRead(buffer.data(), chunk, stream);
        // A full buffer of zeros counts as zero fill and ends the read without being appended. A
        // short answer holding bytes is appended and reading goes on.
        bool zeroFill = got == chunk;
        for (uint32_t i = 0; zeroFill && i < chunk; i++)
            zeroFill = buffer[i] == 0;
        if (zeroFill || got == 0)
            return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
}

size_t HeapInUse() {
#ifdef CORE_TESTS_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // In-use arena bytes plus bytes in mmapped blocks.
    return info.uordblks + info.hblkhd;
#endif
}

bool HeapCountIsExact() {
#ifdef CORE_TESTS_UNDER_ASAN
    return true;
#else
    const char *tunables = getenv("GLIBC_TUNABLES");
    // True only when the tunables string holds that exact setting.
    return tunables != nullptr && strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr;
#endif
}

std::string StreamModel::CheckRead(const uint8_t *buffer, uint32_t length, uint32_t got, uint8_t sentinel) {
    std::ostringstream problem;
    problem << "read of " << length << " at stream offset " << position << ": ";
    // `remaining` is zero once the position reaches or passes the end of the audio.
    uint64_t remaining = position < audio.size() ? audio.size() - position : 0;
    // Only a full-length, all-zero answer counts as zero fill. A zero-length read never does.
    bool zeroFill = length != 0 && got == length;
    for (uint32_t i = 0; zeroFill && i < length; i++)
        zeroFill = buffer[i] == 0;
    bool zeroFillAllowed = faultsAllowed || remaining == 0;
    if (got > length) {
        problem << "reported " << got;
        return problem.str();
    }
    // More bytes than remain is sound only as allowed zero fill. For example, at the end of the
    // audio with length 20, got 20 and all zeros, the answer passes and the position stays put.
    if (got > remaining) {
        if (zeroFill && zeroFillAllowed)
            return "";
        problem << "delivered " << got << " bytes, only " << remaining << " left in the stream";
        return problem.str();
    }
    // Without faults the count must be exact: at position 90 of 100, a read of 20 must answer 10.
    if (!faultsAllowed && got != std::min<uint64_t>(length, remaining)) {
        problem << "delivered " << got << " bytes, " << remaining << " left in the stream";
        return problem.str();
    }
    for (uint32_t i = 0; i < got; i++) {
        if (buffer[i] != audio[position + i]) {
            if (zeroFill && zeroFillAllowed)
                return "";
            problem << "byte " << i << " (stream offset " << position + i << ") is " << (int)buffer[i] << ", expected "
                    << (int)audio[position + i];
            if (zeroFill)
                problem << " (zero fill with bytes left to deliver)";
            return problem.str();
        }
    }
    // Bytes past `got` must still hold the sentinel, so stray writes show.
    for (uint32_t i = got; i < length; i++) {
        if (buffer[i] != sentinel) {
            problem << "answered " << got << " bytes but wrote byte " << i << " after them";
            return problem.str();
        }
    }
    // The position moves only after the answer passes every check. The zero-fill exits above leave
    // it unchanged.
    position += got;
    return "";
}

bool AllocationFaultPending(uint32_t upTo) {
    for (uint32_t i = 0; i < upTo; i++) {
        // One-byte blocks, each freed at once. The first null means the armed fault fired on this
        // call.
        void *block = OsAlloc(1, 0);
        if (block == nullptr)
            return true;
        OsFree(block);
    }
    return false;
}

bool ReadFaultPending(uint32_t upTo) {
    fixture::TempFile probe(Bytes(1, 0x33));
    OsFile file = OsOpenFile(probe.Utf16Path().c_str());
    if (file == OS_FILE_NONE)
        throw std::runtime_error("cannot open " + probe.path);
    bool pending = false;
    for (uint32_t i = 0; i < upTo && !pending; i++) {
        uint8_t byte = 0;
        uint32_t got = 0;
        // Rewinding before each read means a failure can only come from an armed fault, not from
        // the end of the file. The loop stops at the first failure.
        OsSetFilePosition(file, 0);
        pending = !OsReadFile(file, &byte, 1, &got);
    }
    OsCloseFile(file);
    return pending;
}

void StreamProcTest::SetUp() { recording::Reset(); }

void StreamProcTest::TearDown() {
    // Zero disarms each fault, so that freeing and resetting run without faults.
    OsFailNthAllocation(0);
    OsFailNthRead(0);
    FreeClosedStreams();
    recording::Reset();
}

uint32_t StreamProcTest::Read(FlvStream *stream, StreamModel &model, uint32_t length) {
    // Prefilled with the sentinel, so CheckRead can see any write beyond `got`. A failed check is
    // recorded by EXPECT_EQ, and `got` is still returned.
    Bytes buffer(length, sentinel);
    uint32_t got = FlvFileRead(buffer.data(), length, stream);
    EXPECT_EQ(model.CheckRead(buffer.data(), length, got, sentinel), "");
    return got;
}

} // namespace core
