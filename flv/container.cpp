/*
 * Reads the syntax of FLV audio tags, checks the file header's signature and version, and maps a
 * legacy tag's rate bits to a rate. ParseEnhancedPacket starts after the first byte: it steps over
 * ModEx wrappers, reads an optional multitrack byte and the FourCC, then either takes the rest of
 * the payload as data or has FindDefaultTrack locate track 0. Every field is read through
 * PayloadBytes, so a field lying past the bytes present makes the parse return 0.
 */
#include "flv/container.h"

#include <string.h>

namespace {

const uint8_t flvSignature[3] = {'F', 'L', 'V'};
const uint8_t flvVersion = 1;
const uint32_t tagRates[4] = {5512, 11025, 22050, 44100};

// Enhanced audio (Enhanced RTMP v2).
const uint32_t PACKET_MULTITRACK = 5;
const uint32_t PACKET_MODEX = 7;
const uint32_t NOT_MULTITRACK = 0xFF;
const uint32_t ONE_TRACK = 0, MANY_CODECS = 2; // and 1, many tracks of one codec
const uint32_t MODEX_LONG_SIZE = 256;          // the one-byte size says a 16-bit size follows
const uint32_t DEFAULT_TRACK = 0;

uint32_t BigEndian16(const uint8_t *bytes) { return (uint32_t)bytes[0] << 8 | bytes[1]; }

// Steps over ModEx wrappers from `*at`; the packet type after them.
bool SkipModEx(const PayloadSource *payload, uint32_t *at, uint32_t *packetType) {
    uint8_t scratch[2];
    while (*packetType == PACKET_MODEX) {
        const uint8_t *bytes = PayloadBytes(payload, *at, 1, scratch);
        if (bytes == NULL)
            return false;
        uint32_t size = (uint32_t)bytes[0] + 1;
        *at += 1;
        // A size byte of 255 gives 256. That is the marker for a 16-bit size, which is itself
        // stored less 1.
        if (size == MODEX_LONG_SIZE) {
            if ((bytes = PayloadBytes(payload, *at, 2, scratch)) == NULL)
                return false;
            size = BigEndian16(bytes) + 1;
            *at += 2;
        }
        *at += size;
        // The byte after the ModEx data holds the next packet type in its low four bits.
        if ((bytes = PayloadBytes(payload, *at, 1, scratch)) == NULL)
            return false;
        *packetType = bytes[0] & 0x0F;
        *at += 1;
    }
    return true;
}

// Walks the tracks from `at` up to the default track. False when the tag has
// none, or a field or a track's data runs past the payload first.
bool FindDefaultTrack(const PayloadSource *payload, uint32_t at, uint32_t multitrack, AudioPacket *packet) {
    uint8_t scratch[4];
    const uint8_t *bytes;
    for (;;) {
        if (multitrack == MANY_CODECS) {
            if ((bytes = PayloadBytes(payload, at, 4, scratch)) == NULL)
                return false;
            packet->fourcc = BigEndian32(bytes);
            at += 4;
        }
        if ((bytes = PayloadBytes(payload, at, 1, scratch)) == NULL)
            return false;
        uint32_t id = bytes[0];
        at += 1;
        uint32_t end = payload->size;
        if (multitrack != ONE_TRACK) {
            if ((bytes = PayloadBytes(payload, at, 3, scratch)) == NULL)
                return false;
            at += 3;
            // The end is summed in 64 bits, so a 24-bit size that runs past the payload is refused
            // rather than wrapped.
            uint64_t sized = (uint64_t)at + BigEndian24(bytes);
            if (sized > payload->size)
                return false;
            end = (uint32_t)sized;
        }
        if (id == DEFAULT_TRACK) {
            packet->start = at;
            packet->end = end;
            return true;
        }
        // A single track that is not the default one leaves nothing to take.
        if (multitrack == ONE_TRACK)
            return false;
        // The next track begins where this track's data ends.
        at = end;
    }
}

} // namespace

int ParseEnhancedPacket(const PayloadSource *payload, uint8_t tagByte, AudioPacket *packet) {
    uint32_t at = 1;
    uint32_t packetType = tagByte & 0x0F;
    uint8_t scratch[4];
    const uint8_t *bytes;
    if (!SkipModEx(payload, &at, &packetType))
        return 0;
    uint32_t multitrack = NOT_MULTITRACK;
    if (packetType == PACKET_MULTITRACK) {
        if ((bytes = PayloadBytes(payload, at, 1, scratch)) == NULL)
            return 0;
        multitrack = bytes[0] >> 4;
        packetType = bytes[0] & 0x0F;
        at += 1;
        // A multitrack byte naming another multitrack or a ModEx packet is refused, as is a
        // multitrack kind above 2.
        if (multitrack > MANY_CODECS || packetType == PACKET_MULTITRACK || packetType == PACKET_MODEX)
            return 0;
    }
    packet->packetType = packetType;
    // With many codecs, each track carries its own FourCC, which FindDefaultTrack reads.
    if (multitrack != MANY_CODECS) {
        if ((bytes = PayloadBytes(payload, at, 4, scratch)) == NULL)
            return 0;
        packet->fourcc = BigEndian32(bytes);
        at += 4;
    }
    if (multitrack == NOT_MULTITRACK) {
        packet->start = at;
        packet->end = payload->size;
        return 1;
    }
    return FindDefaultTrack(payload, at, multitrack, packet);
}

int IsFlvVersion1(const uint8_t *header, uint32_t count) {
    // The count is checked first, so memcmp never looks past the bytes the read returned.
    return count >= 4 && memcmp(header, flvSignature, sizeof flvSignature) == 0 && header[3] == flvVersion;
}

// Bits 3-2 index the table: tag byte 0xAF gives (0xAF >> 2) & 3 = 3, so 44100.
uint32_t TagRate(uint8_t tagByte) { return tagRates[(tagByte >> 2) & 3]; }
