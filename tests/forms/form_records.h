// Audio record payloads of every form, built in code: legacy MP3, AAC, PCM,
// G.711 and Flash ADPCM, and enhanced audio (Enhanced RTMP v2) with plain FourCC tags,
// ModEx wrappers and multitrack bodies. Shared by the stream tests and the
// fuzz seed corpus.
#ifndef TIMB_FLV_TESTS_FORMS_FORM_RECORDS_H
#define TIMB_FLV_TESTS_FORMS_FORM_RECORDS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/flv_builder.h"

namespace forms {

using fixture::Bytes;
using fixture::Tag;

// Legacy audio: byte 0, then `size` pattern bytes (none of them 0 at the
// start, so a frame is told from zero fill).
Tag Legacy(uint8_t soundByte, size_t size, uint32_t seed);
Tag AacConfig(const Bytes &audioSpecificConfig);
Tag AacFrame(size_t size, uint32_t seed);

Tag Video(size_t size, uint32_t seed);

// Flash ADPCM: byte 0, then `size` pattern bytes whose first two bits give
// the code size `codeBits` (2 to 5). Any bits are valid codes.
Tag Adpcm(uint8_t soundByte, uint32_t codeBits, size_t size, uint32_t seed);

// Enhanced audio: byte 0 (9 and the packet type), the FourCC, the body.
Bytes Enhanced(uint8_t packetType, const char *fourcc, const Bytes &body);
// The same packet behind a ModEx of `modifier` bytes (a 16-bit size when
// there are 256 or more).
Bytes ModExWrapped(const Bytes &modifier, uint8_t packetType, const char *fourcc, const Bytes &body);

struct Track {
    uint8_t id;
    const char *fourcc; // for multitrack type 2 only
    Bytes data;
};
// A multitrack tag of `type` (0 one track, 1 many, 2 many codecs).
Bytes Multitrack(uint8_t type, uint8_t packetType, const char *fourcc, const std::vector<Track> &tracks);

Tag Audio(const Bytes &payload);

// Codec data: AudioSpecificConfigs, a FLAC STREAMINFO and native head, an
// OpusHead, an Opus packet with the TOC byte given.
extern const Bytes aacLcStereo44100;
extern const Bytes aacLcMono22050;
extern const Bytes heAacExplicitSbr;
Bytes FlacStreamInfo();
Bytes FlacNativeHead();
Bytes OpusHead();
Bytes OpusPacket(uint8_t toc, size_t size, uint32_t seed);

} // namespace forms

#endif
