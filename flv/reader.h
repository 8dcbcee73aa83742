// The FLV record reader: one open FLV file and a read-ahead window over it.
//
// A record is the 4-byte previous-tag-size field, the 11-byte tag header and
// the payload, so it is payload size + 15 bytes long; the first one starts at
// file offset 9. Positions and sizes are 64-bit: files of any size. Where
// the records are, damaged stretches passed over, is flv/records.h.
//
// Read errors are never reported as such: a failed read leaves an empty
// window and reads as the end of the data.
#ifndef TIMB_FLV_READER_H
#define TIMB_FLV_READER_H

#include <stdint.h>

#include "flv/container.h"
#include "platform/platform.h"

enum : uint32_t {
    FLV_OPEN_WINDOW = 1024, // the window after the open
    FLV_WINDOW = 32768,     // the window of the scan and of playback
    // A walk that keeps running off the end of its window over small
    // records reads ever more at a time, up to this: fewer, larger reads
    // cost less per byte. A jump over a large record, and every refill asked
    // for (a seek), read FLV_WINDOW again.
    FLV_WIDE_WINDOW = 262144,
    // After stepping over a record larger than this that ran out of the
    // window, the refill reads only this much: another large record (video)
    // is as likely to follow as a run of small ones, which the next full
    // refill then brings. Small records read the whole window.
    FLV_JUMP_READ = 1024,
    // A read of this many payload bytes or fewer past the window's end is
    // framing, which refills the window at the record; more is a record's
    // bytes being loaded, read as they are.
    FLV_FRAMING_READ = 64,
};

// A position no file reaches: a walk put here has ended, without a system call.
const uint64_t FLV_END_OF_DATA = (uint64_t)1 << 62;

struct FlvReader {
    OsFile file;
    uint64_t recordPos; // file position of the current record
    uint32_t cursor;    // offset of the current record in the window
    uint32_t valid;     // file bytes in the window, from its start
    uint32_t capacity;  // size of the window buffer
    uint32_t run;       // refills in a row that went on past the window's end
    uint8_t *window;    // file bytes from recordPos - cursor on
    uint64_t fileSize;  // at least the size at the open; grows with what reads find
    // Set by the PeekRecord that passed over a damaged stretch, [stretchStart,
    // the record it found); cleared by every other PeekRecord.
    int passedStretch;
    uint64_t stretchStart;
    uint8_t version; // header fields: written by the open, read by nobody
    uint8_t flags;
    uint32_t dataOffset;
};

// The window: file bytes from recordPos - cursor on, `valid` of them.
inline uint64_t WindowStart(const FlvReader *reader) { return reader->recordPos - reader->cursor; }
inline uint64_t WindowEnd(const FlvReader *reader) { return WindowStart(reader) + reader->valid; }

// The current record's header is in the window: 16 bytes from its start.
inline bool HeaderPresent(const FlvReader *reader) { return reader->valid >= reader->cursor + FLV_HEADER_PRESENT; }

// The current record's fields; its header must be present.
inline uint32_t CurrentType(const FlvReader *reader) { return RecordTagType(reader->window + reader->cursor); }
inline uint32_t CurrentSize(const FlvReader *reader) { return RecordPayloadSize(reader->window + reader->cursor); }
inline uint64_t CurrentEnd(const FlvReader *reader) {
    return reader->recordPos + FLV_RECORD_OVERHEAD + CurrentSize(reader);
}

// Opens the file and checks for the "FLV" signature and version 1. The new
// reader stands at the header's data offset with an empty 1024-byte window.
// Null when the file does not open, is not an FLV file of version 1, or
// memory runs out.
FlvReader *OpenFlvReader(const char16_t *path);

// Closes the file and frees the window and the reader. Null is ignored.
void CloseFlvReader(FlvReader *reader);

// Fills the window (FLV_WINDOW bytes at most) from file position `pos` on,
// which becomes the current record. A read error gives an empty window; so
// does FLV_END_OF_DATA.
void RefillWindow(FlvReader *reader, uint64_t pos);

// Refills the window at `pos` for a walk that ran off its end there: the
// second time in a row and after, a walking window (FLV_WINDOW) reads twice
// as much as before, up to FLV_WIDE_WINDOW, growing the buffer when it can.
void ContinueWindow(FlvReader *reader, uint64_t pos);

// Copies `count` file bytes at `position`: from the window when it holds
// them all, else with one positioned read that leaves the window alone.
// Returns the bytes copied, fewer at the end of the file or on a read error.
uint32_t ReadFileAt(FlvReader *reader, uint64_t position, uint8_t *destination, uint32_t count);

// Gives the window a new capacity and refills it at the current record.
// 0 when the buffer cannot be had; the old window and capacity then stand.
int ResizeWindow(FlvReader *reader, uint32_t capacity);

// Steps past the current record without loading it: inside the window, or by
// a short refill just past it, even beyond the end of the file. 0 only when
// no record header is present.
int SkipRecord(FlvReader *reader);

// How many of the current record's `size` payload bytes the file holds:
// all of them unless the end of the file cuts the record short.
uint32_t PayloadBytesPresent(FlvReader *reader, uint32_t size);

// The walk's common steps, over a record the window holds: a record the
// window holds whole is stepped past in place, a record ending inside the
// file is whole. Each does what the call above does, which it falls back on.
inline int SkipRecordInWindow(FlvReader *reader, uint32_t size) {
    uint64_t length = (uint64_t)size + FLV_RECORD_OVERHEAD;
    if (reader->valid < reader->cursor + FLV_HEADER_PRESENT || reader->valid - reader->cursor < length)
        return SkipRecord(reader);
    reader->cursor += (uint32_t)length;
    reader->recordPos += length;
    return 1;
}

inline uint32_t PayloadBytesPresentInFile(FlvReader *reader, uint32_t size) {
    if (reader->recordPos + FLV_RECORD_OVERHEAD + size <= reader->fileSize)
        return size;
    return PayloadBytesPresent(reader, size);
}

// Copies `count` bytes of the current record's payload from `offset` on to
// `destination`, through the window when it holds them, else straight from
// the file (the window never grows for a record). Returns the bytes copied:
// fewer at the end of the file or on a read error. The reader does not move.
uint32_t ReadPayload(FlvReader *reader, uint32_t offset, void *destination, uint32_t count);

// The current record's timestamp in milliseconds; PeekRecord has made sure
// its header is in the window.
inline uint32_t CurrentTimestamp(const FlvReader *reader) { return RecordTimestamp(reader->window + reader->cursor); }

// What PayloadSource reaches beyond the window.
int FetchPayloadBytes(void *context, uint32_t offset, uint8_t *out, uint32_t count);

// The current record's payload of `size` bytes as framing reads it: what
// the window holds of it directly, the rest through ReadPayload.
inline PayloadSource CurrentPayload(FlvReader *reader, uint32_t size) {
    PayloadSource payload;
    uint32_t inWindow = reader->valid - reader->cursor - FLV_RECORD_OVERHEAD;
    payload.held = reader->window + reader->cursor + FLV_RECORD_OVERHEAD;
    payload.present = PayloadBytesPresentInFile(reader, size);
    payload.heldCount = inWindow < payload.present ? inWindow : payload.present;
    payload.size = size;
    payload.fetch = FetchPayloadBytes;
    payload.context = reader;
    return payload;
}

#endif
