// The audio byte stream as TIMB sees it: each audio record's contribution in
// file order, in the form its codec takes on its own, delivered through four
// user-file procedures. The stream's position is the record the reader
// stands at, the state the records before it left in force, and the loaded
// record's contribution with what of it is delivered (held, consumed).
#ifndef TIMB_FLV_PLUGIN_STREAM_H
#define TIMB_FLV_PLUGIN_STREAM_H

#include <stdint.h>

#include "flv/index.h"
#include "flv/reader.h"
#include "host/timb_host.h"

enum : uint32_t { BODY_IN_PAYLOAD = 0xFFFFFFFF };

// Small, because a closed stream's record stays until the library unloads.
struct FlvStream {
    HostStream stream;    // the TIMB stream over this record; read by nobody here
    HostFile source;      // owned once creation succeeded; 0 after close
    FlvReader *reader;    // owned; null means the stream is closed
    uint64_t audioLength; // length of the audio byte stream
    uint8_t *payload;     // owned: the loaded contribution, or its head when
                          // its body is delivered from the reader's window
    uint32_t held;        // bytes of the loaded contribution; 0: none loaded
    uint32_t payloadSize; // what payload holds at least
    uint32_t consumed;    // of held, the bytes delivered
    uint32_t headHeld;    // of held, the head in `payload` before a body in the window
    uint32_t bodyAt;      // where that body lies in the reader's window;
                          // BODY_IN_PAYLOAD: the whole contribution is in `payload`
    // The reader stands at a record the end of the file cuts short, of which
    // this much was delivered: a file that grows delivers the rest later.
    uint32_t cutDelivered;
    FormState state; // in force at the record the reader stands at
    union {
        FlvIndex *index;       // open: the stream's own position index (may be null)
        FlvStream *nextClosed; // closed: the next closed record, kept until FreeClosedStreams
    };
};

// Delivers up to `length` bytes of the audio byte stream from where the
// stream stands. Returns the count delivered; when nothing can be delivered
// (closed stream, end of the data) it zero-fills the whole buffer and returns
// `length`, so a non-empty request is never answered with 0. A partial answer
// leaves the rest of the buffer as it was.
uint32_t TIMBAPI FlvFileRead(void *buffer, uint32_t length, void *user);

// audioLength, or 0 on a closed stream.
uint64_t TIMBAPI FlvFileLength(void *user);

// Moves to `offset` in the audio byte stream, walking from the stream's
// nearest indexed boundary. FALSE for a closed stream and for an offset not
// below the length, which change nothing. FALSE too when the offset cannot
// be reached (a read fails, memory runs out, the file has shrunk since the
// scan): the stream is then at the end of the data until the next seek, so
// no read delivers bytes from before the offset.
Bool32 TIMBAPI FlvFileSeek(uint64_t offset, void *user);

// Closes the host file (when the stream owns one), releases the reader, the
// index and the payload buffer. The record stays answerable as a closed
// stream until FreeClosedStreams.
void TIMBAPI FlvFileClose(void *user);

// Opens the stream's reader on `path` and scans the file: its length and
// its index. 0 when the file is no FLV file or memory runs out; `stream`
// then holds nothing to release but what DiscardStream frees.
int OpenStreamOver(FlvStream *stream, const char16_t *path);

// Frees what a stream that never reached TIMB holds, and its record. The
// add-on keeps no reference to it afterwards.
void DiscardStream(FlvStream *stream);

// Frees every closed record; for library detach, when TIMB can no longer call.
void FreeClosedStreams(void);

extern const FileProcTable flvFileProcs;

#endif
