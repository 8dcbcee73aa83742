/*
 * Builds FLV record payloads for the tests as byte vectors, each starting with the header bytes
 * its form needs and followed by a given body or one drawn from the fixture's patterns. Enhanced,
 * ModExWrapped and Multitrack return bare payloads that Audio turns into a tag, and FlacNativeHead
 * embeds FlacStreamInfo. No state is shared between calls.
 */
#include "tests/forms/form_records.h"

#include <string.h>

namespace forms {

namespace {

using fixture::Text;

void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes the low 24 bits big-endian and drops higher ones; 300 gives 0x00 0x01 0x2C.
void Append24(Bytes &out, size_t value) {
    out.push_back((uint8_t)(value >> 16));
    out.push_back((uint8_t)(value >> 8));
    out.push_back((uint8_t)value);
}

} // namespace

const Bytes aacLcStereo44100 = {0x12, 0x10};
const Bytes aacLcMono22050 = {0x13, 0x88};
const Bytes heAacExplicitSbr = {0x2B, 0x11, 0x88}; // SBR over LC at 24000 Hz, stereo

Tag Legacy(uint8_t soundByte, size_t size, uint32_t seed) {
    Bytes payload = {soundByte};
    Append(payload, fixture::NonZeroPattern(size, seed));
    return {fixture::AUDIO, payload};
}

Tag AacConfig(const Bytes &audioSpecificConfig) {
    // The second byte is the AAC packet type: 0 here for the config, 1 in AacFrame for a raw
    // frame.
    Bytes payload = {0xAF, 0x00};
    Append(payload, audioSpecificConfig);
    return {fixture::AUDIO, payload};
}

Tag AacFrame(size_t size, uint32_t seed) {
    Bytes payload = {0xAF, 0x01};
    Append(payload, fixture::NonZeroPattern(size, seed));
    return {fixture::AUDIO, payload};
}

Tag Video(size_t size, uint32_t seed) { return {fixture::VIDEO, fixture::Pattern(size, seed)}; }

Tag Adpcm(uint8_t soundByte, uint32_t codeBits, size_t size, uint32_t seed) {
    Bytes payload = {soundByte};
    Append(payload, fixture::Pattern(size, seed));
    // The code size goes into the top two bits of the first pattern byte, keeping its low six;
    // codeBits 4 gives (4 - 2) << 6 = 0x80. With size 0 there is no byte to carry it.
    if (size > 0)
        payload[1] = (uint8_t)((codeBits - 2) << 6 | (payload[1] & 0x3F));
    return {fixture::AUDIO, payload};
}

Tag Audio(const Bytes &payload) { return {fixture::AUDIO, payload}; }

Bytes Enhanced(uint8_t packetType, const char *fourcc, const Bytes &body) {
    Bytes payload = {(uint8_t)(0x90 | packetType)};
    Append(payload, Text(fourcc));
    Append(payload, body);
    return payload;
}

Bytes ModExWrapped(const Bytes &modifier, uint8_t packetType, const char *fourcc, const Bytes &body) {
    Bytes payload = {0x97};
    // The size is stored less one: a 3-byte modifier writes 2; a 300-byte one writes 0xFF, then
    // 299 as 0x01 0x2B.
    size_t sizeLessOne = modifier.size() - 1;
    if (sizeLessOne < 255) {
        payload.push_back((uint8_t)sizeLessOne);
    } else {
        payload.push_back(0xFF);
        payload.push_back((uint8_t)(sizeLessOne >> 8));
        payload.push_back((uint8_t)sizeLessOne);
    }
    Append(payload, modifier);
    payload.push_back((uint8_t)(0x10 | packetType)); // a modifier type in the high nibble
    Append(payload, Text(fourcc));
    Append(payload, body);
    return payload;
}

Bytes Multitrack(uint8_t type, uint8_t packetType, const char *fourcc, const std::vector<Track> &tracks) {
    // Type 2 gives each track its own FourCC instead of one shared one, and type 0 writes no size;
    // a type 1 track of 300 bytes is its id, 0x00 0x01 0x2C, then the data.
    Bytes payload = {0x95, (uint8_t)(type << 4 | packetType)};
    if (type != 2)
        Append(payload, Text(fourcc));
    for (const Track &track : tracks) {
        if (type == 2)
            Append(payload, Text(track.fourcc));
        payload.push_back(track.id);
        if (type != 0)
            Append24(payload, track.data.size());
        Append(payload, track.data);
    }
    return payload;
}

Bytes FlacStreamInfo() {
    // 4096-sample blocks, 44100 Hz, 2 channels, 16 bits; the rest a pattern.
    Bytes info = {0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x20, 0x00, 0x0A, 0xC4, 0x42, 0xF0};
    // Pads the 14 fixed bytes to the 34 of a STREAMINFO.
    Append(info, fixture::NonZeroPattern(34 - info.size(), 99));
    return info;
}

Bytes FlacNativeHead() {
    Bytes head = Text("fLaC");
    // Each metadata block head is a type byte, with the last-block flag in its top bit, then a
    // 24-bit length; 0x22 is 34.
    Append(head, {0x00, 0x00, 0x00, 0x22}); // STREAMINFO, not the last block
    Append(head, FlacStreamInfo());
    Append(head, {0x84, 0x00, 0x00, 0x08}); // the last block: a VORBIS_COMMENT of 8 bytes
    Append(head, {0, 0, 0, 0, 0, 0, 0, 0});
    return head;
}

Bytes OpusHead() {
    Bytes head = Text("OpusHead");
    Append(head, {1, 2, 0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00});
    return head;
}

Bytes OpusPacket(uint8_t toc, size_t size, uint32_t seed) {
    Bytes packet = {toc};
    // The size counts the TOC byte, so size 50 gives the TOC and 49 pattern bytes.
    Append(packet, fixture::NonZeroPattern(size - 1, seed));
    return packet;
}

} // namespace forms
