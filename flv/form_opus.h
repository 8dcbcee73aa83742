// Opus in Ogg (RFC 7845): the identification header the FLV carries, the
// comment header made here, and the 48 kHz samples a packet holds (RFC 6716)
// for the granule positions.
#ifndef TIMB_FLV_FORM_OPUS_H
#define TIMB_FLV_FORM_OPUS_H

#include <stdint.h>

enum : uint32_t {
    OPUS_HEAD_SMALLEST = 19,
    OPUS_HEAD_MAGIC_SIZE = 8,
    OPUS_HEAD_CHANNELS_AT = 9,
    OPUS_TAGS_SIZE = 24,
};

// Whether `bytes` (OPUS_HEAD_MAGIC_SIZE of them) begin an OpusHead.
int IsOpusHeadMagic(const uint8_t *bytes);

// The 48 kHz samples of a packet from its TOC byte and, for a code-3
// packet, the frame count byte after it.
uint32_t OpusPacketSamples(uint8_t toc, uint8_t frameCountByte);

inline bool OpusPacketNeedsFrameCount(uint8_t toc) { return (toc & 3) == 3; }

// The comment header: "OpusTags", vendor "timb_flv", no comments.
extern const uint8_t opusTags[OPUS_TAGS_SIZE];

#endif
