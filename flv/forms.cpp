/*
 * Turns each FLV audio record into bytes of a playable stream: a head written before a span copied
 * from the payload, and sometimes a tail. FrameAudioRecord reads the tag byte and picks a codec.
 * Legacy formats come from a table, and sound format 9 uses the FourCC of the enhanced packet's
 * default track. It then applies that codec's rule to fill a RecordForm with the head kind, copied
 * span and lengths. FormState carries what records share (the last AAC config's ADTS fields,
 * whether audio was met, the Ogg codec, page count and granule), so records must be framed in
 * stream order, each taking the state the one before left. WriteRecordHead, WriteRecordBody and
 * WriteRecordTail then fill the reserved bytes.
 */
#include "flv/forms.h"

#include <string.h>

#include "flv/form_speex.h"

namespace {

// ---- The codec table ----

const uint32_t SOUND_FORMAT_ENHANCED = 9;
// Format tags as a WAV fmt chunk states them: PCM, A-law and mu-law.
const uint8_t WAV_PCM = 1, WAV_ALAW = 6, WAV_MULAW = 7;

// Indexed by SoundFormat. Enhanced audio (9) is framed by FourCC instead.
const CodecEntry legacyCodecs[16] = {
    {"pcm", "Linear PCM, platform endian", ".pcm", RULE_COPY, RULE_COPY, 0, WAV_PCM, 1, 0},
    {"adpcm", "ADPCM", ".adpcm", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"mp3", "MP3", ".mp3", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"pcm_le", "Linear PCM, little endian", ".pcm", RULE_COPY, RULE_COPY, 0, WAV_PCM, 1, 0},
    {"nellymoser_16k", "Nellymoser, 16 kHz mono", ".nelly", RULE_COPY, RULE_COPY, 0, 0, 0, 16000},
    {"nellymoser_8k", "Nellymoser, 8 kHz mono", ".nelly", RULE_COPY, RULE_COPY, 0, 0, 0, 8000},
    {"nellymoser", "Nellymoser", ".nelly", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"g711_alaw", "G.711 A-law", ".alaw", RULE_COPY, RULE_COPY, 0, WAV_ALAW, 0, 8000},
    {"g711_mulaw", "G.711 mu-law", ".ulaw", RULE_COPY, RULE_COPY, 0, WAV_MULAW, 0, 8000},
    {"enhanced", "Enhanced FLV audio", ".raw", RULE_NOTHING, RULE_NOTHING, 0, 0, 0, 0},
    {"aac", "AAC", ".aac", RULE_AAC_CONFIG, RULE_AAC_FRAME, 1, 0, 0, 0},
    {"speex", "Speex", ".spx", RULE_SPEEX, RULE_SPEEX, 0, 0, 0, 16000},
    {"reserved", "reserved format 12", ".raw", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"reserved", "reserved format 13", ".raw", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"mp3_8k", "MP3, 8 kHz", ".mp3", RULE_COPY, RULE_COPY, 0, 0, 0, 8000},
    {"device_specific", "device-specific sound", ".raw", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
};

// Packs four characters with the first highest, so FourCC("mp4a") equals what BigEndian reads from
// those four payload bytes.
constexpr uint32_t FourCC(const char (&text)[5]) {
    return (uint32_t)(uint8_t)text[0] << 24 | (uint32_t)(uint8_t)text[1] << 16 | (uint32_t)(uint8_t)text[2] << 8 |
           (uint8_t)text[3];
}

// Pairs an enhanced-audio FourCC with the codec entry its records use.
struct FourCCCodec {
    uint32_t fourcc;
    CodecEntry codec;
};

// A FourCC not listed here gets no codec, and its record adds nothing; MP3, AC-3 and E-AC-3
// records add bytes only for coded frames.
const FourCCCodec enhancedCodecs[] = {
    {FourCC("mp4a"), {"aac", "AAC", ".aac", RULE_AAC_CONFIG, RULE_AAC_FRAME, 0, 0, 0, 0}},
    {FourCC(".mp3"), {"mp3", "MP3", ".mp3", RULE_NOTHING, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("ac-3"), {"ac3", "AC-3", ".ac3", RULE_NOTHING, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("ec-3"), {"eac3", "E-AC-3", ".eac3", RULE_NOTHING, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("fLaC"), {"flac", "FLAC", ".flac", RULE_FLAC_HEAD, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("Opus"), {"opus", "Opus", ".opus", RULE_OPUS_HEAD, RULE_OPUS_PACKET, 0, 0, 0, 48000}},
};

// Linear search; NULL when the FourCC is not listed, which FrameEnhancedRecord takes as no output.
const CodecEntry *EnhancedCodec(uint32_t fourcc) {
    for (const FourCCCodec &entry : enhancedCodecs)
        if (entry.fourcc == fourcc)
            return &entry.codec;
    return NULL;
}

// Indexed by bits 3-2 of the tag byte.
const uint32_t tagRates[4] = {5512, 11025, 22050, 44100};

// ---- Bytes ----

uint32_t BigEndian(const uint8_t *bytes, uint32_t count) {
    // Most significant byte first, e.g. bytes 00 01 02 with count 3 give 0x102; every call here
    // passes at most 4.
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; i++)
        value = value << 8 | bytes[i];
    return value;
}

// Least significant byte first; a value too large for `count` bytes loses its high bytes, so sizes
// go through Clamp32 first.
void PutLittleEndian(uint8_t *out, uint64_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}

// Saturates rather than wraps, so a RIFF size past 4 GiB reads as 0xFFFFFFFF.
uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)value; }

// The current record's payload as framing sees it: only bytes inside the
// payload and inside the file can be had.
struct Payload {
    FlvReader *reader;
    uint32_t size;    // as the tag states it
    // Below `size` when the file ends inside the record; FetchBytes refuses any range past it.
    uint32_t present; // as the file holds it
};

// True only when [offset, offset + count) lies within the present bytes and the reader delivers
// all of them; the sum is taken in 64 bits so an offset near 2^32 cannot wrap past the check.
bool FetchBytes(const Payload *payload, uint32_t offset, uint8_t *out, uint32_t count) {
    return (uint64_t)offset + count <= payload->present && ReadPayload(payload->reader, offset, out, count) == count;
}

// ---- AudioSpecificConfig (ISO/IEC 14496-3) ----

const uint32_t aacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// Also the "no table entry" index ReadRateIndex returns.
const uint32_t AAC_RATE_INDICES = 13;
// Object type 31 escapes to 32 plus a further 6 bits.
const uint32_t AAC_ESCAPE_OBJECT_TYPE = 31;
const uint32_t AAC_EXPLICIT_RATE = 15;
const uint32_t AAC_SBR = 5;
const uint32_t AAC_PS = 29;
const uint32_t ADTS_LARGEST_OBJECT_TYPE = 4; // two bits hold object type - 1
const uint32_t ADTS_LARGEST_CHANNEL_CONFIG = 7;
const uint32_t AAC_CONFIG_READ = 16; // more than the fields ever take
// All ones, the buffer fullness of variable bit rate; split over bytes 5 and 6 of the header.
const uint32_t ADTS_BUFFER_FULLNESS_VBR = 0x7FF;

// Reads most significant bit first over `size` bytes; `bit` counts bits consumed and `overrun`
// latches once a read passes the end.
struct BitReader {
    const uint8_t *bytes;
    uint32_t size;
    uint32_t bit;
    bool overrun;
};

// At the first bit past the end it sets overrun and returns 0, not the partial value, so callers
// test overrun once after all reads.
uint32_t ReadBits(BitReader *reader, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (reader->bit >= reader->size * 8) {
            reader->overrun = true;
            return 0;
        }
        // Stream bit 0 is the top bit of byte 0; e.g. bit 9 is byte 1 shifted right by 6.
        value = value << 1 | ((reader->bytes[reader->bit / 8] >> (7 - reader->bit % 8)) & 1);
        reader->bit++;
    }
    return value;
}

uint32_t ReadObjectType(BitReader *reader) {
    uint32_t type = ReadBits(reader, 5);
    // E.g. 11111 then 000010 give object type 34.
    return type == AAC_ESCAPE_OBJECT_TYPE ? 32 + ReadBits(reader, 6) : type;
}

// The rate index; an explicit 24-bit rate is mapped to the table entry that
// has it, AAC_RATE_INDICES when none does.
uint32_t ReadRateIndex(BitReader *reader, uint32_t *rate) {
    uint32_t index = ReadBits(reader, 4);
    if (index == AAC_EXPLICIT_RATE) {
        *rate = ReadBits(reader, 24);
        // Finds the entry holding the explicit rate: 44100 stops at index 4, while 45000 runs on
        // to 13, which ParseAacConfig takes as incomplete.
        for (index = 0; index < AAC_RATE_INDICES && aacRates[index] != *rate; index++) {
        }
        return index;
    }
    *rate = index < AAC_RATE_INDICES ? aacRates[index] : 0;
    return index < AAC_RATE_INDICES ? index : AAC_RATE_INDICES;
}

// ADTS holds only a 2-bit profile and a 3-bit channel config, so only core object types 1-4 and
// channel configs 1-7 from a fully parsed config qualify. Anything else leaves usable false and
// every field 0, and FrameAacFrame then frames nothing.
AdtsFields AdtsFieldsOf(const AacConfig *config) {
    AdtsFields fields = {0, 0, 0, 0};
    fields.usable = config->complete && config->coreObjectType >= 1 &&
                    config->coreObjectType <= ADTS_LARGEST_OBJECT_TYPE && config->channelConfig >= 1 &&
                    config->channelConfig <= ADTS_LARGEST_CHANNEL_CONFIG;
    if (fields.usable) {
        // Profile is object type minus 1: LC (2) becomes 1.
        fields.profile = (uint8_t)(config->coreObjectType - 1);
        fields.rateIndex = (uint8_t)config->rateIndex;
        fields.channelConfig = (uint8_t)config->channelConfig;
    }
    return fields;
}

// MPEG-4, layer 0, no CRC; not original, no home, no copyright bits;
// variable bit rate; one raw data block.
void WriteAdtsHeader(const AdtsFields *fields, uint32_t frameSize, uint8_t *out) {
    // The 13-bit frame length counts the header as well as the raw block.
    uint32_t length = frameSize + ADTS_HEADER_SIZE;
    out[0] = 0xFF;
    // Sync bits, MPEG-4 ID 0, layer 0, and the protection-absent bit set: no CRC follows.
    out[1] = 0xF1;
    // Profile in bits 7-6, rate index in 5-2, a 0 private bit, then the top bit of the 3-bit
    // channel config.
    out[2] = (uint8_t)(fields->profile << 6 | fields->rateIndex << 2 | fields->channelConfig >> 2);
    // Low two channel bits, four 0 flag bits, then length bits 12-11; e.g. length 1000 gives 0
    // here, 0x7D in byte 4 and 0x1F in byte 5.
    out[3] = (uint8_t)((fields->channelConfig & 3) << 6 | length >> 11);
    out[4] = (uint8_t)(length >> 3);
    // Length bits 2-0, then the top five bits of the 11-bit fullness.
    out[5] = (uint8_t)((length & 7) << 5 | ADTS_BUFFER_FULLNESS_VBR >> 6);
    // Low six fullness bits, then 0: raw data blocks minus one.
    out[6] = (uint8_t)((ADTS_BUFFER_FULLNESS_VBR & 0x3F) << 2);
}

// ---- WAV ----

void WriteWavHeader(uint8_t tagByte, uint64_t streamLength, uint8_t *out) {
    const CodecEntry *codec = TagLegacyCodec(tagByte);
    uint32_t channels = TagChannels(tagByte);
    // Codecs whose entry says the tag's size bit means nothing get 8-bit samples, as the G.711
    // entries do.
    uint32_t bits = codec->sampleSizeMeans ? TagSampleBits(tagByte) : 8;
    // A codec's fixed rate, such as 8000 for G.711, overrides the tag's rate field.
    uint32_t rate = codec->fixedRate != 0 ? codec->fixedRate : TagRate(tagByte);
    uint32_t blockAlign = channels * bits / 8;
    // The stream length includes this header: 1044 bytes give data 1000 and RIFF size 1036;
    // anything shorter than a header gives 0.
    uint64_t dataSize = streamLength >= WAV_HEADER_SIZE ? streamLength - WAV_HEADER_SIZE : 0;
    memcpy(out, "RIFF", 4);
    // The RIFF size counts all after its own 8 bytes: "WAVE", the 24-byte fmt chunk and the 8-byte
    // data head make the 36.
    PutLittleEndian(out + 4, Clamp32(36 + dataSize), 4);
    memcpy(out + 8, "WAVEfmt ", 8);
    PutLittleEndian(out + 16, 16, 4);
    PutLittleEndian(out + 20, codec->wavFormatTag, 2);
    PutLittleEndian(out + 22, channels, 2);
    PutLittleEndian(out + 24, rate, 4);
    PutLittleEndian(out + 28, rate * blockAlign, 4);
    PutLittleEndian(out + 32, blockAlign, 2);
    PutLittleEndian(out + 34, bits, 2);
    memcpy(out + 36, "data", 4);
    PutLittleEndian(out + 40, Clamp32(dataSize), 4);
}

// ---- FLAC ----

const uint8_t flacMarker[4] = {'f', 'L', 'a', 'C'};
// The last metadata block, type 0 (STREAMINFO), 34 bytes long.
const uint8_t streamInfoBlockHeader[4] = {0x80, 0x00, 0x00, FLAC_STREAMINFO_SIZE};

// ---- Ogg (RFC 3533) and Opus in it (RFC 7845) ----

const uint32_t OGG_SERIAL = 0x464C5641;
// Header type flag of a logical stream's first page.
const uint8_t OGG_FIRST_PAGE = 0x02;
// OpusHead's fixed fields take 19 bytes; shorter data is no head.
const uint32_t OPUS_HEAD_SMALLEST = 19;
const uint32_t OGG_FIRST_AUDIO_PAGE = 2; // after the identification and comment pages
const uint32_t SPEEX_WALK_BUFFER = 4096; // more than a record of 8 speech frames, the most encoders put in one
const uint8_t opusHeadMagic[8] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
// Magic, a little-endian vendor length of 8, the 8-byte vendor string, then a user comment count
// of 0.
const uint8_t opusTags[24] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 8, 0, 0, 0,
                              't', 'i', 'm', 'b', '_', 'f', 'l', 'v', 0, 0, 0, 0};

// A struct so that a constexpr function can return the whole table by value.
struct CrcTable {
    uint32_t entries[256];
};

// Table for a non-reflected CRC-32 with polynomial 0x04C11DB7: each entry is its byte, shifted to
// the top, divided bit by bit; built at compile time.
constexpr CrcTable MakeOggCrcTable() {
    CrcTable table = {};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t remainder = i << 24;
        for (int bit = 0; bit < 8; bit++)
            remainder = (remainder & 0x80000000u) ? (remainder << 1) ^ 0x04C11DB7u : remainder << 1;
        table.entries[i] = remainder;
    }
    return table;
}

constexpr CrcTable oggCrcTable = MakeOggCrcTable();

// Folds bytes into a running crc, so a checksum can span pieces, as WriteOggPageFields does over
// header then body; Ogg starts at 0 with no final inversion.
uint32_t OggCrc(uint32_t crc, const uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        crc = crc << 8 ^ oggCrcTable.entries[(crc >> 24 ^ bytes[i]) & 0xFF];
    return crc;
}

// One 255 per full 255 bytes plus a last value below 255, so a multiple of 255 still ends with a
// 0: 510 bytes give 255, 255, 0, and 0 bytes give one value.
uint32_t OggLacingValues(uint32_t packetSize) { return packetSize / 255 + 1; }

// The fixed header plus one byte per lacing value.
uint32_t OggPageHeaderSize(uint32_t packetSize) { return OGG_PAGE_HEADER_SIZE + OggLacingValues(packetSize); }

// A page's header around lacing values already in place after it, with the
// checksum over the header, those values and the body.
void WriteOggPageFields(uint8_t headerType, uint64_t granule, uint32_t sequence, uint32_t lacing, const uint8_t *body,
                        uint32_t bodySize, uint8_t *out) {
    memcpy(out, "OggS", 4);
    // Stream structure version 0.
    out[4] = 0;
    out[5] = headerType;
    PutLittleEndian(out + 6, granule, 8);
    PutLittleEndian(out + 14, OGG_SERIAL, 4);
    PutLittleEndian(out + 18, sequence, 4);
    // The checksum field must be zero while the checksum is computed; it is overwritten below.
    PutLittleEndian(out + 22, 0, 4);
    out[26] = (uint8_t)lacing;
    uint32_t headerSize = OGG_PAGE_HEADER_SIZE + lacing;
    // CRC over the header with its lacing bytes, continued over the body.
    PutLittleEndian(out + 22, OggCrc(OggCrc(0, out, headerSize), body, bodySize), 4);
}

// A page holding one whole packet: its header, lacing values included, with
// the checksum over header and packet.
void WriteOggPageHeader(uint8_t headerType, uint64_t granule, uint32_t sequence, const uint8_t *packet,
                        uint32_t packetSize, uint8_t *out) {
    uint32_t lacing = OggLacingValues(packetSize);
    // All lacing values but the last are 255; the last is the remainder, e.g. 600 bytes give 255,
    // 255, 90.
    memset(out + OGG_PAGE_HEADER_SIZE, 255, lacing - 1);
    out[OGG_PAGE_HEADER_SIZE + lacing - 1] = (uint8_t)(packetSize % 255);
    WriteOggPageFields(headerType, granule, sequence, lacing, packet, packetSize, out);
}

// A whole page of one packet: header and packet.
uint32_t WriteOggPage(uint8_t headerType, uint32_t sequence, const uint8_t *packet, uint32_t packetSize, uint8_t *out) {
    // Granule 0; here only header pages are written this way.
    WriteOggPageHeader(headerType, 0, sequence, packet, packetSize, out);
    memcpy(out + OggPageHeaderSize(packetSize), packet, packetSize);
    return OggPageHeaderSize(packetSize) + packetSize;
}

// The 48 kHz samples an Opus packet decodes to (RFC 6716, the TOC byte).
uint32_t OpusPacketSamples(uint8_t toc, uint8_t frameCountByte) {
    static const uint32_t silk[4] = {480, 960, 1920, 2880};
    static const uint32_t hybrid[2] = {480, 960};
    static const uint32_t celt[4] = {120, 240, 480, 960};
    // TOC config 0-11 is SILK, 12-15 hybrid, 16-31 CELT; its low bits pick the frame's length in
    // 48 kHz samples.
    uint32_t config = toc >> 3;
    uint32_t frame = config < 12 ? silk[config & 3] : config < 16 ? hybrid[config & 1] : celt[config & 3];
    uint32_t code = toc & 3;
    // Code 0 is one frame, 1 and 2 are two, and 3 takes the low 6 bits of the next byte. E.g. TOC
    // 0xFB is config 31, CELT 960, code 3; with count byte 0x03 it makes 2880.
    uint32_t frames = code == 0 ? 1 : code < 3 ? 2 : (uint32_t)(frameCountByte & 0x3F);
    return frame * frames;
}

// ---- Enhanced audio (Enhanced RTMP v2) ----

const uint32_t PACKET_SEQUENCE_START = 0;
const uint32_t PACKET_CODED_FRAMES = 1;
const uint32_t PACKET_MULTITRACK = 5;
const uint32_t PACKET_MODEX = 7;
// Outside a 4-bit field's range, so it marks a packet that is not multitrack.
const uint32_t NOT_MULTITRACK = 0xFF;
const uint32_t ONE_TRACK = 0, MANY_CODECS = 2; // and 1, many tracks of one codec
const uint32_t MODEX_LONG_SIZE = 256; // the one-byte size says a 16-bit size follows

// The default track's packet: its codec, packet type and data in the payload.
struct TrackPacket {
    uint32_t fourcc;
    uint32_t packetType;
    // start and end bound the track's data in payload offsets; a lone track ends at the tag's
    // stated size.
    uint32_t start;
    uint32_t end;
};

// Steps over ModEx wrappers from `*at`; the packet type after them.
bool SkipModEx(const Payload *payload, uint32_t *at, uint32_t *packetType) {
    uint8_t bytes[2];
    while (*packetType == PACKET_MODEX) {
        if (!FetchBytes(payload, *at, bytes, 1))
            return false;
        // The stored size is one less than the ModEx data's length; a stored 255 (size 256) says a
        // 16-bit size, also minus one, follows.
        uint32_t size = (uint32_t)bytes[0] + 1;
        *at += 1;
        if (size == MODEX_LONG_SIZE) {
            if (!FetchBytes(payload, *at, bytes, 2))
                return false;
            size = BigEndian(bytes, 2) + 1;
            *at += 2;
        }
        *at += size;
        // After the data comes a byte whose low nibble is the next packet type; another ModEx goes
        // round again.
        if (!FetchBytes(payload, *at, bytes, 1))
            return false;
        *packetType = bytes[0] & 0x0F;
        *at += 1;
    }
    return true;
}

// Walks the tracks from `at` up to track 0. False when the tag has none, or
// a field or a track's data runs past the payload first.
bool FindDefaultTrack(const Payload *payload, uint32_t at, uint32_t multitrack, TrackPacket *track) {
    uint8_t bytes[4];
    for (;;) {
        // With many codecs each track names its own FourCC; otherwise the one read before the
        // tracks stands.
        if (multitrack == MANY_CODECS) {
            if (!FetchBytes(payload, at, bytes, 4))
                return false;
            track->fourcc = BigEndian(bytes, 4);
            at += 4;
        }
        if (!FetchBytes(payload, at, bytes, 1))
            return false;
        uint32_t id = bytes[0];
        at += 1;
        // A lone track runs to the stated payload end; otherwise a 24-bit size bounds it, summed
        // in 64 bits and checked against the stated size.
        uint32_t end = payload->size;
        if (multitrack != ONE_TRACK) {
            if (!FetchBytes(payload, at, bytes, 3))
                return false;
            at += 3;
            uint64_t sized = (uint64_t)at + BigEndian(bytes, 3);
            if (sized > payload->size)
                return false;
            end = (uint32_t)sized;
        }
        // Track 0 is the default; e.g. track 2 with size 10, then track 0: the first is skipped by
        // jumping to its end.
        if (id == 0) {
            track->start = at;
            track->end = end;
            return true;
        }
        // A one-track packet whose id is not 0 has no default track.
        if (multitrack == ONE_TRACK)
            return false;
        at = end;
    }
}

bool ParseEnhancedPacket(const Payload *payload, uint8_t tagByte, TrackPacket *track) {
    // Data begins after the tag byte, whose low nibble is the packet type.
    uint32_t at = 1;
    uint32_t packetType = tagByte & 0x0F;
    uint8_t bytes[4];
    if (!SkipModEx(payload, &at, &packetType))
        return false;
    uint32_t multitrack = NOT_MULTITRACK;
    if (packetType == PACKET_MULTITRACK) {
        if (!FetchBytes(payload, at, bytes, 1))
            return false;
        // Multitrack type in the high nibble, the tracks' packet type in the low; types above 2
        // and a nested multitrack or ModEx are refused.
        multitrack = bytes[0] >> 4;
        packetType = bytes[0] & 0x0F;
        at += 1;
        if (multitrack > MANY_CODECS || packetType == PACKET_MULTITRACK || packetType == PACKET_MODEX)
            return false;
    }
    track->packetType = packetType;
    // Without many codecs, one FourCC follows for all tracks.
    if (multitrack != MANY_CODECS) {
        if (!FetchBytes(payload, at, bytes, 4))
            return false;
        track->fourcc = BigEndian(bytes, 4);
        at += 4;
    }
    if (multitrack == NOT_MULTITRACK) {
        track->start = at;
        track->end = payload->size;
        return true;
    }
    return FindDefaultTrack(payload, at, multitrack, track);
}

// ---- Rules ----

FormRule RuleForPacket(const CodecEntry *codec, uint32_t packetType) {
    // Only sequence starts and coded frames have rules; any other packet type adds nothing.
    if (packetType == PACKET_SEQUENCE_START)
        return codec->sequenceStart;
    if (packetType == PACKET_CODED_FRAMES)
        return codec->codedFrames;
    return RULE_NOTHING;
}

void SetCopy(RecordForm *form, uint32_t offset, uint32_t length) {
    form->copyOffset = offset;
    form->copyLength = length;
}

void SetHead(RecordForm *form, HeadKind head, uint32_t length) {
    form->head = head;
    form->headLength = length;
}

// The data [start, end) of the payload, as much of it as the file holds.
struct Data {
    uint32_t start;
    uint32_t end;
    uint32_t presentEnd;
    bool Whole() const { return presentEnd == end; }
    // Present bytes past start; 0 when the file ends before start.
    uint32_t Present() const { return presentEnd > start ? presentEnd - start : 0; }
};

void FrameAacConfig(const Payload *payload, const Data &data, FormState *state, RecordForm *form) {
    uint8_t bytes[AAC_CONFIG_READ];
    // At most 16 bytes are read; a failed read parses as empty, leaving the config incomplete.
    uint32_t count = data.Present() < AAC_CONFIG_READ ? data.Present() : AAC_CONFIG_READ;
    if (!FetchBytes(payload, data.start, bytes, count))
        count = 0;
    form->config = ParseAacConfig(bytes, count);
    // Set even when unusable, so a bad config stops ADTS framing of the frames after it until a
    // good one comes.
    state->aac = AdtsFieldsOf(&form->config);
}

// A frame, page or head that would add bytes were it whole, but is cut
// short: the file holds bytes the stream cannot deliver.
bool CutShort(const Data &data, RecordForm *form) {
    if (data.Whole())
        return false;
    // Counts the bytes held but dropped.
    form->undeliverable = data.Present();
    return true;
}

void FrameAacFrame(const Data &data, const FormState *state, RecordForm *form) {
    uint32_t size = data.end - data.start;
    // Dropped: empty frames, frames without a usable config, frames whose ADTS length would pass
    // ADTS_FRAME_LIMIT, and cut-short frames.
    if (size == 0 || !state->aac.usable || size + ADTS_HEADER_SIZE > ADTS_FRAME_LIMIT || CutShort(data, form))
        return;
    // The fields are copied in so the head can be written later without the state.
    form->adts = state->aac;
    SetHead(form, HEAD_ADTS, ADTS_HEADER_SIZE);
    SetCopy(form, data.start, size);
}

void FrameFlacHead(const Payload *payload, const Data &data, RecordForm *form) {
    uint8_t marker[4];
    // Fewer than 4 bytes can be neither marker nor STREAMINFO: nothing is added, not even an
    // undeliverable count.
    if (data.end - data.start < sizeof marker)
        return;
    if (data.Present() < sizeof marker || !FetchBytes(payload, data.start, marker, sizeof marker)) {
        CutShort(data, form);
        return;
    }
    // Data already starting "fLaC" is a stream head and is copied as present.
    if (memcmp(marker, flacMarker, sizeof marker) == 0) {
        SetCopy(form, data.start, data.Present());
        return;
    }
    // A bare STREAMINFO: it needs its 34 bytes, not the rest of the data.
    if (data.end - data.start < FLAC_STREAMINFO_SIZE)
        return;
    if (data.Present() < FLAC_STREAMINFO_SIZE) {
        form->undeliverable = data.Present();
        return;
    }
    // The head prefixes the marker and a last-block STREAMINFO header, so the 34 bytes become a
    // stream head.
    SetHead(form, HEAD_FLAC, FLAC_HEAD_SIZE);
    SetCopy(form, data.start, FLAC_STREAMINFO_SIZE);
}

void SetOggPage(RecordForm *form, const Data &data, uint8_t headerType, uint64_t granule, uint32_t sequence) {
    uint32_t size = data.end - data.start;
    form->oggHeaderType = headerType;
    form->oggGranule = granule;
    form->oggSequence = sequence;
    // The header's lacing values follow the packet's size: one page holds the whole packet.
    SetHead(form, HEAD_OGG, OggPageHeaderSize(size));
    SetCopy(form, data.start, size);
}

void FrameOpusHead(const Payload *payload, const Data &data, FormState *state, RecordForm *form) {
    uint32_t size = data.end - data.start;
    uint8_t magic[sizeof opusHeadMagic];
    // Only an Opus head in a stream without an Ogg codec yet becomes pages; a later head, or one
    // after Speex, is dropped.
    if (state->oggCodec != OGG_NONE || size < OPUS_HEAD_SMALLEST || size > OGG_LARGEST_PACKET)
        return;
    // Its magic says whether it is a head at all; cut short, it cannot be paged.
    bool magicRead = FetchBytes(payload, data.start, magic, sizeof magic);
    if (magicRead && memcmp(magic, opusHeadMagic, sizeof magic) != 0)
        return;
    if (CutShort(data, form) || !magicRead)
        return;
    // The head is page 0 and the OpusTags tail page 1, so audio pages start at 2.
    state->oggCodec = OGG_OPUS;
    state->oggPages = 0;
    state->oggGranule = 0;
    SetOggPage(form, data, OGG_FIRST_PAGE, 0, 0);
    form->opusTagsTail = 1;
    form->tailLength = OPUS_TAGS_PAGE_SIZE;
}

void FrameOpusPacket(const Payload *payload, const Data &data, FormState *state, RecordForm *form) {
    uint32_t size = data.end - data.start;
    uint8_t toc[2] = {0, 0};
    if (state->oggCodec != OGG_OPUS || size == 0 || size > OGG_LARGEST_PACKET || CutShort(data, form) ||
        !FetchBytes(payload, data.start, toc, 1))
        return;
    // A packet of code 3 says in its second byte how many frames it holds.
    if ((toc[0] & 3) == 3 && (size < 2 || !FetchBytes(payload, data.start + 1, toc + 1, 1)))
        return;
    // The first packet is page 2, after the two header pages.
    uint32_t sequence = (uint32_t)(OGG_FIRST_AUDIO_PAGE + state->oggPages);
    state->oggPages++;
    // The granule is the page's last sample, cumulative at 48 kHz: two 960-sample packets give
    // 960, then 1920.
    state->oggGranule += OpusPacketSamples(toc[0], toc[1]);
    SetOggPage(form, data, 0, state->oggGranule, sequence);
}

// The frames must all be walked, so the whole packet is had: in place when
// the reader's window holds the record (the scan's and playback's usual
// case), else copied to a buffer here, or to one allocated for a packet
// larger than usual.
bool WalkSpeexPacket(const Payload *payload, const Data &data, SpeexPage *page) {
    uint32_t size = data.end - data.start;
    const FlvReader *reader = payload->reader;
    // In place only when the window's valid bytes past the cursor cover the record overhead and
    // the packet through data.end; the subtraction is guarded and widened so neither side wraps.
    if (reader->valid >= reader->cursor &&
        (uint64_t)reader->valid - reader->cursor >= (uint64_t)FLV_RECORD_OVERHEAD + data.end)
        return SpeexPageOf(reader->window + reader->cursor + FLV_RECORD_OVERHEAD + data.start, size, page);
    uint8_t usual[SPEEX_WALK_BUFFER];
    // A larger packet gets a heap buffer, freed below whatever the fetch and walk return.
    uint8_t *packet = size <= sizeof usual ? usual : (uint8_t *)OsAlloc(size, 0);
    if (packet == NULL)
        return false;
    bool paged = FetchBytes(payload, data.start, packet, size) && SpeexPageOf(packet, size, page);
    if (packet != usual)
        OsFree(packet);
    return paged;
}

void FrameSpeex(const Payload *payload, const Data &data, FormState *state, RecordForm *form) {
    SpeexPage page;
    // Refused once the stream is Opus; a cut-short packet adds only its undeliverable count, and
    // one making no page adds nothing.
    if (state->oggCodec == OGG_OPUS || CutShort(data, form) || !WalkSpeexPacket(payload, data, &page))
        return;
    // The first Speex record carries the header and comment pages before its own.
    form->speexHeaderPages = state->oggCodec == OGG_NONE;
    state->oggCodec = OGG_SPEEX;
    // 320 samples per frame: a first record of 4 frames ends at granule 1280.
    state->oggGranule += (uint64_t)SPEEX_FRAME_SAMPLES * page.frames;
    form->oggGranule = state->oggGranule;
    form->oggSequence = (uint32_t)(OGG_FIRST_AUDIO_PAGE + state->oggPages);
    state->oggPages++;
    form->speexLacing = page.lacingCount;
    // The packet's size, which WriteRecordBody walks; the copy length set below is the page body's
    // size, which the frames' padding decides.
    form->repackSource = data.end - data.start;
    uint32_t headerPages = OggPageHeaderSize(SPEEX_HEADER_PACKET_SIZE) + SPEEX_HEADER_PACKET_SIZE +
                           OggPageHeaderSize(speexCommentPacketSize) + speexCommentPacketSize;
    // The head ends with this page's fixed header and lacingCount lacing values, which
    // WriteRecordBody fills.
    SetHead(form, HEAD_OGG, (form->speexHeaderPages ? headerPages : 0) + OGG_PAGE_HEADER_SIZE + page.lacingCount);
    SetCopy(form, data.start, page.bodySize);
}

// The header and comment pages when the record begins the stream, then the
// record's page header around the lacing values and body already written.
void WriteSpeexHead(const RecordForm *form, const uint8_t *body, uint8_t *head) {
    if (form->speexHeaderPages) {
        uint8_t header[SPEEX_HEADER_PACKET_SIZE];
        WriteSpeexHeaderPacket(header);
        // Header page 0, flagged first, then comment page 1; audio pages start at 2 to follow
        // them.
        head += WriteOggPage(OGG_FIRST_PAGE, 0, header, sizeof header, head);
        head += WriteOggPage(0, 1, speexCommentPacket, speexCommentPacketSize, head);
    }
    // The lacing values and body must already be written, since the checksum covers them.
    WriteOggPageFields(0, form->oggGranule, form->oggSequence, form->speexLacing, body, form->copyLength, head);
}

void ApplyRule(const Payload *payload, FormRule rule, uint32_t start, uint32_t end, FormState *state,
               RecordForm *form) {
    // presentEnd clamps end to the bytes the file holds.
    Data data = {start, end, payload->present < end ? payload->present : end};
    form->rule = rule;
    switch (rule) {
    case RULE_COPY:
        // Copies whatever is present, even of a cut-short record.
        SetCopy(form, start, data.Present());
        break;
    case RULE_AAC_CONFIG:
        FrameAacConfig(payload, data, state, form);
        break;
    case RULE_AAC_FRAME:
        FrameAacFrame(data, state, form);
        break;
    case RULE_FLAC_HEAD:
        FrameFlacHead(payload, data, form);
        break;
    case RULE_OPUS_HEAD:
        FrameOpusHead(payload, data, state, form);
        break;
    case RULE_OPUS_PACKET:
        FrameOpusPacket(payload, data, state, form);
        break;
    case RULE_SPEEX:
        FrameSpeex(payload, data, state, form);
        break;
    case RULE_NOTHING:
        break;
    }
}

void FrameLegacyRecord(const Payload *payload, uint8_t tagByte, bool firstAudio, FormState *state,
                       RecordForm *form) {
    const CodecEntry *codec = TagLegacyCodec(tagByte);
    form->codec = codec;
    uint32_t start = 1;
    FormRule rule = codec->codedFrames;
    // A codec with a packet-type byte has its data start at offset 2 and its rule chosen by that
    // byte; an unreadable byte leaves the form empty.
    if (codec->packetTypeByte) {
        uint8_t packetType = 0;
        if (!FetchBytes(payload, 1, &packetType, 1))
            return;
        rule = RuleForPacket(codec, packetType);
        start = 2;
    }
    ApplyRule(payload, rule, start, payload->size, state, form);
    // The first record that has a tag byte gets the WAV header, for codecs with a WAV format tag;
    // its sizes come from the stream length when written.
    if (firstAudio && codec->wavFormatTag != 0)
        SetHead(form, HEAD_WAV, WAV_HEADER_SIZE);
}

void FrameEnhancedRecord(const Payload *payload, uint8_t tagByte, FormState *state, RecordForm *form) {
    TrackPacket track = {0, 0, 0, 0};
    if (!ParseEnhancedPacket(payload, tagByte, &track))
        return;
    // NULL for an unlisted FourCC: the form stays empty.
    form->codec = EnhancedCodec(track.fourcc);
    if (form->codec != NULL)
        ApplyRule(payload, RuleForPacket(form->codec, track.packetType), track.start, track.end, state, form);
}

} // namespace

FormState InitialFormState(void) {
    FormState state;
    memset(&state, 0, sizeof state);
    return state;
}

uint32_t FrameAudioRecord(FlvReader *reader, uint32_t size, const FormState *before, FormState *after,
                          RecordForm *form) {
    *after = *before;
    memset(form, 0, sizeof *form);
    Payload payload = {reader, size, PayloadBytesPresent(reader, size)};
    form->whole = payload.present == size;
    uint8_t tagByte = 0;
    // An empty record or unreadable tag byte gives a zero-length form and leaves firstAudioMet
    // unchanged.
    if (size == 0 || !FetchBytes(&payload, 0, &tagByte, 1))
        return 0;
    form->tagByte = tagByte;
    bool firstAudio = !before->firstAudioMet;
    after->firstAudioMet = 1;
    if (TagLegacyCodec(tagByte) == NULL)
        FrameEnhancedRecord(&payload, tagByte, after, form);
    else
        FrameLegacyRecord(&payload, tagByte, firstAudio, after, form);
    return RecordFormLength(form);
}

// Output bytes in order: head, copied span, tail.
uint32_t RecordFormLength(const RecordForm *form) { return form->headLength + form->copyLength + form->tailLength; }

// `copied` is the copied span as output, which Ogg checksums cover; for Speex, WriteRecordBody
// must have written it and the lacing values first.
void WriteRecordHead(const RecordForm *form, uint64_t streamLength, const uint8_t *copied, uint8_t *head) {
    switch (form->head) {
    case HEAD_WAV:
        WriteWavHeader(form->tagByte, streamLength, head);
        break;
    case HEAD_ADTS:
        WriteAdtsHeader(&form->adts, form->copyLength, head);
        break;
    case HEAD_FLAC:
        memcpy(head, flacMarker, sizeof flacMarker);
        memcpy(head + sizeof flacMarker, streamInfoBlockHeader, sizeof streamInfoBlockHeader);
        break;
    case HEAD_OGG:
        if (form->rule == RULE_SPEEX)
            WriteSpeexHead(form, copied, head);
        else
            WriteOggPageHeader(form->oggHeaderType, form->oggGranule, form->oggSequence, copied, form->copyLength,
                               head);
        break;
    case HEAD_NONE:
        break;
    }
}

// Only Speex rewrites bytes after framing: frames go into the body and lacing values into the
// head's last speexLacing bytes.
void WriteRecordBody(const RecordForm *form, const uint8_t *source, uint8_t *body, uint8_t *head) {
    if (form->rule == RULE_SPEEX)
        WriteSpeexPage(source, form->repackSource, body, head + form->headLength - form->speexLacing);
}

void WriteRecordTail(const RecordForm *form, uint8_t *tail) {
    if (!form->opusTagsTail)
        return;
    // OpusTags page: sequence 1 and granule 0, after the OpusHead page.
    WriteOggPageHeader(0, 0, 1, opusTags, sizeof opusTags, tail);
    memcpy(tail + OggPageHeaderSize(sizeof opusTags), opusTags, sizeof opusTags);
}

// Masked so any value indexes the 16 entries.
const CodecEntry *LegacyCodec(uint32_t soundFormat) { return &legacyCodecs[soundFormat & 15]; }

uint32_t TagSoundFormat(uint8_t tagByte) { return tagByte >> 4; }

// NULL only for sound format 9, the enhanced marker.
const CodecEntry *TagLegacyCodec(uint8_t tagByte) {
    return TagSoundFormat(tagByte) == SOUND_FORMAT_ENHANCED ? NULL : LegacyCodec(TagSoundFormat(tagByte));
}

// Decided by the stream's first record: a WAV head overrides the codec's extension, and no codec
// gives ".raw".
const char *StreamExtension(const RecordForm *first) {
    if (first->head == HEAD_WAV)
        return ".wav";
    return first->codec != NULL ? first->codec->extension : ".raw";
}

const char *StreamFormName(const RecordForm *first) {
    switch (first->head) {
    case HEAD_WAV:
        return "WAV";
    case HEAD_ADTS:
        return "ADTS";
    case HEAD_OGG:
        return "Ogg";
    case HEAD_FLAC:
        return "FLAC";
    case HEAD_NONE:
        break;
    }
    // A FLAC head copied as it is has no head kind, yet the stream is FLAC.
    if (first->rule == RULE_FLAC_HEAD)
        return "FLAC";
    return first->codec != NULL ? first->codec->name : "raw";
}

// Tag byte bits 7-4 are the format, 3-2 the rate, 1 the sample size and 0 the channels.
uint32_t TagRate(uint8_t tagByte) { return tagRates[(tagByte >> 2) & 3]; }
uint32_t TagSampleBits(uint8_t tagByte) { return (tagByte & 2) ? 16 : 8; }
uint32_t TagChannels(uint8_t tagByte) { return (tagByte & 1) ? 2 : 1; }

AacConfig ParseAacConfig(const uint8_t *bytes, uint32_t size) {
    BitReader reader = {bytes, size, 0, false};
    AacConfig config;
    config.objectType = ReadObjectType(&reader);
    config.rateIndex = ReadRateIndex(&reader, &config.rate);
    config.channelConfig = ReadBits(&reader, 4);
    config.coreObjectType = config.objectType;
    // SBR and PS configs carry an extension rate and then the core object type that ADTS needs.
    if (config.objectType == AAC_SBR || config.objectType == AAC_PS) {
        uint32_t extensionRate = 0;
        ReadRateIndex(&reader, &extensionRate);
        config.coreObjectType = ReadObjectType(&reader);
    }
    // Needs every field read and a table rate, so an explicit rate not in the table fails.
    config.complete = !reader.overrun && config.rateIndex < AAC_RATE_INDICES;
    return config;
}

const char *AacProfileName(uint32_t objectType) {
    switch (objectType) {
    case 1:
        return "Main";
    case 2:
        return "LC";
    case 3:
        return "SSR";
    case 4:
        return "LTP";
    case AAC_SBR:
        return "HE-AAC";
    case AAC_PS:
        return "HE-AACv2";
    default:
        return NULL;
    }
}

uint32_t AacChannelCount(uint32_t channelConfig) {
    // Config 7 means 8 channels; 0 and values above 7 give 0.
    static const uint32_t channels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    return channelConfig < 8 ? channels[channelConfig] : 0;
}
