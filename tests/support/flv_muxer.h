// A small muxer for the tests: it takes elementary audio streams apart
// (ADTS AAC, MP3, AC-3, E-AC-3, native FLAC, Ogg Opus) and builds the audio
// tag payloads of Enhanced RTMP v2 and of legacy FLV from them, so that FLV
// files like the ones current muxers write can be made from what ffmpeg
// encodes. It also writes the Ogg pages an Opus stream is carried in.
// Written apart from the add-on: nothing here comes from its code.
#ifndef TIMB_FLV_TESTS_FLV_MUXER_H
#define TIMB_FLV_TESTS_FLV_MUXER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/flv_builder.h"

namespace mux {

using Bytes = fixture::Bytes;

// ---------------------------------------------------------------------------
// Elementary streams. Each Split* returns 0 when the input is not a clean
// stream of that kind (a byte that is no frame start, a frame cut short).

// One ADTS frame: the fields of its fixed header and the raw frame after it.
struct AdtsFrame {
    Bytes header; // the 7 bytes as they were
    uint8_t objectType;    // profile + 1
    uint8_t samplingIndex;
    uint8_t channels;      // channel configuration
    Bytes raw;
};

// Frames with a CRC or more than one raw data block are refused: a raw FLV
// AAC frame holds exactly one block and no CRC.
int SplitAdts(const Bytes &adts, std::vector<AdtsFrame> *frames);

// The two-byte AudioSpecificConfig of ISO/IEC 14496-3 for an AAC stream.
Bytes AudioSpecificConfig(uint8_t objectType, uint8_t samplingIndex, uint8_t channels);

// The 7-byte ADTS header of a frame of `frameBytes` (header included) as
// ffmpeg's ADTS muxer writes it: MPEG-4, no CRC, buffer fullness 0x7FF, one
// raw data block, the other bits 0.
Bytes AdtsHeader(uint8_t objectType, uint8_t samplingIndex, uint8_t channels, size_t frameBytes);

// Writes fields of a bit string, most significant bit first, for configs
// made by hand.
struct BitWriter {
    Bytes bytes;
    size_t bits = 0;
    void Put(uint32_t value, int count);
};

// MPEG audio layer III frames (MPEG-1, 2 and 2.5).
int SplitMp3(const Bytes &mp3, std::vector<Bytes> *frames);

// AC-3 or E-AC-3 sync frames.
int SplitAc3(const Bytes &ac3, std::vector<Bytes> *frames);

// The samples one AC-3 or E-AC-3 sync frame holds, per channel.
uint32_t Ac3FrameSamples(const Bytes &frame);

// A native FLAC stream: `head` is `fLaC` and every metadata block,
// `streamInfo` the STREAMINFO block's 34-byte body, `frames` the rest.
struct FlacStream {
    Bytes head;
    Bytes streamInfo;
    Bytes frames;
};
int SplitFlac(const Bytes &flac, FlacStream *stream);

// The packets of a one-stream Ogg file, and the granule position of its
// last page.
struct OggStream {
    std::vector<Bytes> packets;
    uint64_t lastGranule = 0;
    uint32_t serial = 0;
};
int ReadOgg(const Bytes &ogg, OggStream *stream);

// The 48 kHz samples an Opus packet decodes to (RFC 6716, from its TOC
// byte); 0 for an empty packet or a code-3 packet without its count byte.
uint32_t OpusPacketSamples(const Bytes &packet);

// ---------------------------------------------------------------------------
// Ogg pages (RFC 7845 for Opus).

enum : uint8_t { OGG_CONTINUED = 1, OGG_FIRST = 2, OGG_LAST = 4 };

// One page holding one whole packet, with its CRC. 255 lacing values hold at
// most 65024 bytes (254 values of 255 and one below 255).
const size_t OGG_PAGE_PACKET_LIMIT = 65024;
Bytes OggPage(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence, const Bytes &packet);

// CRC-32 of Ogg: polynomial 0x04C11DB7, initial 0, no reflection, no final xor.
uint32_t OggCrc(const Bytes &bytes);

// The Ogg Opus file the add-on's stream holds for an Opus track: OpusHead and
// a fixed OpusTags on pages 0 and 1, then one page per packet whose granule
// is the 48 kHz sample count so far. No page carries the end-of-stream flag.
const uint32_t ADDON_OGG_SERIAL = 0x464C5641;
Bytes AddonOpusOgg(const Bytes &opusHead, const std::vector<Bytes> &packets);

// ---------------------------------------------------------------------------
// Audio tag payloads.

enum : uint8_t {
    SOUND_FORMAT_AAC = 10,
    SOUND_FORMAT_ENHANCED = 9,
    AAC_SEQUENCE_HEADER = 0,
    AAC_RAW = 1,
};

// Enhanced RTMP v2 AudioPacketType.
enum : uint8_t {
    SEQUENCE_START = 0,
    CODED_FRAMES = 1,
    SEQUENCE_END = 2,
    MULTICHANNEL_CONFIG = 4,
    MULTITRACK = 5,
    MOD_EX = 7,
};

// Enhanced RTMP v2 AvMultitrackType.
enum : uint8_t { ONE_TRACK = 0, MANY_TRACKS = 1, MANY_TRACKS_MANY_CODECS = 2 };

// Enhanced RTMP v2 AudioPacketModExType.
enum : uint8_t { TIMESTAMP_OFFSET_NANO = 0 };

// A legacy AAC tag (SoundFormat 10, 44 kHz, 16-bit, stereo as the format
// demands): byte 0, the AACPacketType, the data.
Bytes LegacyAac(uint8_t packetType, const Bytes &data);

// An enhanced audio tag for one track: byte 0, the FourCC, the data.
Bytes EnhancedAudio(uint8_t packetType, const std::string &fourCc, const Bytes &data);

struct Track {
    uint8_t id;
    std::string fourCc; // for one track and many tracks, the first track's names all
    Bytes data;
};

// A multitrack enhanced audio tag. For ONE_TRACK only the first track is written.
Bytes MultitrackAudio(uint8_t packetType, uint8_t multitrackType, const std::vector<Track> &tracks);

// `payload` (an enhanced audio tag) behind one more ModEx: byte 0 becomes a
// ModEx, the modifier data follows (its size in 1 byte, or 0xFF and 16 bits
// from 256 bytes on), then the modifier type and the packet type byte 0 had.
Bytes WithModEx(const Bytes &payload, uint8_t modExType, const Bytes &modExData);

// ---------------------------------------------------------------------------
// Files.

Bytes ReadFile(const std::string &path);
int WriteFile(const std::string &path, const Bytes &bytes);

// Video and script records between the audio ones, as a real muxer leaves
// them: a script record first, then a video record every `every` audio
// records, of varied sizes. Timestamps follow the audio tag before.
std::vector<fixture::Tag> WithVideo(const std::vector<fixture::Tag> &audio, size_t every, uint32_t seed);

} // namespace mux

#endif
