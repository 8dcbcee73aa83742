/*
 * Builds, from FLV audio payloads, the bytes the stream must carry for each sound format.
 * AudioContribution picks a path by the sound format. Legacy AAC, enhanced audio, ADPCM, Speex and
 * the copied formats each append to one Contribution. The caller's CodecState carries what later
 * records depend on: whether audio has been met, whether a WAV header was reserved, the AAC
 * config, and the Ogg codec with its granule and page count. Helpers build the WAV headers, ADTS
 * headers, Ogg pages with their CRC, and FLAC heads. They label the bytes that are made rather
 * than copied, so tests can tell the two apart.
 */
#include "tests/reference/forms.h"

#include <string.h>

#include <algorithm>

#include "tests/reference/adpcm.h"
#include "tests/reference/speex.h"

namespace reference {

namespace {

// Writes the low `bytes` bytes of value, least significant first; 0x1234 over 2 bytes gives 34 12.
void PutLittleEndian(Bytes &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

void PutText(Bytes &out, const char *text) { out.insert(out.end(), text, text + strlen(text)); }

uint32_t BigEndian(const uint8_t *bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i++)
        value = value << 8 | bytes[i];
    return value;
}

// Bits of a byte string, most significant first; reading past its end
// marks the reader short.
struct BitReader {
    const Bytes &bytes;
    uint64_t at = 0;
    bool shortOfBits = false;

    // At the end of the data the whole field answers 0 and shortOfBits is set, which callers check
    // only after parsing.
    uint32_t Take(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i++, at++) {
            if (at / 8 >= bytes.size()) {
                shortOfBits = true;
                return 0;
            }
            value = value << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1);
        }
        return value;
    }

    uint32_t ObjectType() {
        uint32_t type = Take(5);
        // Type 31 is an escape: the type is 32 plus the next 6 bits, so 31 followed by 000001
        // gives 33.
        return type == 31 ? 32 + Take(6) : type;
    }

    // The sampling frequency index; an explicit rate (index 15) becomes the
    // index of the table entry with that rate, or 15 when there is none.
    uint32_t FrequencyIndex() {
        static const uint32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
        uint32_t index = Take(4);
        if (index != 15)
            return index;
        uint32_t rate = Take(24);
        for (uint32_t i = 0; i < 13; i++)
            if (rates[i] == rate)
                return i;
        return 15;
    }
};

Bytes Copy(const uint8_t *bytes, uint64_t count) { return Bytes(bytes, bytes + count); }

// The made range starts where these bytes will land, so it is recorded before they are appended.
void Append(Contribution &c, const Bytes &bytes, const char *made, uint64_t madeLength) {
    if (made != nullptr)
        c.made.push_back({c.bytes.size(), madeLength, made});
    c.bytes.insert(c.bytes.end(), bytes.begin(), bytes.end());
}

// A raw AAC frame of `size` bytes, `present` of them in the file.
void RawAacFrame(Contribution &c, const CodecState &state, const uint8_t *frame, uint64_t present, uint64_t size) {
    // A frame adds nothing if it is empty, if no config has been set, if the config is unusable,
    // or if it is too large for an ADTS frame.
    if (size == 0 || !state.configSet)
        return;
    AacConfig config = ParseAudioSpecificConfig(state.config);
    if (!config.usable || size + adtsHeaderSize > largestAdtsFrame)
        return;
    // A frame cut short by the file's end cannot be given a true ADTS length, so only its present
    // byte count is recorded as undelivered.
    if (present < size) {
        c.undelivered = present;
        return;
    }
    // Each frame gets its own ADTS header, labelled as made, followed by the frame's bytes as
    // copied.
    Append(c, AdtsHeader(config, (uint32_t)size), "ADTS header", adtsHeaderSize);
    Append(c, Copy(frame, size), nullptr, 0);
}

// Byte 1 tells a config (0) from a raw frame (1). Any other value, or fewer than 2 bytes present,
// adds nothing. A new config replaces any earlier one.
void LegacyAac(Contribution &c, CodecState &state, const uint8_t *payload, uint64_t present, uint64_t size) {
    if (present < 2)
        return;
    if (payload[1] == 0) {
        state.config = Copy(payload + 2, present - 2);
        state.configSet = true;
    } else if (payload[1] == 1) {
        RawAacFrame(c, state, payload + 2, present - 2, size - 2);
    }
}

// A sequence start that already begins with the marker is copied whole. Otherwise it is taken as
// bare stream info and given a head by FlacHead.
void FlacSequenceStart(Contribution &c, const uint8_t *data, uint64_t present, uint64_t size) {
    if (present >= 4 && memcmp(data, "fLaC", 4) == 0) {
        Append(c, Copy(data, present), nullptr, 0);
        return;
    }
    if (present < 4) {
        if (size >= 4) // cut short before it can even be told which head it is
            c.undelivered = present;
        return;
    }
    // A declared size smaller than a stream info block adds nothing, and a block cut short records
    // only the bytes present.
    if (size < flacStreamInfoSize)
        return;
    if (present < flacStreamInfoSize) {
        c.undelivered = present;
        return;
    }
    Bytes head = FlacHead(data);
    // Only the first 8 head bytes are made; the stream info after them is copied.
    Append(c, Bytes(head.begin(), head.begin() + 8), "FLAC head", 8);
    Append(c, Bytes(head.begin() + 8, head.end()), nullptr, 0);
}

void AppendPage(Contribution &c, uint8_t headerType, uint64_t granule, uint32_t sequence, const Bytes &packet,
                bool wholePageMade) {
    Bytes page = OggPage(headerType, granule, sequence, packet);
    // Ordinary pages label only their header as made; the OpusTags page is made in full.
    uint64_t header = OggPageHeaderSize(packet.size());
    if (wholePageMade)
        Append(c, page, "OpusTags page", page.size());
    else
        Append(c, page, "Ogg page header", header);
}

// A packet cut short cannot be paged: its page must state its length.
void Opus(Contribution &c, CodecState &state, uint32_t packetType, const uint8_t *data, uint64_t present,
          uint64_t size) {
    bool cut = present < size;
    // The header packet is taken only once, before any Ogg codec is set, and only at 19 bytes up
    // to largestOggPacket. It writes the head page (header type 0x02, sequence 0), then a
    // generated tags page (sequence 1).
    if (packetType == 0) {
        if (state.oggCodec != OggCodec::NONE || size < 19 || size > largestOggPacket)
            return;
        // With fewer than 8 bytes present the name cannot be checked, so the packet passes on to
        // the cut check.
        if (present >= 8 && memcmp(data, "OpusHead", 8) != 0)
            return;
        if (cut) {
            c.undelivered = present;
            return;
        }
        AppendPage(c, 0x02, 0, 0, Copy(data, size), false);
        AppendPage(c, 0x00, 0, 1, OpusTagsPacket(), true);
        state.oggCodec = OggCodec::OPUS;
        return;
    }
    // Audio packets are taken only after an Opus head, and each one goes on its own page.
    if (state.oggCodec != OggCodec::OPUS || size == 0 || size > largestOggPacket)
        return;
    if (cut) {
        c.undelivered = present;
        return;
    }
    bool valid = false;
    uint32_t samples = OpusSamples(data, size, &valid);
    if (!valid)
        return;
    // The granule is the running sample count including this packet, and pages are numbered from
    // 2, after the head and tags pages. For example, a first 960-sample packet gets granule 960
    // and sequence 2.
    state.oggGranule += samples;
    AppendPage(c, 0x00, state.oggGranule, (uint32_t)(2 + state.oggPages), Copy(data, size), false);
    state.oggPages++;
}

void Enhanced(Contribution &c, CodecState &state, const uint8_t *payload, uint64_t present, uint64_t size) {
    EnhancedPacket packet = ParseEnhanced(payload, present, size);
    if (!packet.found || (packet.packetType != 0 && packet.packetType != 1))
        return;
    const uint8_t *data = payload + packet.dataStart;
    uint64_t dataSize = packet.dataEnd - packet.dataStart;
    // Data running past `present` keeps only its present bytes, while dataSize keeps the declared
    // length.
    uint64_t dataPresent = std::min(packet.dataEnd, present) - packet.dataStart;
    bool sequenceStart = packet.packetType == 0;
    switch (packet.fourcc) {
    case FourCC("mp4a"):
        if (sequenceStart) {
            state.config = Copy(data, dataPresent);
            state.configSet = true;
        } else {
            RawAacFrame(c, state, data, dataPresent, dataSize);
        }
        break;
    // These formats are copied as they stand, and their sequence starts add nothing.
    case FourCC(".mp3"):
    case FourCC("ac-3"):
    case FourCC("ec-3"):
        if (!sequenceStart)
            Append(c, Copy(data, dataPresent), nullptr, 0);
        break;
    case FourCC("fLaC"):
        if (sequenceStart)
            FlacSequenceStart(c, data, dataPresent, dataSize);
        else
            Append(c, Copy(data, dataPresent), nullptr, 0);
        break;
    case FourCC("Opus"):
        Opus(c, state, packet.packetType, data, dataPresent, dataSize);
        break;
    default:
        break;
    }
}

bool IsPcmOrG711(uint32_t soundFormat) {
    return soundFormat == 0 || soundFormat == 3 || soundFormat == 7 || soundFormat == 8;
}

const uint32_t adpcmSoundFormat = 1;

} // namespace

// Bits 2-3 of the sound byte pick the rate, bit 1 picks 16-bit samples and bit 0 stereo. Formats 7
// and 8 are fixed at 8000 Hz and 8 bits, and ADPCM is always 16-bit because it is decoded. For
// example, sound byte 0x3F gives format 3 at 44100 Hz, 16-bit stereo, block align 4 and byte rate
// 176400.
Bytes WavHeader(uint8_t soundByte, uint64_t dataSize) {
    uint32_t soundFormat = soundByte >> 4;
    bool g711 = soundFormat == 7 || soundFormat == 8;
    bool adpcm = soundFormat == adpcmSoundFormat; // decoded to 16-bit samples
    static const uint32_t pcmRates[4] = {5512, 11025, 22050, 44100};
    uint32_t formatTag = soundFormat == 7 ? 6 : soundFormat == 8 ? 7 : 1;
    uint32_t channels = 1 + (soundByte & 1);
    uint32_t rate = g711 ? 8000 : pcmRates[(soundByte >> 2) & 3];
    uint32_t bits = g711 ? 8 : adpcm || (soundByte & 2) ? 16 : 8;
    uint32_t blockAlign = channels * bits / 8;
    uint64_t riffSize = 36 + dataSize;
    Bytes out;
    PutText(out, "RIFF");
    // Sizes beyond 32 bits are capped at 0xFFFFFFFF instead of wrapping.
    PutLittleEndian(out, std::min<uint64_t>(riffSize, 0xFFFFFFFF), 4);
    PutText(out, "WAVE");
    PutText(out, "fmt ");
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, formatTag, 2);
    PutLittleEndian(out, channels, 2);
    PutLittleEndian(out, rate, 4);
    PutLittleEndian(out, rate * blockAlign, 4);
    PutLittleEndian(out, blockAlign, 2);
    PutLittleEndian(out, bits, 2);
    PutText(out, "data");
    PutLittleEndian(out, std::min<uint64_t>(dataSize, 0xFFFFFFFF), 4);
    return out;
}

AacConfig ParseAudioSpecificConfig(const Bytes &config) {
    BitReader bits{config};
    uint32_t objectType = bits.ObjectType();
    uint32_t frequencyIndex = bits.FrequencyIndex();
    uint32_t channels = bits.Take(4);
    // For object types 5 and 29 the following object type replaces the outer one, while the first
    // rate and channel count stay.
    if (objectType == 5 || objectType == 29) {
        bits.FrequencyIndex(); // the extension rate: ADTS carries the core's
        objectType = bits.ObjectType();
    }
    AacConfig out;
    out.objectType = objectType;
    out.frequencyIndex = frequencyIndex;
    out.channels = channels;
    // The config is usable only with object types 1 to 4, a table rate, 1 to 7 channels and no
    // bits missing.
    out.usable = !bits.shortOfBits && objectType >= 1 && objectType <= 4 && frequencyIndex <= 12 && channels >= 1 &&
                 channels <= 7;
    return out;
}

Bytes AdtsHeader(const AacConfig &config, uint32_t frameSize) {
    // The 13-bit length counts the header as well as the frame. It is spread as 2 bits in byte 3,
    // 8 bits in byte 4 and 3 bits in byte 5.
    uint32_t length = frameSize + adtsHeaderSize;
    uint32_t profile = config.objectType - 1;
    return {0xFF,
            0xF1, // MPEG-4, layer 0, no CRC
            (uint8_t)(profile << 6 | config.frequencyIndex << 2 | config.channels >> 2),
            (uint8_t)((config.channels & 3) << 6 | length >> 11),
            (uint8_t)(length >> 3),
            (uint8_t)((length & 7) << 5 | 0x1F), // buffer fullness 0x7FF, high five bits
            0xFC};                               // its low six bits, one raw data block
}

// Computed most significant bit first, starting from 0 with no final inversion.
uint32_t OggCrc(const uint8_t *bytes, size_t count) {
    uint32_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc ^= (uint32_t)bytes[i] << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One lacing byte for each full 255 bytes of packet, plus one final byte, so a 300-byte packet has
// a 29-byte header.
uint64_t OggPageHeaderSize(uint64_t packetSize) { return 27 + packetSize / 255 + 1; }

Bytes OggPage(uint8_t headerType, uint64_t granule, uint32_t sequence, const Bytes &packet, uint32_t serial) {
    Bytes page;
    PutText(page, "OggS");
    page.push_back(0);
    page.push_back(headerType);
    PutLittleEndian(page, granule, 8);
    PutLittleEndian(page, serial, 4);
    PutLittleEndian(page, sequence, 4);
    PutLittleEndian(page, 0, 4); // the CRC, filled in below
    page.push_back((uint8_t)(packet.size() / 255 + 1));
    for (size_t i = 0; i < packet.size() / 255; i++)
        page.push_back(255);
    // When the packet is an exact multiple of 255 bytes, the last lacing value is 0, which still
    // marks where the packet ends.
    page.push_back((uint8_t)(packet.size() % 255));
    page.insert(page.end(), packet.begin(), packet.end());
    // Taken over the whole page while the CRC field is still zero, then stored little-endian at
    // offset 22.
    uint32_t crc = OggCrc(page.data(), page.size());
    for (int i = 0; i < 4; i++)
        page[22 + i] = (uint8_t)(crc >> (8 * i));
    return page;
}

Bytes OpusTagsPacket() {
    Bytes out;
    PutText(out, "OpusTags");
    PutLittleEndian(out, 8, 4);
    PutText(out, "timb_flv");
    PutLittleEndian(out, 0, 4);
    return out;
}

uint32_t OpusSamples(const uint8_t *packet, size_t size, bool *valid) {
    *valid = false;
    if (size == 0)
        return 0;
    uint32_t toc = packet[0];
    uint32_t config = toc >> 3;
    static const uint32_t silk[4] = {480, 960, 1920, 2880};
    static const uint32_t hybrid[2] = {480, 960};
    static const uint32_t celt[4] = {120, 240, 480, 960};
    // Configs below 12 index by their low two bits, 12 to 15 by their low bit, and higher ones by
    // their low two bits. For example, TOC 0x78 is config 15, giving 960 samples per frame.
    uint32_t frameSamples = config < 12 ? silk[config & 3] : config < 16 ? hybrid[config & 1] : celt[config & 3];
    uint32_t frames;
    switch (toc & 3) {
    case 0:
        frames = 1;
        break;
    case 1:
    case 2:
        frames = 2;
        break;
    default:
        // Code 3 takes its frame count from the low six bits of byte 1, so it needs at least 2
        // bytes.
        if (size < 2)
            return 0;
        frames = packet[1] & 0x3F;
        break;
    }
    *valid = true;
    return frameSamples * frames;
}

Bytes FlacHead(const uint8_t *streamInfo) {
    static const uint8_t marker[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    Bytes out(8 + flacStreamInfoSize);
    memcpy(out.data(), marker, 8);
    memcpy(out.data() + 8, streamInfo, flacStreamInfoSize);
    return out;
}

// Every field is checked against `present`, so a payload cut short gives none rather than reading
// beyond the file's bytes.
EnhancedPacket ParseEnhanced(const uint8_t *payload, uint64_t present, uint64_t size) {
    EnhancedPacket none;
    uint64_t at = 1;
    // Whether the next `count` bytes are in the file.
    auto have = [&](uint64_t count) { return at + count <= present; };
    uint32_t packetType = payload[0] & 0x0F;
    while (packetType == 7) { // ModEx: skip the modifier data
        if (!have(1))
            return none;
        // The modifier length is stored less one. The stored value 255 (length 256) means a 16-bit
        // length follows, also stored less one.
        uint64_t skip = (uint64_t)payload[at++] + 1;
        if (skip == 256) {
            if (!have(2))
                return none;
            skip = (uint64_t)BigEndian(payload + at, 2) + 1;
            at += 2;
        }
        at += skip;
        if (!have(1))
            return none;
        packetType = payload[at++] & 0x0F;
    }
    bool multitrack = packetType == 5;
    uint32_t multitrackType = 0;
    if (multitrack) {
        if (!have(1))
            return none;
        multitrackType = payload[at] >> 4;
        packetType = payload[at++] & 0x0F;
        // Multitrack types above 2, or a nested multitrack or ModEx packet type, give none.
        if (multitrackType > 2 || packetType == 5 || packetType == 7)
            return none;
    }
    uint32_t fourcc = 0;
    // Multitrack type 2 gives each track its own FourCC; otherwise one FourCC comes before all the
    // tracks.
    if (!multitrack || multitrackType != 2) {
        if (!have(4))
            return none;
        fourcc = BigEndian(payload + at, 4);
        at += 4;
    }
    for (;;) {
        if (multitrack && multitrackType == 2) {
            if (!have(4))
                return none;
            fourcc = BigEndian(payload + at, 4);
            at += 4;
        }
        uint32_t trackId = 0;
        if (multitrack) {
            if (!have(1))
                return none;
            trackId = payload[at++];
        }
        uint64_t dataEnd = size;
        // Tracks in multitrack types other than 0 state a 24-bit size, and their data ends there.
        // Otherwise the data runs to the declared payload end.
        if (multitrack && multitrackType != 0) {
            if (!have(3))
                return none;
            dataEnd = at + 3 + BigEndian(payload + at, 3);
            at += 3;
            if (dataEnd > size)
                return none;
        }
        if (trackId == 0) {
            EnhancedPacket found;
            found.found = true;
            found.packetType = packetType;
            found.fourcc = fourcc;
            found.dataStart = at;
            found.dataEnd = dataEnd;
            return found;
        }
        if (!multitrack || multitrackType == 0)
            return none; // its one track is not the default track
        // Steps past a track that is not the default one, to the next track.
        at = dataEnd;
    }
}

Contribution AudioContribution(CodecState &state, const uint8_t *payload, uint64_t present, uint64_t size) {
    Contribution c;
    if (size == 0)
        return c;
    uint32_t soundFormat = payload[0] >> 4;
    // Only the file's first audio record decides on a WAV header. Its bytes are reserved as zeros
    // here and filled in by Describe once the length is known.
    bool first = !state.audioMet;
    state.audioMet = true;
    if (first && (IsPcmOrG711(soundFormat) || soundFormat == adpcmSoundFormat)) {
        state.wavHeader = true;
        state.wavSoundByte = payload[0];
        Append(c, Bytes(wavHeaderSize, 0), "WAV header", wavHeaderSize);
    }
    switch (soundFormat) {
    case 9:
        Enhanced(c, state, payload, present, size);
        break;
    case 10:
        LegacyAac(c, state, payload, present, size);
        break;
    case adpcmSoundFormat:
        // Decodes the data after the sound byte, with bit 0 of the sound byte giving the channel
        // count.
        Append(c, AdpcmSamples(payload + 1, present - 1, 1 + (payload[0] & 1)), nullptr, 0);
        break;

    case 11:
        SpeexContribution(c, state, payload + 1, present - 1, size - 1);
        break;
    default:
        // Copies any other format as it stands after the sound byte, PCM and G.711 included, cut
        // to what is present.
        Append(c, Copy(payload + 1, present - 1), nullptr, 0);
        break;
    }
    return c;
}

} // namespace reference
