/*
 * Reads an FLV file through a window buffer filled from a record's position, with cursor marking
 * the current record in it and valid the bytes read. SkipRecord steps past records inside the
 * window or refills it at the next one. Consecutive refills widen through ContinueWindow, and a
 * large record is jumped with a short read. ReadPayload serves a record's bytes from the window
 * and reads the rest from the file. The known file size rises when a read shows the file has
 * grown.
 */
#include "flv/reader.h"

#include <string.h>

namespace {

bool WholeRecordInWindow(const FlvReader *reader, uint32_t size) {
    // A whole record is its payload plus FLV_RECORD_OVERHEAD bytes, all between cursor and valid.
    return reader->valid - reader->cursor >= (uint64_t)size + FLV_RECORD_OVERHEAD;
}

// Fills the window with up to `want` bytes from `pos` on.
void FillWindow(FlvReader *reader, uint64_t pos, uint32_t want) {
    // Emptied before the read, so a failed read or a position at or past FLV_END_OF_DATA leaves an
    // empty window at pos.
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

// Gives the window buffer `capacity` bytes; false, with the old buffer and
// capacity kept, when the memory cannot be had.
bool SetWindowCapacity(FlvReader *reader, uint32_t capacity) {
    if (capacity == reader->capacity)
        return true;
    uint8_t *window = (uint8_t *)OsRealloc(reader->window, capacity);
    if (window == NULL)
        return false;
    reader->window = window;
    reader->capacity = capacity;
    return true;
}

void StepPastRecord(FlvReader *reader, uint32_t size) {
    reader->cursor += size + FLV_RECORD_OVERHEAD;
    reader->recordPos += size + FLV_RECORD_OVERHEAD;
}

} // namespace

uint32_t ReadFileAt(FlvReader *reader, uint64_t position, uint8_t *destination, uint32_t count) {
    if (position >= WindowStart(reader) && position + count <= WindowEnd(reader)) {
        memcpy(destination, reader->window + (position - WindowStart(reader)), count);
        return count;
    }
    uint32_t got = 0;
    if (position >= FLV_END_OF_DATA || !OsReadFileAt(reader->file, position, destination, count, &got))
        return 0;
    return got;
}

void ContinueWindow(FlvReader *reader, uint64_t pos) {
    uint32_t want = AskedRefill(reader);
    // run counts ContinueWindow calls since the last plain refill. Each earlier call doubles the
    // request while it is at least FLV_WINDOW and below FLV_WIDE_WINDOW. Run 3 from FLV_WINDOW
    // asks four times that when twice FLV_WINDOW is still below FLV_WIDE_WINDOW.
    reader->run++;
    for (uint32_t i = 1; i < reader->run && want >= FLV_WINDOW && want < FLV_WIDE_WINDOW; i++)
        want *= 2;
    // If the buffer cannot grow, the old capacity stays and the read is cut to it.
    if (want > reader->capacity)
        SetWindowCapacity(reader, want);
    FillWindow(reader, pos, want < reader->capacity ? want : reader->capacity);
}

FlvReader *OpenFlvReader(const char16_t *path) {
    if (path == NULL)
        return NULL;
    OsFile file = OsOpenFile(path);
    if (file == OS_FILE_NONE)
        return NULL;
    uint8_t header[FLV_HEADER_SIZE] = {0};
    uint32_t got = 0;
    FlvReader *reader = NULL;
    // Only a header passing IsFlvVersion1 gets a reader; each failure below closes the file again.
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
    // Byte 3 is the version, byte 4 the flags, bytes 5-8 the big-endian offset where records
    // begin.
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
    if (!SetWindowCapacity(reader, capacity))
        return 0;
    RefillWindow(reader, reader->recordPos);
    return 1;
}

int SkipRecord(FlvReader *reader) {
    // A header missing from the window is read once more at the record; still missing means no
    // further record can be read.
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
    // A record larger than FLV_JUMP_READ is passed with a read of only FLV_JUMP_READ bytes at the
    // next one, which also breaks the run.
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
    // Payload at 900 with size 200 in a 1000-byte file gives 100 bytes present.
    uint64_t inFile = reader->fileSize > payload ? reader->fileSize - payload : 0;
    return inFile < size ? (uint32_t)inFile : size;
}

uint32_t ReadPayload(FlvReader *reader, uint32_t offset, void *destination, uint32_t count) {
    uint64_t position = reader->recordPos + FLV_RECORD_OVERHEAD + offset;
    // Framing bytes just past a window that ends mid-record: one refill at
    // the record brings them and what follows. A record's bytes being loaded
    // are read as they are, the part beyond the window straight from the
    // file: what follows may be a large record the walk jumps over.
    bool framing = count <= FLV_FRAMING_READ;
    // The refill at the record brings the bytes only when header, offset and count fit in one
    // plain refill.
    bool fitsFromRecord = (uint64_t)FLV_RECORD_OVERHEAD + offset + count <= AskedRefill(reader);
    if (position + count > WindowEnd(reader) && framing && fitsFromRecord)
        ContinueWindow(reader, reader->recordPos);
    uint8_t *out = (uint8_t *)destination;
    uint32_t copied = 0;
    // The part in the window is copied, and the rest is read from the file until count bytes are
    // in or a read gives none, so the result may be short.
    if (position >= WindowStart(reader) && position < WindowEnd(reader)) {
        uint64_t inWindow = WindowEnd(reader) - position;
        copied = inWindow < count ? (uint32_t)inWindow : count;
        memcpy(out, reader->window + (position - WindowStart(reader)), copied);
    }
    while (copied < count) {
        uint32_t got = ReadFileAt(reader, position + copied, out + copied, count - copied);
        if (got == 0)
            break;
        copied += got;
    }
    return copied;
}

int FetchPayloadBytes(void *context, uint32_t offset, uint8_t *out, uint32_t count) {
    // 1 only when every requested byte was read.
    return ReadPayload((FlvReader *)context, offset, out, count) == count;
}
