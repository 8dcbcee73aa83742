#include "flv/reader.h"

#include <string.h>

namespace {

const uint32_t TRAILER_OFF_BY_FOUR = 15; // writers that count the trailer itself too

uint64_t WindowStart(const FlvReader *reader) { return reader->recordPos - reader->cursor; }

uint64_t WindowEnd(const FlvReader *reader) { return WindowStart(reader) + reader->valid; }

bool HeaderPresent(const FlvReader *reader) { return reader->valid >= reader->cursor + FLV_HEADER_PRESENT; }

bool WholeRecordInWindow(const FlvReader *reader, uint32_t size) {
    return reader->valid - reader->cursor >= (uint64_t)size + FLV_RECORD_OVERHEAD;
}

uint32_t CurrentType(const FlvReader *reader) { return RecordTagType(reader->window + reader->cursor); }

uint32_t CurrentSize(const FlvReader *reader) { return RecordPayloadSize(reader->window + reader->cursor); }

uint64_t CurrentEnd(const FlvReader *reader) {
    return reader->recordPos + FLV_RECORD_OVERHEAD + CurrentSize(reader);
}

// Copies file bytes at `position` from the window when it holds them all,
// else with one positioned read that leaves the window alone.
uint32_t ReadFileBytes(FlvReader *reader, uint64_t position, uint8_t *destination, uint32_t count) {
    if (position >= WindowStart(reader) && position + count <= WindowEnd(reader)) {
        memcpy(destination, reader->window + (position - WindowStart(reader)), count);
        return count;
    }
    uint32_t got = 0;
    if (position >= FLV_END_OF_DATA || !OsReadFileAt(reader->file, position, destination, count, &got))
        return 0;
    return got;
}

// The 4 bytes at `position` read as the previous-tag-size field they would be.
bool TrailerSays(FlvReader *reader, uint64_t position, uint32_t expected) {
    uint8_t trailer[FLV_TRAILER_SIZE];
    return ReadFileBytes(reader, position, trailer, FLV_TRAILER_SIZE) == FLV_TRAILER_SIZE &&
           BigEndian32(trailer) == expected;
}

// A record of a known type stands wherever the walk meets it; any other type
// only when the size field after it agrees.
bool RecordStandsHere(FlvReader *reader) {
    uint32_t size = CurrentSize(reader);
    return IsKnownTagType(CurrentType(reader)) || TrailerSays(reader, CurrentEnd(reader), size + FLV_TAG_HEADER_SIZE);
}

// After a damaged stretch a record must prove itself by what follows it.
bool CandidateFits(FlvReader *reader) {
    uint32_t size = CurrentSize(reader);
    uint64_t end = CurrentEnd(reader);
    if (end == reader->fileSize || end + FLV_TRAILER_SIZE == reader->fileSize)
        return true;
    uint8_t trailer[FLV_TRAILER_SIZE];
    if (end + FLV_TRAILER_SIZE > reader->fileSize ||
        ReadFileBytes(reader, end, trailer, FLV_TRAILER_SIZE) != FLV_TRAILER_SIZE)
        return false;
    uint32_t said = BigEndian32(trailer);
    return said == size + FLV_TAG_HEADER_SIZE || said == size + TRAILER_OFF_BY_FOUR;
}

// Searches from the byte after the current position for the first record
// that fits, one pass over the stretch through the window. 1 with the reader
// standing at it; 0 with the reader at the end of the data.
int FindRecordAfterStretch(FlvReader *reader) {
    uint64_t next = reader->recordPos + 1;
    for (;;) {
        if (next < WindowStart(reader) || next + FLV_HEADER_PRESENT > WindowEnd(reader)) {
            RefillWindow(reader, next);
            if (reader->valid < FLV_HEADER_PRESENT)
                return 0;
        }
        uint64_t start = WindowStart(reader);
        uint32_t last = reader->valid - FLV_HEADER_PRESENT;
        for (uint32_t at = (uint32_t)(next - start); at <= last; at++) {
            if (!IsKnownTagType(reader->window[at + RECORD_TAG_TYPE_AT]))
                continue;
            reader->cursor = at;
            reader->recordPos = start + at;
            if (CandidateFits(reader))
                return 1;
        }
        next = start + last + 1;
    }
}

// Fills the window with up to `want` bytes from `pos` on.
void FillWindow(FlvReader *reader, uint64_t pos, uint32_t want) {
    reader->recordPos = pos;
    reader->cursor = 0;
    reader->valid = 0;
    uint32_t got = 0;
    if (pos < FLV_END_OF_DATA && OsReadFileAt(reader->file, pos, reader->window, want, &got))
        reader->valid = got;
    // A file that grew since the open shows it here, at no cost.
    if (WindowEnd(reader) > reader->fileSize && reader->valid > 0)
        reader->fileSize = WindowEnd(reader);
}

uint32_t AskedRefill(const FlvReader *reader) { return reader->capacity < FLV_WINDOW ? reader->capacity : FLV_WINDOW; }

// The walk ran off the end of the window over small records: the second
// time in a row and after, a walking window (FLV_WINDOW) reads twice as much
// as before, up to FLV_WIDE_WINDOW, growing the buffer when it can.
void ContinueWindow(FlvReader *reader, uint64_t pos) {
    uint32_t want = AskedRefill(reader);
    reader->run++;
    for (uint32_t i = 1; i < reader->run && want >= FLV_WINDOW && want < FLV_WIDE_WINDOW; i++)
        want *= 2;
    if (want > reader->capacity) {
        uint8_t *window = (uint8_t *)OsRealloc(reader->window, want);
        if (window != NULL) {
            reader->window = window;
            reader->capacity = want;
        }
    }
    FillWindow(reader, pos, want < reader->capacity ? want : reader->capacity);
}

void StepPastRecord(FlvReader *reader, uint32_t size) {
    reader->cursor += size + FLV_RECORD_OVERHEAD;
    reader->recordPos += size + FLV_RECORD_OVERHEAD;
}

} // namespace

FlvReader *OpenFlvReader(const char16_t *path) {
    if (path == NULL)
        return NULL;
    OsFile file = OsOpenFile(path);
    if (file == OS_FILE_NONE)
        return NULL;
    uint8_t header[FLV_HEADER_SIZE] = {0};
    uint32_t got = 0;
    FlvReader *reader = NULL;
    if (OsReadFileAt(file, 0, header, FLV_HEADER_SIZE, &got) && IsFlvVersion1(header, got))
        reader = (FlvReader *)OsAlloc(sizeof(FlvReader), 1);
    if (reader != NULL) {
        reader->window = (uint8_t *)OsAlloc(FLV_OPEN_WINDOW, 0);
        if (reader->window == NULL) {
            OsFree(reader);
            reader = NULL;
        }
    }
    if (reader == NULL) {
        OsCloseFile(file);
        return NULL;
    }
    reader->version = header[3];
    reader->flags = header[4];
    reader->dataOffset = BigEndian32(header + 5);
    reader->recordPos = reader->dataOffset;
    reader->file = file;
    reader->cursor = 0;
    reader->capacity = FLV_OPEN_WINDOW;
    reader->fileSize = OsFileSize(file);
    return reader;
}

void CloseFlvReader(FlvReader *reader) {
    if (reader == NULL)
        return;
    OsCloseFile(reader->file);
    OsFree(reader->window);
    OsFree(reader);
}

void RefillWindow(FlvReader *reader, uint64_t pos) {
    reader->run = 0;
    FillWindow(reader, pos, AskedRefill(reader));
}

int ResizeWindow(FlvReader *reader, uint32_t capacity) {
    if (capacity != reader->capacity) {
        uint8_t *window = (uint8_t *)OsRealloc(reader->window, capacity);
        if (window == NULL)
            return 0;
        reader->window = window;
        reader->capacity = capacity;
    }
    RefillWindow(reader, reader->recordPos);
    return 1;
}

int PeekRecord(FlvReader *reader, uint32_t *type, uint32_t *size) {
    reader->passedStretch = 0;
    if (!HeaderPresent(reader))
        ContinueWindow(reader, reader->recordPos);
    bool found = HeaderPresent(reader);
    if (found && !RecordStandsHere(reader)) {
        reader->passedStretch = 1;
        reader->stretchStart = reader->recordPos;
        found = FindRecordAfterStretch(reader);
    }
    if (!found) {
        if (size != NULL)
            *size = 0;
        return 0;
    }
    if (type != NULL)
        *type = CurrentType(reader);
    if (size != NULL)
        *size = CurrentSize(reader);
    return 1;
}

int SkipRecord(FlvReader *reader) {
    if (!HeaderPresent(reader)) {
        RefillWindow(reader, reader->recordPos);
        if (!HeaderPresent(reader))
            return 0;
    }
    uint32_t size = CurrentSize(reader);
    if (WholeRecordInWindow(reader, size)) {
        StepPastRecord(reader, size);
        return 1;
    }
    uint64_t next = reader->recordPos + size + FLV_RECORD_OVERHEAD;
    if (size > FLV_JUMP_READ && reader->capacity > FLV_JUMP_READ) {
        reader->run = 0;
        FillWindow(reader, next, FLV_JUMP_READ);
    } else {
        ContinueWindow(reader, next);
    }
    return 1;
}

uint32_t PayloadBytesPresent(FlvReader *reader, uint32_t size) {
    uint64_t payload = reader->recordPos + FLV_RECORD_OVERHEAD;
    // Only a record at the end of the file asks: it may have grown since.
    if (payload + size > reader->fileSize) {
        uint64_t now = OsFileSize(reader->file);
        if (now > reader->fileSize)
            reader->fileSize = now;
    }
    uint64_t inFile = reader->fileSize > payload ? reader->fileSize - payload : 0;
    return inFile < size ? (uint32_t)inFile : size;
}

uint32_t ReadPayload(FlvReader *reader, uint32_t offset, void *destination, uint32_t count) {
    uint64_t position = reader->recordPos + FLV_RECORD_OVERHEAD + offset;
    // Framing bytes just past a window that ends mid-record: one refill at
    // the record brings them and what follows.
    bool fitsFromRecord = (uint64_t)FLV_RECORD_OVERHEAD + offset + count <= AskedRefill(reader);
    if (position + count > WindowEnd(reader) && fitsFromRecord)
        ContinueWindow(reader, reader->recordPos);
    uint8_t *out = (uint8_t *)destination;
    uint32_t copied = 0;
    while (copied < count) {
        uint32_t got = ReadFileBytes(reader, position + copied, out + copied, count - copied);
        if (got == 0)
            break;
        copied += got;
    }
    return copied;
}

int FetchPayloadBytes(void *context, uint32_t offset, uint8_t *out, uint32_t count) {
    return ReadPayload((FlvReader *)context, offset, out, count) == count;
}
