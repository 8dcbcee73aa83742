// What the add-on must deliver for an FLV file, worked out from the file's
// bytes by a plain walk and not by the add-on's code: whether it opens, the
// whole audio byte stream, where a seek may start, the damaged stretches
// passed over and what records cut short by the end of the file could not
// give. Shared by the stream, damage and fuzz tests.
//
// The walk: records start at offset 9; a record at p has its tag type at
// p+4, a 24-bit payload size s at p+5 and its payload at p+15, and ends at
// e = p+15+s. Its header is present when p+16 <= F (F: the file's size).
// A record stands at p when its type is 8, 9 or 18, or when the 32-bit value
// at e says s+11; otherwise p starts a damaged stretch, which ends at the
// first later q holding a record of type 8, 9 or 18 whose trailer fits
// (s'+11 or s'+15 at its end, or it ends at F or 4 bytes before it). What
// each audio record adds is in forms.h.
#ifndef TIMB_FLV_TESTS_REFERENCE_FLV_REFERENCE_H
#define TIMB_FLV_TESTS_REFERENCE_FLV_REFERENCE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/reference/forms.h"

namespace reference {

// An FLV file's bytes however they are had: `read` copies `count` bytes
// from `at` (all below `size`) and answers false when it cannot.
struct FileBytes {
    uint64_t size = 0;
    const uint8_t *memory = nullptr; // all `size` bytes, when they are in memory
    std::function<bool(uint64_t at, uint8_t *out, size_t count)> read;
};

// Refers to `file`, which must outlive the value.
FileBytes InMemory(const Bytes &file);
// Positioned reads of the file at `path`, so a sparse file of gigabytes is
// described by reading little more than its record headers and audio.
// Size 0 when it does not open.
FileBytes OnDisk(const std::string &path);

struct Boundary {
    uint64_t position; // where a seek may start walking: 9, or just past an audio record
    uint64_t count;    // the stream bytes before it
};

// [start, resume): bytes the walk passed over; resume is the file's size
// when no record was found again.
struct Stretch {
    uint64_t start;
    uint64_t resume;
};

// A record the walk stood on.
struct Record {
    uint64_t position; // of its previous-tag-size field
    uint8_t type;
    uint32_t size;        // its payload size as declared
    uint64_t present;     // payload bytes the file holds
    uint64_t streamStart; // where its contribution begins in the stream
    uint64_t contributed; // how many bytes it adds
};

// A record cut short whose codec data the stream cannot carry.
struct Undelivered {
    uint64_t position; // of the record
    uint64_t bytes;    // its codec data present in the file
};

struct Description {
    bool opens = false; // "FLV", version 1, at least 4 bytes
    uint64_t fileSize = 0;
    bool readable = true; // every byte the walk needed could be read
    Bytes stream;         // what reads deliver from the start; its length is the stream's
    // 9 with count 0, then each audio record's end below the file size.
    std::vector<Boundary> boundaries;
    std::vector<Stretch> stretches;
    std::vector<Record> records;
    std::vector<Undelivered> undelivered;
    std::vector<Made> made; // stream bytes made here rather than copied

    uint64_t Length() const { return stream.size(); }
};

Description Describe(const FileBytes &file);
Description Describe(const Bytes &file);
Description DescribeFile(const std::string &path);

// A stream's index keeps a boundary at least this far past the one before.
const uint64_t indexSpacing = 32768;

// The index a stream's scan must leave: in file order, each audio record's
// end below the file size that lies indexSpacing or more past the last one
// kept (at first the first record, 9), as (end, stream bytes up to it), and
// no more than one per indexSpacing bytes of the file.
std::vector<Boundary> ExpectedSlots(const Description &description);

// Where a stream stands and what its next read and seek must answer.
struct Cursor {
    const Description *expected;
    uint64_t position = 0;

    // What a read of `length` bytes returns and delivers: the stream's bytes
    // from the position on, or, when it has none left, `length` zero bytes
    // (zeroFill), which leave the position where it is.
    struct Read {
        uint32_t count;
        bool zeroFill;
        const uint8_t *bytes; // count bytes when !zeroFill
    };
    Read NextRead(uint32_t length);

    // Offsets from the length on are refused and move nothing; any offset
    // below it is landed on exactly.
    enum Answer { REFUSED, POSITIONED };
    Answer Seek(uint64_t offset);
};

} // namespace reference

#endif
