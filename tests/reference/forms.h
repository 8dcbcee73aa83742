// What one audio record adds to the audio byte stream, codec by codec,
// written plainly from the forms each decoder recognises: the canonical WAV
// header, ADTS (ISO/IEC 14496-3), the enhanced audio tag (Enhanced RTMP v2),
// the native FLAC stream head, Ogg pages for Opus (RFC 7845, RFC 6716) and
// Speex (speex.h), and Flash ADPCM decoded to PCM (adpcm.h).
// Nothing here knows how the add-on does it; the tests hold the two side by
// side.
#ifndef TIMB_FLV_TESTS_REFERENCE_FORMS_H
#define TIMB_FLV_TESTS_REFERENCE_FORMS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace reference {

using Bytes = std::vector<uint8_t>;

const uint64_t wavHeaderSize = 44;
const uint32_t adtsHeaderSize = 7;
const uint32_t largestAdtsFrame = 8191;  // its 13-bit length field
const uint32_t largestOggPacket = 65024; // 255 lacing values, the last below 255
const uint32_t oggSerial = 0x464C5641;   // "FLVA"
const uint32_t flacStreamInfoSize = 34;

// The 44-byte header a stream whose first audio record with a payload is
// PCM, G.711 or ADPCM begins with. `soundByte` is that record's byte 0; `dataSize`
// what follows the header in the stream.
Bytes WavHeader(uint8_t soundByte, uint64_t dataSize);

// An AudioSpecificConfig as far as an ADTS header needs it.
struct AacConfig {
    bool usable = false;
    uint32_t objectType = 0;     // the core object type: 1 to 4 when usable
    uint32_t frequencyIndex = 0; // 0 to 12 when usable
    uint32_t channels = 0;       // the channel configuration: 1 to 7 when usable
};

AacConfig ParseAudioSpecificConfig(const Bytes &config);

// The 7-byte header before a raw frame of `frameSize` bytes.
Bytes AdtsHeader(const AacConfig &config, uint32_t frameSize);

// CRC-32, polynomial 0x04C11DB7, initial value 0, not reflected, no final
// xor, as Ogg pages carry it.
uint32_t OggCrc(const uint8_t *bytes, size_t count);

// One page holding `packet` whole (at most largestOggPacket bytes).
Bytes OggPage(uint8_t headerType, uint64_t granule, uint32_t sequence, const Bytes &packet,
              uint32_t serial = oggSerial);

// The bytes of a page before its packet: 27 + one lacing value per 255
// bytes of the packet and one more.
uint64_t OggPageHeaderSize(uint64_t packetSize);

// The comment header packet the stream carries: "OpusTags", vendor
// "timb_flv", no comments.
Bytes OpusTagsPacket();

// The 48 kHz samples an Opus packet holds, from its TOC byte (and byte 1 for
// a code-3 packet). 0 with `valid` false when the packet is empty or a
// code-3 packet lacks byte 1.
uint32_t OpusSamples(const uint8_t *packet, size_t size, bool *valid);

// "fLaC", the header of a last metadata block of type 0 (STREAMINFO) and
// length 34, then the 34 bytes given.
Bytes FlacHead(const uint8_t *streamInfo);

// An enhanced audio tag's framing: where the default track's data lies.
struct EnhancedPacket {
    bool found = false; // false: the tag adds nothing, whatever its codec
    uint32_t packetType = 0;
    uint32_t fourcc = 0; // big-endian, 'mp4a' is 0x6D703461
    uint64_t dataStart = 0;
    uint64_t dataEnd = 0; // past the last byte of the track's data
};

// `payload` holds the record's first `present` bytes of `size`.
EnhancedPacket ParseEnhanced(const uint8_t *payload, uint64_t present, uint64_t size);

constexpr uint32_t FourCC(const char (&name)[5]) {
    return (uint32_t)(uint8_t)name[0] << 24 | (uint32_t)(uint8_t)name[1] << 16 | (uint32_t)(uint8_t)name[2] << 8 |
           (uint32_t)(uint8_t)name[3];
}

enum class OggCodec { NONE, OPUS, SPEEX };

// What the stream has been told so far, carried from record to record.
struct CodecState {
    bool audioMet = false;    // an audio record with a non-empty payload was walked
    bool wavHeader = false;   // and it began the stream with a WAV header
    uint8_t wavSoundByte = 0; // that record's byte 0
    bool configSet = false;
    Bytes config; // the AudioSpecificConfig in force
    // One logical Ogg stream, begun by the first OpusHead or the first Speex
    // record with a frame; the other codec's records add nothing after that.
    OggCodec oggCodec = OggCodec::NONE;
    uint64_t oggPages = 0;   // audio pages paged after the two header pages
    uint64_t oggGranule = 0; // Opus: 48 kHz samples; Speex: 320 per frame
};

// A stretch of the stream made here rather than copied from the file.
struct Made {
    uint64_t offset; // in the stream
    uint64_t length;
    std::string what; // "WAV header", "ADTS header", "FLAC head", "Ogg page header", "OpusTags page"
};

struct Contribution {
    Bytes bytes;
    std::vector<Made> made; // offsets relative to the contribution's start
    // Codec data present in a record cut short that the stream cannot carry:
    // a raw AAC frame, an Opus packet, a FLAC head without "fLaC".
    uint64_t undelivered = 0;
};

// An audio record's contribution. `payload` holds its first `present`
// bytes of `size` (fewer only when the file cuts the record short). The WAV
// header, when this record begins the stream with one, is 44 zero bytes
// here: its sizes are known only once the whole stream is.
Contribution AudioContribution(CodecState &state, const uint8_t *payload, uint64_t present, uint64_t size);

} // namespace reference

#endif
