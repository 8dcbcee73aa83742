#include "flv/stream.h"

#include <string.h>

#include "flv/scan.h"

namespace {

FlvStream *closedStreams; // guarded by the platform lock

bool IsClosed(const FlvStream *stream) { return stream->reader == NULL; }

void Deliver(FlvStream *stream, uint8_t *to, uint32_t count) {
    if (count == 0)
        return;
    memcpy(to, stream->payload + stream->consumed, count);
    stream->consumed += count;
}

// The payload buffer grows to the largest audio record's contribution and
// payloadSize only with it, so it never promises more room than it has.
bool MakePayloadRoom(FlvStream *stream, uint32_t size) {
    if (size <= stream->payloadSize)
        return true;
    uint8_t *payload = (uint8_t *)OsRealloc(stream->payload, size);
    if (payload == NULL)
        return false;
    stream->payload = payload;
    stream->payloadSize = size;
    return true;
}

// Loads the framed record the reader stands at into the payload buffer: its
// copied bytes (or the body made from its packet, read in behind them)
// behind room for its head, then the head (an Ogg page's checksum covers the
// copied bytes) and the tail. A whole record is stepped
// past; one the end of the file cuts short is kept, with the state before
// it, so that what a growing file adds to it is delivered later. A record
// that cannot be loaded leaves the stream where it was, so a later read
// tries it again.
bool LoadFramedRecord(FlvStream *stream, const RecordForm *form, const FormState *after) {
    uint32_t length = RecordFormLength(form);
    uint32_t source = form->repackSource;
    if (!MakePayloadRoom(stream, length + source))
        return false;
    uint8_t *copied = stream->payload + form->headLength;
    if (source != 0) {
        uint8_t *packet = stream->payload + length;
        if (ReadPayload(stream->reader, form->copyOffset, packet, source) != source)
            return false;
        WriteRecordBody(form, packet, copied, stream->payload);
    } else if (ReadPayload(stream->reader, form->copyOffset, copied, form->copyLength) != form->copyLength) {
        return false;
    }
    WriteRecordHead(form, stream->audioLength, copied, stream->payload);
    WriteRecordTail(form, copied + form->copyLength);
    stream->held = length;
    stream->consumed = 0;
    stream->cutDelivered = form->whole ? 0 : length;
    if (form->whole) {
        stream->state = *after;
        SkipRecord(stream->reader);
    }
    return true;
}

// Frames the records from where the reader stands until one adds bytes not
// yet delivered and loads it. Other records are stepped over without loading
// their payloads; a record cut short by the end of the file is where the
// data ends until the file grows.
bool LoadNextContribution(FlvStream *stream) {
    FlvReader *reader = stream->reader;
    uint32_t type = 0, size = 0;
    while (PeekRecord(reader, &type, &size)) {
        if (type == FLV_AUDIO_TAG) {
            FormState after;
            RecordForm form;
            uint32_t length = FrameAudioRecord(reader, size, &stream->state, &after, &form);
            // Of a record cut short and since grown, only what it adds now.
            uint32_t delivered = stream->cutDelivered;
            if (length > delivered) {
                if (!LoadFramedRecord(stream, &form, &after))
                    return false;
                stream->consumed = delivered;
                return true;
            }
            if (!form.whole)
                return false;
            stream->state = after;
            stream->cutDelivered = 0;
        }
        SkipRecord(reader);
    }
    return false;
}

uint32_t AnswerWithZeros(void *buffer, uint32_t length) {
    if (length != 0)
        memset(buffer, 0, length);
    return length;
}

// Where a seek's walk stands: the record it looks at, with the stream bytes
// and the state before it.
struct SeekWalk {
    uint64_t count;
    FormState state;
    RecordForm form;
    FormState after;
};

// Steps the reader from `start` to the audio record whose contribution holds
// `offset`. False when the records run out first.
bool WalkToOffset(FlvReader *reader, IndexSlot start, uint64_t offset, SeekWalk *walk) {
    RefillWindow(reader, start.position);
    walk->count = start.count;
    walk->state = start.state;
    uint32_t type = 0, size = 0;
    while (PeekRecord(reader, &type, &size)) {
        if (type == FLV_AUDIO_TAG) {
            uint32_t length = FrameAudioRecord(reader, size, &walk->state, &walk->after, &walk->form);
            if (walk->count + length > offset)
                return true;
            walk->count += length;
            walk->state = walk->after;
        }
        SkipRecord(reader);
    }
    return false;
}

// A seek that cannot reach its offset must not leave the stream anywhere a
// read would take for the offset: it leaves it at the end of the data, where
// reads find nothing until the next seek, and reports the failure.
Bool32 SeekFailed(FlvStream *stream) {
    stream->held = 0;
    stream->consumed = 0;
    stream->cutDelivered = 0;
    RefillWindow(stream->reader, FLV_END_OF_DATA);
    return 0;
}

} // namespace

uint32_t TIMBAPI FlvFileRead(void *buffer, uint32_t length, void *user) {
    FlvStream *stream = (FlvStream *)user;
    if (IsClosed(stream))
        return AnswerWithZeros(buffer, length);
    uint8_t *out = (uint8_t *)buffer;
    uint32_t delivered = 0;
    while (delivered < length) {
        uint32_t available = stream->held - stream->consumed;
        uint32_t part = length - delivered < available ? length - delivered : available;
        Deliver(stream, out + delivered, part);
        delivered += part;
        if (delivered == length)
            break;
        stream->held = 0;
        stream->consumed = 0;
        if (!LoadNextContribution(stream))
            break;
    }
    return delivered != 0 ? delivered : AnswerWithZeros(buffer, length);
}

uint64_t TIMBAPI FlvFileLength(void *user) {
    const FlvStream *stream = (const FlvStream *)user;
    return IsClosed(stream) ? 0 : stream->audioLength;
}

Bool32 TIMBAPI FlvFileSeek(uint64_t offset, void *user) {
    FlvStream *stream = (FlvStream *)user;
    if (IsClosed(stream) || offset >= stream->audioLength)
        return 0;
    SeekWalk walk;
    // Below the length the offset's record is there unless a read failed
    // (or the file shrank since the scan).
    if (!WalkToOffset(stream->reader, SeekStartingPoint(stream->reader, offset), offset, &walk))
        return SeekFailed(stream);
    stream->held = 0;
    stream->consumed = 0;
    stream->cutDelivered = 0;
    stream->state = walk.state;
    // At the record's first byte the next read loads it, as any read would.
    if (offset == walk.count)
        return 1;
    if (!LoadFramedRecord(stream, &walk.form, &walk.after))
        return SeekFailed(stream);
    stream->consumed = (uint32_t)(offset - walk.count);
    return 1;
}

void ReleaseStreamObjects(FlvStream *stream) {
    FlvReader *reader = stream->reader;
    OsCloseFile(reader->file);
    OsFree(reader->window);
    OsFree(reader);
    stream->reader = NULL;
}

void TIMBAPI FlvFileClose(void *user) {
    FlvStream *stream = (FlvStream *)user;
    // A second close would close the host file twice and free the reader again.
    if (IsClosed(stream))
        return;
    if (stream->source != 0)
        HostProc<CloseSourceProc>(HOST_CLOSE_SOURCE)(stream->source);
    stream->source = 0;
    ReleaseStreamObjects(stream);
    OsFree(stream->payload);
    stream->payload = NULL;
    stream->payloadSize = 0;
    stream->held = 0;
    stream->consumed = 0;
    OsLock();
    stream->nextClosed = closedStreams;
    closedStreams = stream;
    OsUnlock();
}

void DiscardStream(FlvStream *stream) {
    OsFree(stream->payload);
    OsFree(stream);
}

void FreeClosedStreams(void) {
    OsLock();
    FlvStream *stream = closedStreams;
    closedStreams = NULL;
    OsUnlock();
    while (stream != NULL) {
        FlvStream *next = stream->nextClosed;
        OsFree(stream);
        stream = next;
    }
}

const FileProcTable flvFileProcs = {FlvFileClose, FlvFileLength, FlvFileRead, FlvFileSeek};
