// Ogg pages (RFC 3533) for the codecs that stand alone only in Ogg: Opus
// and Speex. One logical stream per audio byte stream; a page holds whole
// packets only, at most 255 lacing values of them.
#ifndef TIMB_FLV_FORM_OGG_H
#define TIMB_FLV_FORM_OGG_H

#include <stdint.h>
#include <string.h>

enum : uint32_t {
    OGG_PAGE_HEADER_SIZE = 27, // before the lacing values
    OGG_LARGEST_LACING = 255,
    OGG_LARGEST_PACKET = 254 * 255 + 254, // what one page's 255 lacing values hold
    OGG_SERIAL = 0x464C5641,              // "FLVA"
    OGG_FIRST_AUDIO_PAGE = 2,             // after the identification and comment pages
};

enum : uint8_t {
    OGG_CONTINUED = 0x01,
    OGG_BEGINNING = 0x02, // the first page of the logical stream
};

// Which codec began the stream's one Ogg logical stream.
enum OggCodec : uint8_t { OGG_NONE, OGG_OPUS, OGG_SPEEX };

// What a page says besides its packets.
struct OggPageFields {
    uint64_t granule;
    uint32_t sequence;
    uint8_t headerType;
};

// Lacing values a packet of `size` bytes takes: one per 255 bytes, and one
// below 255 to end it.
inline uint32_t OggLacingCount(uint32_t size) { return size / 255 + 1; }

// Writes the lacing values of a packet of `size` bytes; returns their count.
// Every record's page writes them, so this is inline.
inline uint32_t WriteOggLacing(uint32_t size, uint8_t *out) {
    // Nearly every packet is under 255 bytes: one value, its size.
    if (size < 255) {
        *out = (uint8_t)size;
        return 1;
    }
    uint32_t count = OggLacingCount(size);
    memset(out, 255, count - 1);
    out[count - 1] = (uint8_t)(size % 255);
    return count;
}

// A page header of `lacingCount` values, already written at
// out[OGG_PAGE_HEADER_SIZE..], over the `bodySize` bytes of `body`, whose
// checksum it carries.
void WriteOggPageHeader(const OggPageFields *fields, uint32_t lacingCount, const uint8_t *body, uint32_t bodySize,
                        uint8_t *out);

// A whole page holding one packet: header, lacing values and the packet.
// Returns its length, OGG_PAGE_HEADER_SIZE + lacing + size.
uint32_t WriteOggPage(const OggPageFields *fields, const uint8_t *packet, uint32_t size, uint8_t *out);

inline uint32_t OggPageSize(uint32_t packetSize) {
    return OGG_PAGE_HEADER_SIZE + OggLacingCount(packetSize) + packetSize;
}

#endif
