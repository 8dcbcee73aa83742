// What framing decides about one audio record, and what the records before
// a position leave in force for the records after it. Everything is decided
// from a record's own first bytes and from that state, never from anything
// later, so a seek that starts from a saved state reaches any offset with
// the same answer as a read from the start.
#ifndef TIMB_FLV_RECORD_FORM_H
#define TIMB_FLV_RECORD_FORM_H

#include <stdint.h>

#include "flv/container.h"
#include "flv/form_adts.h"
#include "flv/form_ogg.h"
#include "flv/form_speex.h"

struct CodecEntry;

// What the records before a position leave in force. Small: every index
// slot keeps one.
struct FormState {
    uint64_t oggGranule;       // of the last audio page paged
    uint32_t oggPages;         // audio pages paged so far; the page sequence wraps with it
    AdtsFields aac;            // the AAC config in force
    uint8_t firstAudioMet : 1; // an audio record with a payload has been met
    uint8_t oggCodec : 2;      // which codec began the Ogg stream (OggCodec)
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
    RULE_ADPCM,       // Flash ADPCM: its whole samples decoded to 16-bit PCM
    RULE_SPEEX,       // a Speex packet: its frames on one Ogg page, behind the header pages at the first
    RULE_COUNT,
};

// An Ogg page a record makes.
struct OggRecordPage {
    OggPageFields fields;
    uint32_t lacingCount;
    uint8_t speexHeaderPages; // RULE_SPEEX: the header and comment pages come first
    SpeexPage speex;          // RULE_SPEEX: its frames, as the walk found them
};

// What one audio record adds: a head made here, a body made from the payload
// bytes [sourceOffset, sourceOffset + sourceLength) (copied as they are,
// unless the body is made from them), and a tail, in that order.
struct RecordForm {
    const CodecEntry *codec; // null: no codec the table knows
    FormRule rule;           // the rule the record followed
    uint8_t whole;           // the file holds the record's whole payload
    uint8_t tagByte;         // payload byte 0
    uint8_t wavHeader;       // the stream's WAV header comes first
    uint8_t bodyMade;        // the rule makes the body from the source, not a copy
    uint32_t headLength;     // the WAV header, then the rule's own head
    uint32_t sourceOffset;
    uint32_t sourceLength;
    uint32_t bodyLength;
    uint32_t tailLength;
    uint32_t undeliverable; // bytes the file holds that a record cut short cannot add
    union {
        AdtsFields adts;    // RULE_AAC_FRAME: what its header says
        AacConfig config;   // RULE_AAC_CONFIG: the config the record carries
        OggRecordPage page; // the Ogg rules: the page the record makes
    };
};

// What framing keeps from one record for the next of a walk, so that a
// record like the one before is framed with less work. A hint only: every
// record's form is the same with it or without it.
struct FramingMemo {
    SpeexRun speex;
};

// The default track's packet data in a record's payload, as much of it as
// the file holds.
struct PacketData {
    const PayloadSource *payload;
    uint32_t start;
    uint32_t end;
    uint32_t presentEnd; // end, or less when the file cuts the record short
    FramingMemo *memo;   // may be null
};

inline bool DataWhole(const PacketData *data) { return data->presentEnd == data->end; }
inline uint32_t DataSize(const PacketData *data) { return data->end - data->start; }
inline uint32_t DataPresent(const PacketData *data) {
    return data->presentEnd > data->start ? data->presentEnd - data->start : 0;
}

inline uint32_t ContributionLength(const RecordForm *form) {
    return form->headLength + form->bodyLength + form->tailLength;
}

#endif
