#include "plugin/stream.h"

#include <string.h>

#include "flv/scan.h"
#include "flv/walk.h"

// The record of every closed stream stays until the library unloads.
static_assert(sizeof(FlvStream) <= 80, "a closed stream's record must stay small");

namespace {

const uint32_t initialPayloadBuffer = 128;

FlvStream *closedStreams; // guarded by the platform lock

bool IsClosed(const FlvStream *stream) { return stream->reader == NULL; }

// Copies `count` bytes of the loaded contribution from where delivery
// stands: the payload buffer, then a body in the window when there is one.
void Deliver(FlvStream *stream, uint8_t *to, uint32_t count) {
    uint32_t inPayload = stream->bodyAt == BODY_IN_PAYLOAD ? stream->held : stream->headHeld;
    if (stream->consumed < inPayload) {
        uint32_t part = count < inPayload - stream->consumed ? count : inPayload - stream->consumed;
        memcpy(to, stream->payload + stream->consumed, part);
        stream->consumed += part;
        to += part;
        count -= part;
    }
    if (count == 0)
        return;
    const uint8_t *body = stream->reader->window + stream->bodyAt;
    memcpy(to, body + (stream->consumed - stream->headHeld), count);
    stream->consumed += count;
}

// The payload buffer grows to the largest contribution made in it, and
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

bool RecordInWindow(const FlvReader *reader, const WalkRecord *record) {
    return (uint64_t)reader->cursor + FLV_RECORD_OVERHEAD + record->size <= reader->valid;
}

// A body copied as it is, of a record the window holds whole, is delivered
// from the window, behind a head made in the payload buffer: stepping past
// the record leaves the window in place until the next record is looked at.
bool BodyCanStayInWindow(const FlvReader *reader, const WalkRecord *record) {
    return BodyIsSource(&record->form) && record->form.tailLength == 0 && RecordInWindow(reader, record);
}

bool LoadWithBodyInWindow(FlvStream *stream, const WalkRecord *record) {
    const RecordForm *form = &record->form;
    const FlvReader *reader = stream->reader;
    if (!MakePayloadRoom(stream, form->headLength))
        return false;
    stream->bodyAt = reader->cursor + FLV_RECORD_OVERHEAD + form->sourceOffset;
    stream->headHeld = form->headLength;
    MakeHead(form, stream->audioLength, reader->window + stream->bodyAt, stream->payload);
    return true;
}

// Makes the whole contribution of the record the reader stands at in the
// payload buffer from its source bytes: where the window holds them (a body
// the form makes of them), else read into the buffer first.
bool LoadIntoPayload(FlvStream *stream, const WalkRecord *record) {
    const RecordForm *form = &record->form;
    const FlvReader *reader = stream->reader;
    bool sourceInWindow = !BodyIsSource(form) && RecordInWindow(reader, record);
    if (!MakePayloadRoom(stream, ContributionRoom(form, !sourceInWindow)))
        return false;
    const uint8_t *source = reader->window + reader->cursor + FLV_RECORD_OVERHEAD + form->sourceOffset;
    if (!sourceInWindow) {
        uint8_t *placed = stream->payload + SourcePlacement(form);
        if (ReadPayload(stream->reader, form->sourceOffset, placed, form->sourceLength) != form->sourceLength)
            return false;
        source = placed;
    }
    MakeContribution(form, stream->audioLength, source, stream->payload);
    stream->bodyAt = BODY_IN_PAYLOAD;
    stream->headHeld = 0;
    return true;
}

// Loads the contribution of the audio record the reader stands at, framed in
// `record` against the stream's state. A whole record is stepped past; one
// the end of the file cuts short is kept, with the state before it, so that
// what a growing file adds to it is delivered later. A record that cannot be
// loaded leaves the stream where it was, so a later read tries it again.
bool LoadContribution(FlvStream *stream, const WalkRecord *record) {
    bool loaded = BodyCanStayInWindow(stream->reader, record) ? LoadWithBodyInWindow(stream, record)
                                                              : LoadIntoPayload(stream, record);
    if (!loaded)
        return false;
    stream->held = record->contribution;
    stream->consumed = 0;
    stream->cutDelivered = record->form.whole ? 0 : record->contribution;
    if (record->form.whole) {
        stream->state = record->after;
        SkipRecord(stream->reader);
    }
    return true;
}

// Walks from where the reader stands to the record that adds bytes not yet
// delivered and loads it. Of a record cut short and since grown, only what
// it adds now is delivered. `memo` is what the read's records before left.
bool LoadNextContribution(FlvStream *stream, FramingMemo *memo) {
    uint64_t startedAt = stream->reader->recordPos;
    WalkPosition at = {0, stream->state, memo};
    WalkRecord record;
    bool found = WalkToStreamByte(stream->reader, &at, stream->cutDelivered, &record, NULL);
    stream->state = at.state;
    uint32_t alreadyDelivered = found && record.position == startedAt ? stream->cutDelivered : 0;
    if (stream->reader->recordPos != startedAt)
        stream->cutDelivered = 0;
    if (!found || !LoadContribution(stream, &record))
        return false;
    stream->consumed = alreadyDelivered;
    return true;
}

uint32_t AnswerWithZeros(void *buffer, uint32_t length) {
    if (length != 0)
        memset(buffer, 0, length);
    return length;
}

void EmptyPayload(FlvStream *stream) {
    stream->held = 0;
    stream->consumed = 0;
    stream->cutDelivered = 0;
}

// A seek that cannot reach its offset must not leave the stream anywhere a
// read would take for the offset: it leaves it at the end of the data, where
// reads find nothing until the next seek, and reports the failure.
Bool32 SeekFailed(FlvStream *stream) {
    EmptyPayload(stream);
    RefillWindow(stream->reader, FLV_END_OF_DATA);
    return 0;
}

void ReleaseStreamObjects(FlvStream *stream) {
    CloseFlvReader(stream->reader);
    stream->reader = NULL;
    FreeIndex(stream->index);
    stream->index = NULL;
    OsFree(stream->payload);
    stream->payload = NULL;
    stream->payloadSize = 0;
    EmptyPayload(stream);
}

} // namespace

uint32_t TIMBAPI FlvFileRead(void *buffer, uint32_t length, void *user) {
    FlvStream *stream = (FlvStream *)user;
    if (IsClosed(stream))
        return AnswerWithZeros(buffer, length);
    uint8_t *out = (uint8_t *)buffer;
    uint32_t delivered = 0;
    FramingMemo memo = {};
    while (delivered < length) {
        uint32_t available = stream->held - stream->consumed;
        uint32_t part = length - delivered < available ? length - delivered : available;
        Deliver(stream, out + delivered, part);
        delivered += part;
        if (delivered == length)
            break;
        stream->held = 0;
        stream->consumed = 0;
        if (!LoadNextContribution(stream, &memo))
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
    IndexSlot start = IndexStartingPoint(stream->index, offset);
    RefillWindow(stream->reader, start.position);
    FramingMemo memo = {};
    WalkPosition at = {start.count, start.state, &memo};
    WalkRecord record;
    // Below the length the offset's record is there unless a read failed
    // (or the file shrank since the scan).
    if (!WalkToStreamByte(stream->reader, &at, offset, &record, NULL))
        return SeekFailed(stream);
    EmptyPayload(stream);
    stream->state = at.state;
    // At the record's first byte the next read loads it, as any read would.
    if (offset == at.count)
        return 1;
    if (!LoadContribution(stream, &record))
        return SeekFailed(stream);
    stream->consumed = (uint32_t)(offset - at.count);
    return 1;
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
    OsLock();
    stream->nextClosed = closedStreams;
    closedStreams = stream;
    OsUnlock();
}

int OpenStreamOver(FlvStream *stream, const char16_t *path) {
    stream->reader = OpenFlvReader(path);
    if (stream->reader == NULL)
        return 0;
    // payloadSize stays 0: the first contribution made here sizes the buffer.
    stream->payload = (uint8_t *)OsAlloc(initialPayloadBuffer, 0);
    if (stream->payload == NULL)
        return 0;
    stream->index = CreateIndex(stream->reader->fileSize);
    stream->audioLength = ScanAudio(stream->reader, stream->index, NULL);
    stream->state = InitialFormState();
    return 1;
}

void DiscardStream(FlvStream *stream) {
    ReleaseStreamObjects(stream);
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
