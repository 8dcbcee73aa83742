// Framing an audio record: what its first bytes and the state before it say
// it adds to the stream, and making those bytes. The one step between the
// walk, which finds records, and the codec table, which knows codecs.
#ifndef TIMB_FLV_FRAMING_H
#define TIMB_FLV_FRAMING_H

#include <stdint.h>

#include "flv/codecs.h"
#include "flv/form_wav.h"
#include "flv/reader.h"

// The state before the first record.
FormState InitialFormState(void);

// Frames the audio record of `size` payload bytes the reader stands at:
// reads only the payload bytes its framing needs, fills `form` and gives the
// state after it in `after`. Returns the record's contribution, the bytes it
// adds to the stream. `memo` (may be null) is what the record framed before
// left, and takes what this one leaves.
uint32_t FrameAudioRecord(FlvReader *reader, uint32_t size, const FormState *before, FormState *after, RecordForm *form,
                          FramingMemo *memo);

// The body is the payload's source bytes as they are: it can be delivered
// from wherever they lie.
bool BodyIsSource(const RecordForm *form);

// Room a buffer needs to make the contribution in, and where in it the
// source bytes must be put first when they are read into it: behind the
// head when they are copied, behind the whole contribution when the rule
// transforms them (`sourceInBuffer` 0: the source lies elsewhere).
uint32_t ContributionRoom(const RecordForm *form, bool sourceInBuffer);
uint32_t SourcePlacement(const RecordForm *form);

// Makes the contribution in `out` from the source bytes at `source` (where
// the window holds them, or put at SourcePlacement): the body, then the head
// (an Ogg page's checksum covers the body) and the tail. `streamLength` is
// the whole stream's, which a WAV header states.
void MakeContribution(const RecordForm *form, uint64_t streamLength, const uint8_t *source, uint8_t *out);

// Makes only the head, for a body that stays where it lies (`body`, which an
// Ogg page's checksum covers): headLength bytes into `out`.
void MakeHead(const RecordForm *form, uint64_t streamLength, const uint8_t *body, uint8_t *out);

// The WAV header's format for a record that opens the stream with one.
WavFormat WavFormatOf(const RecordForm *form);

#endif
