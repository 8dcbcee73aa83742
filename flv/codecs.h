// The codec table: for each codec an FLV audio tag can name, by legacy
// SoundFormat or by Enhanced RTMP v2 FourCC, the rule its packets follow to
// become stream bytes, and the facts about it that a stream's head or a
// person needs. The rules themselves are here too, each a few steps that
// call on the stand-alone form it makes (form_*.h); the scan, the read, the
// seek and flvaudio all reach codec knowledge through this table.
#ifndef TIMB_FLV_CODECS_H
#define TIMB_FLV_CODECS_H

#include <stdint.h>

#include "flv/record_form.h"

struct CodecEntry {
    const char *id;          // short, for JSON: "mp3", "aac", "pcm_le", "flac", ...
    const char *name;        // for people: "MP3", "Linear PCM, little endian", ...
    const char *extension;   // a file of this codec's stream bytes: ".mp3", ".aac", ...
    FormRule sequenceStart;  // packet type 0 (SequenceStart, or AAC's sequence header)
    FormRule codedFrames;    // packet type 1 (CodedFrames, AAC's raw frames), or every
                             // record of a codec without packet types
    uint8_t wavFormatTag;    // the stream opens with a WAV header of this format tag
                             // when this codec's record comes first; 0: never
    uint8_t wavBits;         // the header's bits per sample; 0: the tag's sample size
    uint8_t sampleSizeMeans; // the tag's sample-size bit describes the samples
    uint32_t fixedRate;      // a rate the codec fixes (G.711, Speex, Nellymoser 8/16k);
                             // 0: the tag's rate bits, or the codec's own config
};

// Indexed by SoundFormat; SoundFormat 9 is enhanced audio, whose row only
// names it.
extern const CodecEntry legacyCodecs[16];

// The codec of a legacy SoundFormat (0-15).
inline const CodecEntry *LegacyCodec(uint32_t soundFormat) { return &legacyCodecs[soundFormat & 15]; }

// The codec a tag's first byte names: null for enhanced audio, which names
// its codec by FourCC.
const CodecEntry *TagLegacyCodec(uint8_t tagByte);

// The codec an enhanced packet's FourCC names; null for one the table does
// not know.
const CodecEntry *EnhancedCodec(uint32_t fourcc);

// The rule a codec's packet of this type follows.
inline FormRule RuleForPacket(const CodecEntry *codec, uint32_t packetType) {
    if (packetType == PACKET_SEQUENCE_START)
        return codec->sequenceStart;
    if (packetType == PACKET_CODED_FRAMES)
        return codec->codedFrames;
    return RULE_NOTHING;
}

// Decides what the packet's data adds under `rule`, given the state in force
// (which the rule may change): fills the form's source, body, head and tail,
// and says whether the body is made from the source or is a copy of it.
void ApplyRule(FormRule rule, const PacketData *data, FormState *state, RecordForm *form);

// Writes what the rule makes around the body: its own head (`head` holds
// the form's headLength less the WAV header) and its tail. `body` holds the
// body already, for heads that carry its checksum.
void WriteRuleHead(const RecordForm *form, const uint8_t *body, uint8_t *head);
void WriteRuleTail(const RecordForm *form, uint8_t *tail);
void WriteRuleBody(const RecordForm *form, const uint8_t *source, uint8_t *body);

#endif
