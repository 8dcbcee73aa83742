/*
 * Test-side tools that take elementary audio streams apart and build the FLV audio payloads and
 * containers fed to the add-on. The Split and Read functions cut ADTS, MP3, AC-3/E-AC-3, FLAC and
 * Ogg input into frames or packets. Each requires the input to be nothing but well-formed units,
 * back to back, and returns 0 otherwise. Small builders produce ADTS headers, AudioSpecificConfig,
 * Ogg pages with their CRC, and legacy, enhanced, multitrack and ModEx payloads. WithVideo
 * interleaves audio tags with script and video records to make mixed files.
 */
#include "tests/support/flv_muxer.h"

#include <fstream>
#include <iterator>

namespace mux {

namespace {

const size_t ADTS_HEADER = 7;
const size_t MP3_HEADER = 4;
const size_t AC3_HEADER = 6;
const uint8_t EAC3_FIRST_BSID = 11;
const uint8_t AC3_LAST_BSID = 8;
const size_t FLAC_BLOCK_HEADER = 4;
const size_t FLAC_STREAMINFO = 34;
const size_t OGG_PAGE_HEADER = 27;
const size_t OGG_CRC_AT = 22;
const size_t OGG_MAX_SEGMENTS = 255;
const uint16_t MODEX_SHORT_SIZE_LIMIT = 256;

// Neither reader checks bounds; each caller first checks that the bytes read lie inside the input.
uint32_t BigEndian(const Bytes &in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | in[at + (size_t)i];
    return value;
}

uint64_t LittleEndian(const Bytes &in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | in[at + (size_t)i];
    return value;
}

void PutBigEndian(Bytes &out, uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(value >> shift));
}

void PutLittleEndian(Bytes &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

void AppendText(Bytes &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

// Requires at + count to lie within in.
Bytes Slice(const Bytes &in, size_t at, size_t count) {
    return Bytes(in.begin() + (long)at, in.begin() + (long)(at + count));
}

// --- MPEG audio layer III

const uint16_t MP3_KBPS_V1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
// Used for both MPEG-2 and MPEG-2.5.
const uint16_t MP3_KBPS_V2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const uint32_t MP3_RATES_V1[3] = {44100, 48000, 32000};

// The frame's length from its 4-byte header; 0 when it is no layer III header.
size_t Mp3FrameLength(const Bytes &in, size_t at) {
    if (in[at] != 0xFF || (in[at + 1] & 0xE0) != 0xE0)
        return 0;
    int version = (in[at + 1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    int layer = (in[at + 1] >> 1) & 3;   // 1: layer III
    int bitrateIndex = in[at + 2] >> 4;
    int rateIndex = (in[at + 2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 3)
        return 0;
    // Version 2 halves the MPEG-1 rate and 2.5 quarters it, so index 0 gives 44100, 22050 or
    // 11025.
    uint32_t rate = MP3_RATES_V1[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    uint32_t kbps = version == 3 ? MP3_KBPS_V1[bitrateIndex] : MP3_KBPS_V2[bitrateIndex];
    // Index 0 (free format) and index 15 have no fixed length, so they are refused.
    if (kbps == 0)
        return 0;
    uint32_t perFrame = version == 3 ? 144 : 72; // 1152 or 576 samples / 8 bits
    // Worked example, MPEG-1 at 128 kbps and 44100 Hz: 144 * 128000 / 44100 truncates to 417
    // bytes, or 418 with the padding bit.
    return perFrame * kbps * 1000 / rate + ((in[at + 2] >> 1) & 1);
}

// --- AC-3 and E-AC-3

const uint16_t AC3_KBPS[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// An AC-3 frame's length in bytes from fscod and frmsizecod (ATSC A/52
// table 5.18, as the formula behind it): 1536 samples at the bit rate, in
// 16-bit words; 44.1 kHz frames round down and the odd codes add a word.
size_t Ac3FrameLength(uint8_t fscod, uint8_t frmsizecod) {
    // fscod 3 and codes past 37 have no size.
    if (fscod == 3 || frmsizecod >= 38)
        return 0;
    uint32_t kbps = AC3_KBPS[frmsizecod / 2];
    // At 48 kHz, 192 kbps (code 20) is 384 words, or 768 bytes. At 44.1 kHz, 192 * 320 / 147 = 417
    // words, and code 21 gives 418. At 32 kHz the kbps is tripled.
    uint32_t words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 320 / 147 + (frmsizecod & 1);
    return words * 2;
}

size_t SyncFrameLength(const Bytes &in, size_t at) {
    if (in[at] != 0x0B || in[at + 1] != 0x77)
        return 0;
    // bsid is the top 5 bits of byte 5. Values up to 8 are AC-3, and 11 to 16 are E-AC-3, whose
    // frmsiz (the low 11 bits of bytes 2-3) counts 16-bit words less one. Values 9 and 10 are
    // refused.
    uint8_t bsid = in[at + 5] >> 3;
    if (bsid <= AC3_LAST_BSID)
        return Ac3FrameLength(in[at + 4] >> 6, in[at + 4] & 0x3F);
    if (bsid >= EAC3_FIRST_BSID && bsid <= 16)
        return ((BigEndian(in, at + 2, 2) & 0x7FF) + 1) * 2;
    return 0;
}

// --- Opus

const uint32_t SILK_SAMPLES[4] = {480, 960, 1920, 2880};
const uint32_t HYBRID_SAMPLES[2] = {480, 960};
const uint32_t CELT_SAMPLES[4] = {120, 240, 480, 960};

uint32_t OpusFrameSamples(uint8_t toc) {
    // Config is the TOC's top 5 bits: 0-11 SILK, 12-15 hybrid, 16-31 CELT, and its low bits pick
    // the duration in 48 kHz samples.
    uint8_t config = toc >> 3;
    if (config < 12)
        return SILK_SAMPLES[config & 3];
    if (config < 16)
        return HYBRID_SAMPLES[config & 1];
    return CELT_SAMPLES[config & 3];
}

void AppendOpusTags(Bytes &out) {
    const std::string vendor = "timb_flv";
    AppendText(out, "OpusTags");
    PutLittleEndian(out, vendor.size(), 4);
    AppendText(out, vendor);
    PutLittleEndian(out, 0, 4); // no comments
}

// --- Ogg

// Reads one page at `at`: its lacing values feed `partial`, each packet
// finished on it goes to `stream`. Returns the page's length, 0 if malformed.
size_t ReadOggPage(const Bytes &in, size_t at, Bytes *partial, OggStream *stream) {
    // Only the capture pattern and lengths are checked; the page CRC is not.
    if (at + OGG_PAGE_HEADER > in.size() || BigEndian(in, at, 4) != 0x4F676753) // OggS
        return 0;
    size_t segments = in[at + 26];
    size_t body = at + OGG_PAGE_HEADER + segments;
    if (body > in.size())
        return 0;
    // Each page overwrites the granule and serial, so after a whole file they hold the last page's
    // values.
    stream->lastGranule = LittleEndian(in, at + 6, 8);
    stream->serial = (uint32_t)LittleEndian(in, at + 14, 4);
    for (size_t s = 0; s < segments; s++) {
        size_t lacing = in[at + OGG_PAGE_HEADER + s];
        if (body + lacing > in.size())
            return 0;
        partial->insert(partial->end(), in.begin() + (long)body, in.begin() + (long)(body + lacing));
        body += lacing;
        // A lacing value of 255 means the packet continues, possibly onto the next page, which is
        // why the caller keeps partial between pages.
        if (lacing < 255) {
            stream->packets.push_back(*partial);
            partial->clear();
        }
    }
    return body - at;
}

// --- Enhanced audio

void AppendFourCc(Bytes &out, const std::string &fourCc) { AppendText(out, fourCc.substr(0, 4)); }

void AppendTrack(Bytes &out, uint8_t multitrackType, const Track &track) {
    // FourCC only when each track has its own codec, then the id, then a 3-byte size unless there
    // is one track.
    if (multitrackType == MANY_TRACKS_MANY_CODECS)
        AppendFourCc(out, track.fourCc);
    out.push_back(track.id);
    if (multitrackType != ONE_TRACK)
        PutBigEndian(out, (uint32_t)track.data.size(), 3);
    Append(out, track.data);
}

void AppendModExSize(Bytes &out, size_t size) {
    if (size < MODEX_SHORT_SIZE_LIMIT) {
        // Sizes are stored less one, so 3 gives 02; from 256 up, 0xFF and 2 bytes follow, so 300
        // gives FF 01 2B.
        out.push_back((uint8_t)(size - 1));
        return;
    }
    out.push_back(0xFF);
    PutBigEndian(out, (uint32_t)(size - 1), 2);
}

// --- Video beside the audio

fixture::Tag ScriptRecord() {
    fixture::Tag tag;
    tag.type = fixture::SCRIPT;
    // AMF0 string marker and 2-byte length 10 for onMetaData; the ECMA array that follows has
    // count 0, then the end marker 0 0 9.
    tag.payload = {0x02, 0x00, 0x0A};
    AppendText(tag.payload, "onMetaData");
    Append(tag.payload, {0x08, 0, 0, 0, 0, 0, 0, 9}); // an empty ECMA array
    return tag;
}

// Sizes from a few bytes to a large keyframe, so a reader that loaded video
// payloads would be seen to.
fixture::Tag VideoRecord(uint32_t timestamp, size_t number, uint32_t seed) {
    // The size cycle has 6 entries and the key-frame cycle has 5, so key frames fall on every size
    // in turn; every size is at least 5, so payload[0] exists.
    const size_t sizes[] = {17, 1400, 5, 9000, 300, 70000};
    fixture::Tag tag;
    tag.type = fixture::VIDEO;
    tag.timestamp = timestamp;
    tag.payload = fixture::Pattern(sizes[number % (sizeof sizes / sizeof sizes[0])], seed + (uint32_t)number);
    tag.payload[0] = number % 5 == 0 ? 0x17 : 0x27; // AVC key frame or inter frame
    return tag;
}

} // namespace

int SplitAdts(const Bytes &adts, std::vector<AdtsFrame> *frames) {
    // Cleared first; a malformed frame returns 0 and leaves the frames read so far in place.
    frames->clear();
    for (size_t at = 0; at < adts.size();) {
        // Mask 0xF6 keeps the syncword's last bits and the layer, and ignores the version bit and
        // the protection bit, which is read next.
        if (at + ADTS_HEADER > adts.size() || adts[at] != 0xFF || (adts[at + 1] & 0xF6) != 0xF0)
            return 0;
        bool protectionAbsent = adts[at + 1] & 1;
        // The 13-bit frame length spans bytes 3-5 and includes the header.
        size_t length = (BigEndian(adts, at + 3, 3) >> 5) & 0x1FFF;
        int rawBlocks = (adts[at + 6] & 3) + 1;
        // Only CRC-free frames with one raw block are taken, so each raw part is one AAC frame
        // after a 7-byte header.
        if (!protectionAbsent || rawBlocks != 1 || length < ADTS_HEADER || at + length > adts.size())
            return 0;
        AdtsFrame frame;
        frame.header = Slice(adts, at, ADTS_HEADER);
        // The profile field holds the object type less one.
        frame.objectType = (uint8_t)((adts[at + 2] >> 6) + 1);
        frame.samplingIndex = (adts[at + 2] >> 2) & 0xF;
        // The 3-bit channel configuration is split across bytes 2 and 3.
        frame.channels = (uint8_t)(((adts[at + 2] & 1) << 2) | (adts[at + 3] >> 6));
        frame.raw = Slice(adts, at + ADTS_HEADER, length - ADTS_HEADER);
        frames->push_back(frame);
        at += length;
    }
    return !frames->empty();
}

Bytes AudioSpecificConfig(uint8_t objectType, uint8_t samplingIndex, uint8_t channels) {
    // 5 bits of object type, 4 of sampling index, 4 of channels and 3 zero bits: type 2, index 4
    // and 2 channels give 0x1210, bytes 12 10.
    uint32_t bits = (uint32_t)objectType << 11 | (uint32_t)samplingIndex << 7 | (uint32_t)channels << 3;
    return {(uint8_t)(bits >> 8), (uint8_t)bits};
}

Bytes AdtsHeader(uint8_t objectType, uint8_t samplingIndex, uint8_t channels, size_t frameBytes) {
    // frameBytes, which SplitAdts reads as the whole frame with its header, is split 2/8/3 bits
    // over bytes 3-5. The last byte's low 2 bits are zero, stating one raw block.
    return {0xFF,
            0xF1, // MPEG-4, layer 0, no CRC
            (uint8_t)((objectType - 1) << 6 | samplingIndex << 2 | channels >> 2),
            (uint8_t)((channels & 3) << 6 | frameBytes >> 11),
            (uint8_t)(frameBytes >> 3),
            (uint8_t)((frameBytes & 7) << 5 | 0x1F), // buffer fullness 0x7FF
            0xFC};
}

void BitWriter::Put(uint32_t value, int count) {
    // Writes most significant bit first and appends a zero byte at each byte boundary; bits counts
    // every bit written, so Put(1, 2) then Put(5, 3) yields 0x68.
    for (int bit = count - 1; bit >= 0; bit--, bits++) {
        if (bits % 8 == 0)
            bytes.push_back(0);
        bytes.back() |= (uint8_t)(((value >> bit) & 1) << (7 - bits % 8));
    }
}

int SplitMp3(const Bytes &mp3, std::vector<Bytes> *frames) {
    frames->clear();
    for (size_t at = 0; at < mp3.size();) {
        // A short tail, a bad header or a frame that runs past the end all give 0.
        size_t length = at + MP3_HEADER <= mp3.size() ? Mp3FrameLength(mp3, at) : 0;
        if (length == 0 || at + length > mp3.size())
            return 0;
        frames->push_back(Slice(mp3, at, length));
        at += length;
    }
    return !frames->empty();
}

int SplitAc3(const Bytes &ac3, std::vector<Bytes> *frames) {
    frames->clear();
    for (size_t at = 0; at < ac3.size();) {
        size_t length = at + AC3_HEADER <= ac3.size() ? SyncFrameLength(ac3, at) : 0;
        if (length == 0 || at + length > ac3.size())
            return 0;
        frames->push_back(Slice(ac3, at, length));
        at += length;
    }
    return !frames->empty();
}

uint32_t Ac3FrameSamples(const Bytes &frame) {
    // AC-3 frames hold 1536 samples; E-AC-3 frames hold 1, 2, 3 or 6 blocks of 256, chosen by the
    // two bits after fscod.
    const uint32_t AC3_SAMPLES = 1536, BLOCK_SAMPLES = 256;
    const uint32_t blocks[4] = {1, 2, 3, 6};
    if (frame.size() < AC3_HEADER)
        return 0;
    if ((frame[5] >> 3) <= AC3_LAST_BSID)
        return AC3_SAMPLES;
    bool reducedRate = (frame[4] >> 6) == 3; // fscod 3: always six blocks
    return BLOCK_SAMPLES * (reducedRate ? 6 : blocks[(frame[4] >> 4) & 3]);
}

int SplitFlac(const Bytes &flac, FlacStream *stream) {
    if (flac.size() < 4 || BigEndian(flac, 0, 4) != 0x664C6143) // fLaC
        return 0;
    size_t at = 4;
    for (bool last = false; !last;) {
        if (at + FLAC_BLOCK_HEADER > flac.size())
            return 0;
        // The high bit flags the last metadata block, and the walk stops after it.
        last = flac[at] & 0x80;
        uint8_t type = flac[at] & 0x7F;
        size_t length = BigEndian(flac, at + 1, 3);
        if (at + FLAC_BLOCK_HEADER + length > flac.size())
            return 0;
        // The first block must be a 34-byte STREAMINFO.
        if (at == 4 && (type != 0 || length != FLAC_STREAMINFO))
            return 0;
        if (at == 4)
            stream->streamInfo = Slice(flac, at + FLAC_BLOCK_HEADER, FLAC_STREAMINFO);
        at += FLAC_BLOCK_HEADER + length;
    }
    // head keeps the signature and all metadata, and everything after it goes, unparsed, to
    // frames.
    stream->head = Slice(flac, 0, at);
    stream->frames = Slice(flac, at, flac.size() - at);
    return 1;
}

int ReadOgg(const Bytes &ogg, OggStream *stream) {
    *stream = OggStream();
    Bytes partial;
    for (size_t at = 0; at < ogg.size();) {
        size_t length = ReadOggPage(ogg, at, &partial, stream);
        if (length == 0)
            return 0;
        at += length;
    }
    // Success needs at least one packet and no unfinished packet at the end.
    return partial.empty() && !stream->packets.empty();
}

uint32_t OpusPacketSamples(const Bytes &packet) {
    if (packet.empty())
        return 0;
    uint8_t code = packet[0] & 3;
    if (code == 3 && packet.size() < 2)
        return 0;
    // Code 0 is one frame, codes 1 and 2 are two frames, and code 3 stores the count in the low 6
    // bits of byte 1.
    uint32_t frames = code == 0 ? 1 : code < 3 ? 2 : packet[1] & 0x3F;
    return frames * OpusFrameSamples(packet[0]);
}

uint32_t OggCrc(const Bytes &bytes) {
    // CRC-32 with polynomial 0x04C11DB7, most significant bit first, start 0 and no final xor; it
    // runs over the page while its CRC field is still zero.
    uint32_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= (uint32_t)byte << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

Bytes OggPage(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence, const Bytes &packet) {
    // One packet per page: n lacing values of 255 and a final one below 255, so a 510-byte packet
    // gets 255, 255, 0. With the 255-segment cap, packets over 65024 bytes give an empty page.
    size_t fullSegments = packet.size() / 255;
    if (fullSegments + 1 > OGG_MAX_SEGMENTS)
        return Bytes();
    Bytes page;
    AppendText(page, "OggS");
    page.push_back(0); // version
    page.push_back(headerType);
    PutLittleEndian(page, granule, 8);
    PutLittleEndian(page, serial, 4);
    PutLittleEndian(page, sequence, 4);
    PutLittleEndian(page, 0, 4); // the CRC, once the page is whole
    page.push_back((uint8_t)(fullSegments + 1));
    page.insert(page.end(), fullSegments, 255);
    page.push_back((uint8_t)(packet.size() % 255));
    Append(page, packet);
    uint32_t crc = OggCrc(page);
    // Stored little-endian at byte 22.
    for (int i = 0; i < 4; i++)
        page[OGG_CRC_AT + (size_t)i] = (uint8_t)(crc >> (8 * i));
    return page;
}

Bytes AddonOpusOgg(const Bytes &opusHead, const std::vector<Bytes> &packets) {
    Bytes tags;
    AppendOpusTags(tags);
    // Page 0 carries the OpusHead with the first-page flag and page 1 the OpusTags, both at
    // granule 0. Each packet then gets a page whose granule is the running sample total, so two
    // 960-sample packets give 960 then 1920.
    Bytes ogg = OggPage(OGG_FIRST, 0, ADDON_OGG_SERIAL, 0, opusHead);
    Append(ogg, OggPage(0, 0, ADDON_OGG_SERIAL, 1, tags));
    uint64_t granule = 0;
    uint32_t sequence = 2;
    for (const Bytes &packet : packets) {
        granule += OpusPacketSamples(packet);
        Append(ogg, OggPage(0, granule, ADDON_OGG_SERIAL, sequence++, packet));
    }
    return ogg;
}

Bytes LegacyAac(uint8_t packetType, const Bytes &data) {
    // Low nibble 0x0F sets the rate, size and channel bits all to one; the second byte is the AAC
    // packet type.
    Bytes payload = {(uint8_t)(SOUND_FORMAT_AAC << 4 | 0x0F), packetType};
    Append(payload, data);
    return payload;
}

Bytes EnhancedAudio(uint8_t packetType, const std::string &fourCc, const Bytes &data) {
    // The packet type fills the low nibble; a FourCC longer than 4 characters is cut to 4.
    Bytes payload = {(uint8_t)(SOUND_FORMAT_ENHANCED << 4 | packetType)};
    AppendFourCc(payload, fourCc);
    Append(payload, data);
    return payload;
}

Bytes MultitrackAudio(uint8_t packetType, uint8_t multitrackType, const std::vector<Track> &tracks) {
    // The second byte packs the multitrack type over the packet type. With a shared codec the
    // FourCC is written once here, and tracks must not be empty.
    Bytes payload = {(uint8_t)(SOUND_FORMAT_ENHANCED << 4 | MULTITRACK), (uint8_t)(multitrackType << 4 | packetType)};
    if (multitrackType != MANY_TRACKS_MANY_CODECS)
        AppendFourCc(payload, tracks.at(0).fourCc);
    for (const Track &track : tracks) {
        AppendTrack(payload, multitrackType, track);
        // A one-track payload holds only the first track, with no size field.
        if (multitrackType == ONE_TRACK)
            break;
    }
    return payload;
}

Bytes WithModEx(const Bytes &payload, uint8_t modExType, const Bytes &modExData) {
    // The outer byte marks ModEx. After it come the size, the data, a byte joining the ModEx type
    // with the inner packet type, and the inner payload past its first byte.
    Bytes wrapped = {(uint8_t)(SOUND_FORMAT_ENHANCED << 4 | MOD_EX)};
    AppendModExSize(wrapped, modExData.size());
    Append(wrapped, modExData);
    wrapped.push_back((uint8_t)(modExType << 4 | (payload.at(0) & 0x0F)));
    wrapped.insert(wrapped.end(), payload.begin() + 1, payload.end());
    return wrapped;
}

Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as empty.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int WriteFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    out.close();
    // Checked after close, so a failed flush also gives 0.
    return out ? 1 : 0;
}

std::vector<fixture::Tag> WithVideo(const std::vector<fixture::Tag> &audio, size_t every, uint32_t seed) {
    std::vector<fixture::Tag> tags = {ScriptRecord()};
    size_t videos = 0;
    for (size_t i = 0; i < audio.size(); i++) {
        tags.push_back(audio[i]);
        // A video record follows every every-th audio record and takes its timestamp: with 3, it
        // comes after indexes 2, 5 and 8, and 0 adds none. The script record always leads.
        if (every != 0 && i % every == every - 1)
            tags.push_back(VideoRecord(audio[i].timestamp, videos++, seed));
    }
    return tags;
}

} // namespace mux
