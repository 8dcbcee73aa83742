/*
 * Builds Ogg pages around packets and fills in each page's CRC-32 from slice tables built at
 * compile time. WriteOggPage writes the lacing values first so the body's place is known, moves
 * the packet there, then writes the header; the checksum covers header, lacing and body, with its
 * own field zeroed while it is computed.
 */
#include "flv/form_ogg.h"

#include <string.h>

#include "flv/bytes.h"

namespace {

const uint32_t OGG_CRC_AT = 22;
const uint32_t OGG_CRC_POLYNOMIAL = 0x04C11DB7;

// Eight tables: entries[0] is the byte-at-a-time table, entries[k] the
// remainder of a byte followed by k zero bytes, so eight bytes are folded
// into the checksum with eight look-ups at once.
const uint32_t CRC_SLICES = 8;

struct CrcTables {
    uint32_t entries[CRC_SLICES][256];
};

constexpr CrcTables MakeOggCrcTables() {
    CrcTables tables = {};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t remainder = i << 24;
        for (int bit = 0; bit < 8; bit++)
            remainder = (remainder & 0x80000000u) ? (remainder << 1) ^ OGG_CRC_POLYNOMIAL : remainder << 1;
        tables.entries[0][i] = remainder;
    }
    for (uint32_t k = 1; k < CRC_SLICES; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t previous = tables.entries[k - 1][i];
            // Each table extends the one before it by one more zero byte.
            tables.entries[k][i] = previous << 8 ^ tables.entries[0][previous >> 24];
        }
    return tables;
}

constexpr CrcTables oggCrc = MakeOggCrcTables();

// CRC-32 as Ogg carries it: initial value 0, not reflected, no final xor.
uint32_t OggCrc(uint32_t crc, const uint8_t *bytes, uint32_t count) {
    const uint32_t(*t)[256] = oggCrc.entries;
    for (; count >= CRC_SLICES; count -= CRC_SLICES, bytes += CRC_SLICES) {
        // The checksum is not reflected, so it folds into the next four bytes read big-endian; the
        // other four go through the lower tables.
        uint32_t high = crc ^ BigEndian32(bytes);
        crc = t[7][high >> 24] ^ t[6][high >> 16 & 0xFF] ^ t[5][high >> 8 & 0xFF] ^ t[4][high & 0xFF] ^ t[3][bytes[4]] ^
              t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    // Fewer than 8 bytes remain here, taken one at a time.
    for (; count > 0; count--, bytes++)
        crc = crc << 8 ^ t[0][(crc >> 24 ^ *bytes) & 0xFF];
    return crc;
}

} // namespace

void WriteOggPageHeader(const OggPageFields *fields, uint32_t lacingCount, const uint8_t *body, uint32_t bodySize,
                        uint8_t *out) {
    memcpy(out, "OggS", 4);
    out[4] = 0;
    out[5] = fields->headerType;
    PutLittleEndian(out + 6, fields->granule, 8);
    PutLittleEndian(out + 14, OGG_SERIAL, 4);
    PutLittleEndian(out + 18, fields->sequence, 4);
    // The field must be 0 while the checksum is taken over it.
    PutLittleEndian(out + OGG_CRC_AT, 0, 4);
    out[26] = (uint8_t)lacingCount;
    uint32_t headerSize = OGG_PAGE_HEADER_SIZE + lacingCount;
    // Chained: the header and lacing values, then the body.
    PutLittleEndian(out + OGG_CRC_AT, OggCrc(OggCrc(0, out, headerSize), body, bodySize), 4);
}

uint32_t WriteOggPage(const OggPageFields *fields, const uint8_t *packet, uint32_t size, uint8_t *out) {
    uint32_t lacing = WriteOggLacing(size, out + OGG_PAGE_HEADER_SIZE);
    uint8_t *body = out + OGG_PAGE_HEADER_SIZE + lacing;
    // memmove keeps the copy correct if `packet` overlaps the page being written.
    memmove(body, packet, size);
    WriteOggPageHeader(fields, lacing, body, size, out);
    return OGG_PAGE_HEADER_SIZE + lacing + size;
}
