// The record reader under a sequence of operations decoded from the input:
// refills at any position, resizes to any capacity, peeks (which pass over
// damaged stretches), copies of any part of a payload, skips, and faults
// injected into one operation. After each, the reader must hold what the
// file holds at its position, and every answer must be the one the file's
// bytes call for, worked out here by the rule for where records are.
#include <string.h>

#include <memory>

#include "flv/reader.h"
#include "flv/records.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Bytes;
using fuzz::Fail;

const uint32_t untouched = 0xDEADBEEF;

enum Operation { REFILL, RESIZE, PEEK, COPY, SKIP, FAULT, OPERATION_COUNT };

struct Check {
    const Bytes &file;
    FlvReader *reader;
    bool faulted; // a fault was armed for this operation: a read may have failed
};

uint32_t BigEndian(const Bytes &file, uint64_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i++)
        value = value << 8 | file[at + i];
    return value;
}

bool KnownType(uint8_t type) { return type == 8 || type == 9 || type == 18; }

bool HeaderAt(const Bytes &file, uint64_t at) { return at + 16 <= file.size(); }

uint64_t EndOf(const Bytes &file, uint64_t at) { return at + 15 + BigEndian(file, at + 5, 3); }

bool TrailerIs(const Bytes &file, uint64_t end, uint32_t value) {
    return end + 4 <= file.size() && BigEndian(file, end, 4) == value;
}

// Where the walk standing at `at` finds its record: there, or past a
// damaged stretch; false at the end of the data.
bool RecordFrom(const Bytes &file, uint64_t at, uint64_t *found) {
    if (!HeaderAt(file, at))
        return false;
    uint32_t size = BigEndian(file, at + 5, 3);
    if (KnownType(file[at + 4]) || TrailerIs(file, EndOf(file, at), size + 11)) {
        *found = at;
        return true;
    }
    for (uint64_t q = at + 1; HeaderAt(file, q); q++) {
        if (!KnownType(file[q + 4]))
            continue;
        uint32_t s = BigEndian(file, q + 5, 3);
        uint64_t end = EndOf(file, q);
        if (end == file.size() || end + 4 == file.size() || TrailerIs(file, end, s + 11) ||
            TrailerIs(file, end, s + 15)) {
            *found = q;
            return true;
        }
    }
    return false;
}

// Whether the record header at the reader's position can be had: 16 bytes of
// the file from there, and a window that can hold them.
bool HeaderThere(const Check &c) { return HeaderAt(c.file, c.reader->recordPos) && c.reader->capacity >= 16; }

void CheckWindow(const Check &c, const char *after) {
    const FlvReader *r = c.reader;
    if (r->cursor > r->valid || r->valid > r->capacity)
        Fail(std::string(after) + ": cursor, valid and capacity out of order");
    if (r->valid == 0)
        return;
    uint64_t start = r->recordPos - r->cursor;
    if (r->cursor > r->recordPos || start + r->valid > c.file.size() ||
        memcmp(r->window, c.file.data() + start, r->valid) != 0)
        Fail(std::string(after) + ": the window does not hold the file's bytes at its position");
}

void Refill(const Check &c, uint32_t word) {
    uint64_t pos = word & 0x80000000u ? (uint64_t)word << 8 : word % (uint32_t)(c.file.size() + 32);
    RefillWindow(c.reader, pos);
    uint64_t left = pos < c.file.size() ? c.file.size() - pos : 0;
    uint32_t expected = (uint32_t)(left < c.reader->capacity ? left : c.reader->capacity);
    if (c.reader->recordPos != pos || c.reader->cursor != 0)
        Fail("refill: not at the position asked");
    if (c.reader->valid != expected && !(c.faulted && c.reader->valid == 0))
        Fail("refill: " + std::to_string(c.reader->valid) + " bytes in the window, not " + std::to_string(expected));
}

void Resize(const Check &c, uint32_t word) {
    uint32_t capacity = 16 + word % 40000;
    uint32_t before = c.reader->capacity;
    int result = ResizeWindow(c.reader, capacity);
    if (!result && !c.faulted)
        Fail("resize failed with memory to spare");
    if (c.reader->capacity != (result ? capacity : before))
        Fail("resize: the capacity is not the one the result says");
}

void Peek(const Check &c) {
    uint64_t expected = 0;
    bool there = RecordFrom(c.file, c.reader->recordPos, &expected);
    uint32_t type = untouched, size = untouched;
    int result = PeekRecord(c.reader, &type, &size);
    if (c.faulted)
        return; // a failed read reads as the end, and a search may end early
    if (!result) {
        if (there)
            Fail("peek found no record where the file has one");
        if (type != untouched || size != 0)
            Fail("peek at the end: type out changed or size out not 0");
        return;
    }
    if (!there)
        Fail("peek found a record the file does not hold");
    uint64_t pos = c.reader->recordPos;
    if (pos != expected)
        Fail("peek found the record at " + std::to_string(pos) + ", not " + std::to_string(expected));
    if (type != c.file[pos + 4] || size != BigEndian(c.file, pos + 5, 3))
        Fail("peek: type or size differs from the file");
}

void Copy(const Check &c, uint32_t word) {
    FlvReader *r = c.reader;
    if (!HeaderThere(c))
        return;
    uint64_t pos = r->recordPos;
    uint32_t recordSize = BigEndian(c.file, pos + 5, 3);
    uint32_t present = PayloadBytesPresent(r, recordSize);
    uint64_t inFile = c.file.size() - (pos + 15);
    if (present != (inFile < recordSize ? inFile : recordSize))
        Fail("the bytes present differ from what the file holds of the payload");
    uint32_t offset = recordSize == 0 ? 0 : (word >> 16) % recordSize;
    uint32_t count = (word & 0xFFFF) % (recordSize - offset + 1);
    // Exactly as large as asked, so overruns are caught.
    std::unique_ptr<uint8_t[]> destination(new uint8_t[count == 0 ? 1 : count]);
    uint32_t got = ReadPayload(r, offset, destination.get(), count);
    uint32_t expected = offset >= present ? 0 : (present - offset < count ? present - offset : count);
    if (got > count || (got != expected && !c.faulted))
        Fail("copy gave " + std::to_string(got) + " bytes, not " + std::to_string(expected));
    if (got > 0 && memcmp(destination.get(), c.file.data() + pos + 15 + offset, got) != 0)
        Fail("copy: the bytes differ from the file");
    if (r->recordPos != pos)
        Fail("copy moved the reader");
}

void Skip(const Check &c) {
    bool there = HeaderThere(c);
    uint64_t pos = c.reader->recordPos;
    int result = SkipRecord(c.reader);
    if (result && !there)
        Fail("skip found a record the file does not hold");
    if (!result && there && !c.faulted)
        Fail("skip found no record where the file has one");
    if (result && c.reader->recordPos != EndOf(c.file, pos))
        Fail("skip: the reader is not past the record");
}

bool OpensAsFlv(const Bytes &file) { return file.size() >= 4 && memcmp(file.data(), "FLV\x01", 4) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input input = fuzz::SplitInput(data, size);
    fuzz::WriteFile(input.file);
    std::u16string path(fuzz::FilePath().begin(), fuzz::FilePath().end());
    FlvReader *reader = OpenFlvReader(path.c_str());
    if ((reader != nullptr) != OpensAsFlv(input.file))
        Fail(reader ? "a file that is no FLV of version 1 opened" : "an FLV file did not open");
    if (reader == nullptr)
        return 0;
    if (reader->cursor != 0 || reader->valid != 0 || reader->capacity != FLV_OPEN_WINDOW)
        Fail("the open left the window other than empty at 1024 bytes");
    bool armed = false;
    while (!input.operations.Done()) {
        Check c = {input.file, reader, armed};
        uint8_t operation = input.operations.Byte() % OPERATION_COUNT;
        armed = false;
        switch (operation) {
        case REFILL:
            Refill(c, input.operations.Word());
            break;
        case RESIZE:
            Resize(c, input.operations.Word());
            break;
        case PEEK:
            Peek(c);
            break;
        case COPY:
            Copy(c, input.operations.Word());
            break;
        case SKIP:
            Skip(c);
            break;
        case FAULT:
            fuzz::ArmFault(input.operations.Byte());
            armed = true;
            continue;
        }
        fuzz::Disarm();
        CheckWindow(c, "after an operation");
    }
    fuzz::Disarm();
    CloseFlvReader(reader);
    return 0;
}
