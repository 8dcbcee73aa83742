/*
 * Works out the expected description of an FLV file by walking its records. Describe reads bytes
 * through a Fetcher and tests each position with Stands. It skips damaged stretches with
 * ResumeAfter and hands each audio record's payload to AudioContribution, carrying one CodecState
 * across the whole file. InMemory and OnDisk give Describe the same FileBytes view of either a
 * buffer or a file on disk. ExpectedSlots and Cursor then derive, from a finished Description, the
 * index a stream must build and the answers its reads and seeks must give.
 */
#include "tests/reference/flv_reference.h"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace reference {

namespace {

// The walk starts here, just past the file header.
const uint64_t firstRecord = 9;
// The distance from a record's position to its payload: the 4-byte previous-size field plus the
// 11-byte tag header.
const uint64_t recordOverhead = 15;
// Each cached chunk covers one span of the file aligned to this size.
const uint64_t chunkSize = 1 << 16;

// The file's bytes: straight from memory, or from a file through two cached
// chunks, so that stepping byte by byte through a damaged stretch, and
// looking far ahead for a trailer from there, does not ask the file for each
// byte. A read that fails gives zeros and marks the description unreadable.
struct Fetcher {
    const FileBytes &file;
    bool &readable;
    struct Chunk {
        uint64_t at = 0;
        Bytes bytes;
    } chunks[2];
    // A miss refills the chunk not used last. This keeps two distant spans cached together, such
    // as the walk's position and a trailer it is looking ahead to.
    int lastUsed = 0;

    bool Holds(const Chunk &chunk, uint64_t at) const { return at >= chunk.at && at - chunk.at < chunk.bytes.size(); }

    uint8_t At(uint64_t at) {
        if (file.memory != nullptr)
            return file.memory[at];
        for (int i = 0; i < 2; i++)
            if (Holds(chunks[i], at)) {
                lastUsed = i;
                return chunks[i].bytes[(size_t)(at - chunks[i].at)];
            }
        // A miss loads the aligned chunk that holds `at`, cut short at the file's end. For
        // example, at 70000 loads bytes 65536 to 131071, or fewer near the end of the file.
        Chunk &chunk = chunks[1 - lastUsed];
        chunk.at = at - at % chunkSize;
        // The chunk is zeroed before the read, so a failed read yields zeros.
        chunk.bytes.assign((size_t)std::min(chunkSize, file.size - chunk.at), 0);
        if (!file.read(chunk.at, chunk.bytes.data(), chunk.bytes.size()))
            readable = false;
        lastUsed = 1 - lastUsed;
        return chunk.bytes[(size_t)(at - chunk.at)];
    }

    // Reads `count` bytes from `at` as a big-endian number; the three bytes 00 01 02 give 258.
    uint32_t BigEndian(uint64_t at, int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i++)
            value = value << 8 | At(at + (uint64_t)i);
        return value;
    }

    // Reads straight from the file, bypassing the chunks, because each payload is read only once.
    // A zero count reads nothing.
    Bytes Range(uint64_t at, uint64_t count) {
        Bytes out((size_t)count);
        if (count > 0 && !file.read(at, out.data(), out.size()))
            readable = false;
        return out;
    }
};

bool IsKnownType(uint8_t type) { return type == 8 || type == 9 || type == 18; }

struct Header {
    uint8_t type;
    uint32_t size;
    uint64_t end;
};

// The end is computed from the declared size, even when that runs past the file.
Header HeaderAt(Fetcher &f, uint64_t p) {
    uint32_t size = f.BigEndian(p + 5, 3);
    return {f.At(p + 4), size, p + recordOverhead + size};
}

// A known type stands straight away. An unknown type stands only when the 4 bytes at its end lie
// inside the file and equal size + 11.
bool Stands(Fetcher &f, uint64_t p) {
    Header h = HeaderAt(f, p);
    return IsKnownType(h.type) || (h.end + 4 <= f.file.size && f.BigEndian(h.end, 4) == h.size + 11);
}

// A record the walk may take up again after a damaged stretch.
bool Resumes(Fetcher &f, uint64_t q) {
    const uint64_t fileSize = f.file.size;
    if (!IsKnownType(f.At(q + 4)))
        return false;
    Header h = HeaderAt(f, q);
    // A record ending exactly at the file's end, or 4 bytes before it (room for a trailer and
    // nothing more), resumes without any trailer check.
    if (h.end == fileSize || h.end + 4 == fileSize)
        return true;
    if (h.end + 4 > fileSize)
        return false;
    uint32_t trailer = f.BigEndian(h.end, 4);
    return trailer == h.size + 11 || trailer == h.size + 15;
}

// The first q > p where the walk takes up again, or 0 when there is none.
uint64_t ResumeAfter(Fetcher &f, uint64_t p) {
    // Tries every later byte. The condition q + 16 <= size keeps a whole header inside the file,
    // just as in the main walk.
    for (uint64_t q = p + 1; q + 16 <= f.file.size; q++)
        if (Resumes(f, q))
            return q;
    return 0;
}

// The payload's present bytes go through AudioContribution with the shared codec state. Made
// ranges are shifted from contribution offsets to stream offsets, and codec data from cut-short
// records is logged by record position.
void AddAudio(Description &d, CodecState &state, Fetcher &f, Record &record) {
    Bytes payload = f.Range(record.position + recordOverhead, record.present);
    Contribution c = AudioContribution(state, payload.data(), record.present, record.size);
    for (Made made : c.made) {
        made.offset += d.stream.size();
        d.made.push_back(made);
    }
    if (c.undelivered > 0)
        d.undelivered.push_back({record.position, c.undelivered});
    d.stream.insert(d.stream.end(), c.bytes.begin(), c.bytes.end());
    record.contributed = c.bytes.size();
}

} // namespace

FileBytes InMemory(const Bytes &file) {
    FileBytes out;
    out.size = file.size();
    out.memory = file.data();
    const Bytes *bytes = &file;
    // Refuses any range past the buffer's end. The check subtracts instead of adding, so it cannot
    // overflow.
    out.read = [bytes](uint64_t at, uint8_t *to, size_t count) {
        if (at > bytes->size() || count > bytes->size() - at)
            return false;
        memcpy(to, bytes->data() + at, count);
        return true;
    };
    return out;
}

FileBytes OnDisk(const std::string &path) {
    // Shared, so the stream stays open as long as any copy of the read function exists.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    FileBytes out;
    // A file that does not open keeps size 0 and has no read function, and Describe then reads
    // nothing from it.
    if (!*in)
        return out;
    in->seekg(0, std::ios::end);
    std::streamoff size = in->tellg();
    out.size = size > 0 ? (uint64_t)size : 0;
    out.read = [in](uint64_t at, uint8_t *to, size_t count) {
        // Clears the end-of-file or failure state left by an earlier read, so this seek can take
        // effect.
        in->clear();
        in->seekg((std::streamoff)at);
        in->read((char *)to, (std::streamsize)count);
        return (bool)*in;
    };
    return out;
}

Description Describe(const FileBytes &file) {
    Description d;
    d.fileSize = file.size;
    Fetcher f{file, d.readable, {}, 0};
    const uint64_t fileSize = file.size;
    // Whether the file opens is decided apart from the walk; the records are walked even when the
    // header is not FLV.
    d.opens = fileSize >= 4 && f.At(0) == 'F' && f.At(1) == 'L' && f.At(2) == 'V' && f.At(3) == 1;
    d.boundaries.push_back({firstRecord, 0});
    CodecState state;
    uint64_t p = firstRecord;
    // Walks while a whole record header fits; any shorter tail is ignored.
    while (p + 16 <= fileSize) {
        if (!Stands(f, p)) {
            uint64_t q = ResumeAfter(f, p);
            // A damaged stretch runs from p to the next record where the walk can resume. If none
            // exists, the stretch runs to the file's end and the walk stops.
            d.stretches.push_back({p, q == 0 ? fileSize : q});
            if (q == 0)
                break;
            p = q;
            continue;
        }
        Header h = HeaderAt(f, p);
        // Present clamps the payload to what the file holds. For example, a record at 100 that
        // declares 500 bytes in a 400-byte file has 285 bytes present.
        Record record = {
            p, h.type, h.size, std::min<uint64_t>(h.size, fileSize - (p + recordOverhead)), d.stream.size(), 0};
        if (h.type == 8) {
            AddAudio(d, state, f, record);
            // Adds a boundary after each audio record that ends inside the file, recording the
            // stream bytes before that point.
            if (h.end < fileSize)
                d.boundaries.push_back({h.end, d.stream.size()});
        }
        d.records.push_back(record);
        // Records that are not audio are listed but add nothing. The walk steps to the declared
        // end even if that lies past the file, and the loop then stops.
        p = h.end;
    }
    // When WAV header bytes were reserved at the front, they are filled in now that the data
    // length is known: the stream's length less the header.
    if (state.wavHeader) {
        Bytes header = WavHeader(state.wavSoundByte, d.stream.size() - wavHeaderSize);
        std::copy(header.begin(), header.end(), d.stream.begin());
    }
    return d;
}

Description Describe(const Bytes &file) { return Describe(InMemory(file)); }

Description DescribeFile(const std::string &path) { return Describe(OnDisk(path)); }

std::vector<Boundary> ExpectedSlots(const Description &description) {
    std::vector<Boundary> slots;
    // Allows at most one slot per indexSpacing bytes of file, so a file smaller than indexSpacing
    // gets no slots.
    uint64_t room = description.fileSize / indexSpacing;
    uint64_t last = firstRecord;
    // The first boundary is the start, not an audio record's end.
    for (size_t i = 1; i < description.boundaries.size() && slots.size() < room; i++) {
        const Boundary &b = description.boundaries[i];
        // Skips boundaries closer than indexSpacing to the last one kept. With ends at 20000,
        // 40000 and 50000, only 40000 is kept, since 50000 is too close to it.
        if (b.position < last + indexSpacing)
            continue;
        slots.push_back(b);
        last = b.position;
    }
    return slots;
}

Cursor::Read Cursor::NextRead(uint32_t length) {
    // A zero-length read delivers nothing and does not count as a zero fill.
    if (length == 0)
        return {0, false, nullptr};
    // A position past the end counts as nothing left.
    uint64_t left = position < expected->Length() ? expected->Length() - position : 0;
    if (left == 0)
        return {length, true, nullptr};
    uint32_t count = (uint32_t)std::min<uint64_t>(left, length);
    Read read = {count, false, expected->stream.data() + position};
    position += count;
    return read;
}

Cursor::Answer Cursor::Seek(uint64_t offset) {
    // An offset equal to the length is refused as well, so an empty stream refuses every seek.
    if (offset >= expected->Length())
        return REFUSED;
    position = offset;
    return POSITIONED;
}

} // namespace reference
