// What each codec's audio records add to the audio byte stream, so that the
// stream as a whole is a file a decoder recognises on its own: MP3 as it is,
// AAC as ADTS, PCM and G.711 behind a WAV header, FLAC with its stream head,
// Opus in Ogg (RFC 7845), AC-3 and E-AC-3 as they are; Enhanced RTMP v2
// FourCC audio unwrapped, its default track only.
//
// All codec knowledge lives here, in one table, and everything is decided
// from a record's own first bytes and from the state the records before it
// left (FormState), never from anything later. The scan, the read, the seek
// and flvaudio all frame records with FrameAudioRecord, so a seek reaches any
// offset with the same answer as a read from the start.
#ifndef TIMB_FLV_FORMS_H
#define TIMB_FLV_FORMS_H

#include <stdint.h>

#include "flv/reader.h"

enum : uint32_t {
    WAV_HEADER_SIZE = 44,
    ADTS_HEADER_SIZE = 7,
    ADTS_FRAME_LIMIT = 8191, // the 13-bit frame length, header included
    FLAC_HEAD_SIZE = 8,      // "fLaC" and the STREAMINFO block header
    FLAC_STREAMINFO_SIZE = 34,
    OGG_PAGE_HEADER_SIZE = 27,
    OGG_LARGEST_PACKET = 254 * 255 + 254, // what one page's 255 lacing values hold
    OPUS_TAGS_PAGE_SIZE = OGG_PAGE_HEADER_SIZE + 1 + 24,
};

// How a codec's packet becomes stream bytes.
enum FormRule : uint8_t {
    RULE_NOTHING,     // adds nothing
    RULE_COPY,        // the data as it is
    RULE_AAC_CONFIG,  // an AudioSpecificConfig: the config in force from here on; adds nothing
    RULE_AAC_FRAME,   // a raw AAC frame: an ADTS header, then the frame
    RULE_FLAC_HEAD,   // the native FLAC stream head
    RULE_OPUS_HEAD,   // OpusHead: the Ogg identification and comment pages
    RULE_OPUS_PACKET, // one Opus packet: one Ogg page
    RULE_SPEEX,       // a Speex packet: its frames on one Ogg page, behind the header pages at the first
};

// One row of the codec table. Legacy codecs are found by the SoundFormat in
// the high nibble of the audio tag's first byte, enhanced ones by FourCC.
struct CodecEntry {
    const char *id;        // short, for JSON: "mp3", "aac", "pcm_le", "flac", ...
    const char *name;      // for people: "MP3", "Linear PCM, little endian", ...
    const char *extension; // a file of this codec's stream bytes: ".mp3", ".aac", ...
    FormRule sequenceStart; // packet type 0 (SequenceStart, or AAC's sequence header)
    FormRule codedFrames;   // packet type 1 (CodedFrames, AAC's raw frames), or every
                            // record of a codec without packet types
    uint8_t packetTypeByte; // legacy AAC: payload byte 1 is the packet type
    uint8_t wavFormatTag;   // PCM and G.711: the stream opens with a WAV header of this
                            // format tag when their record comes first; 0: never
    uint8_t sampleSizeMeans; // the tag's sample-size bit describes the samples
    uint32_t fixedRate;      // a rate the codec fixes (G.711, Speex, Nellymoser 8/16k);
                             // 0: the tag's rate bits, or the codec's own config
};

// The AAC config in force, as far as an ADTS header needs it.
struct AdtsFields {
    uint8_t usable; // 0: raw frames add nothing until a usable config
    uint8_t profile; // object type - 1
    uint8_t rateIndex;
    uint8_t channelConfig;
};

// An AudioSpecificConfig (ISO/IEC 14496-3) as far as it is read.
struct AacConfig {
    uint32_t objectType;     // as signalled: 5 (SBR) and 29 (PS) for HE-AAC
    uint32_t coreObjectType; // the AAC core under explicit SBR or PS, else objectType
    uint32_t rateIndex;      // of the core; an explicit rate is mapped to its index
    uint32_t rate;           // Hz, of the core
    uint32_t channelConfig;
    uint32_t complete;       // every field was there and the rate has a table entry
};

// The codec that began the one logical Ogg stream: the first OpusHead or the
// first Speex record with a frame; the other codec's records add nothing.
enum OggCodec : uint8_t { OGG_NONE, OGG_OPUS, OGG_SPEEX };

// What the records before a position leave in force for the records after it.
struct FormState {
    uint8_t firstAudioMet; // the first audio record with a payload has been met
    OggCodec oggCodec;
    AdtsFields aac;        // the AAC config in force
    uint64_t oggPages;     // audio pages paged so far
    uint64_t oggGranule;   // Opus: 48 kHz samples; Speex: 320 a frame
};

enum HeadKind : uint8_t { HEAD_NONE, HEAD_WAV, HEAD_ADTS, HEAD_FLAC, HEAD_OGG };

// What one audio record adds: a synthesised head, payload bytes copied as
// they are, and a synthesised tail, in that order.
struct RecordForm {
    const CodecEntry *codec; // null: no codec this table knows
    FormRule rule;           // the rule the record followed
    uint8_t whole;           // the file holds the record's whole payload
    HeadKind head;
    uint8_t tagByte;        // payload byte 0, for the WAV header
    uint8_t opusTagsTail;   // the comment page follows the copied bytes
    uint8_t oggHeaderType;
    uint32_t headLength;
    uint32_t copyOffset;    // in the payload
    uint32_t copyLength;
    uint32_t tailLength;
    AdtsFields adts;        // the config the ADTS header describes
    uint64_t oggGranule;
    uint32_t oggSequence;
    uint32_t undeliverable; // bytes the file holds that a record cut short cannot add
    AacConfig config;       // RULE_AAC_CONFIG: the config the record carries
    // RULE_SPEEX: the copied bytes are instead the page body made from the
    // packet's repackSource bytes at copyOffset; the head ends with the
    // page's speexLacing lacing values, after the header pages when
    // speexHeaderPages.
    uint32_t repackSource;
    uint32_t speexLacing;
    uint8_t speexHeaderPages;
};

// The state before the first record.
FormState InitialFormState(void);

// Frames the current audio record of `size` payload bytes (the reader stands
// at it): reads only the few payload bytes its framing needs, fills `form`
// and gives the state after it in `after`. Returns the record's contribution,
// the bytes it adds to the stream.
uint32_t FrameAudioRecord(FlvReader *reader, uint32_t size, const FormState *before, FormState *after,
                          RecordForm *form);

uint32_t RecordFormLength(const RecordForm *form);

// Writes the record's head: `copied` holds its copyLength copied bytes (the
// Ogg page's checksum covers them), `streamLength` is the whole stream's
// length (the WAV header states it). `head` holds headLength bytes.
void WriteRecordHead(const RecordForm *form, uint64_t streamLength, const uint8_t *copied, uint8_t *head);

// Writes the body of a record that is not copied (repackSource != 0) from
// its source bytes, and what of its head the body decides (lacing values).
// Comes before WriteRecordHead, whose checksum covers both.
void WriteRecordBody(const RecordForm *form, const uint8_t *source, uint8_t *body, uint8_t *head);

// Writes the record's tail, tailLength bytes.
void WriteRecordTail(const RecordForm *form, uint8_t *tail);

// The codec of a legacy SoundFormat (0-15); SoundFormat 9 is enhanced audio.
const CodecEntry *LegacyCodec(uint32_t soundFormat);

// The SoundFormat an audio tag's first byte states, and its codec when it is
// a legacy one: null for enhanced audio, which names its codec by FourCC.
uint32_t TagSoundFormat(uint8_t tagByte);
const CodecEntry *TagLegacyCodec(uint8_t tagByte);

// The stream's form as a file, from the form of the first record that adds
// to it: ".wav", ".aac", ".opus", ".flac", ".mp3", ... and its name.
const char *StreamExtension(const RecordForm *first);
const char *StreamFormName(const RecordForm *first);

// The sample rate, size and channels the audio tag's first byte states.
uint32_t TagRate(uint8_t tagByte);
uint32_t TagSampleBits(uint8_t tagByte);
uint32_t TagChannels(uint8_t tagByte);

// Reads an AudioSpecificConfig from `size` bytes.
AacConfig ParseAacConfig(const uint8_t *bytes, uint32_t size);

// "LC", "HE-AAC", "Main", ... or null for other object types.
const char *AacProfileName(uint32_t objectType);

// The channels a channel configuration (1-7) stands for; 0 for 0 (a program
// config element says) and the reserved ones.
uint32_t AacChannelCount(uint32_t channelConfig);

#endif
