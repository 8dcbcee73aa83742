#include "flv/form_ogg.h"

#include <string.h>

#include "flv/bytes.h"

namespace {

const uint32_t OGG_CRC_AT = 22;
const uint32_t OGG_CRC_POLYNOMIAL = 0x04C11DB7;

struct CrcTable {
    uint32_t entries[256];
};

constexpr CrcTable MakeOggCrcTable() {
    CrcTable table = {};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t remainder = i << 24;
        for (int bit = 0; bit < 8; bit++)
            remainder = (remainder & 0x80000000u) ? (remainder << 1) ^ OGG_CRC_POLYNOMIAL : remainder << 1;
        table.entries[i] = remainder;
    }
    return table;
}

constexpr CrcTable oggCrcTable = MakeOggCrcTable();

// CRC-32 as Ogg carries it: initial value 0, not reflected, no final xor.
uint32_t OggCrc(uint32_t crc, const uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        crc = crc << 8 ^ oggCrcTable.entries[(crc >> 24 ^ bytes[i]) & 0xFF];
    return crc;
}

} // namespace

uint32_t WriteOggLacing(uint32_t size, uint8_t *out) {
    uint32_t count = OggLacingCount(size);
    memset(out, 255, count - 1);
    out[count - 1] = (uint8_t)(size % 255);
    return count;
}

void WriteOggPageHeader(const OggPageFields *fields, uint32_t lacingCount, const uint8_t *body, uint32_t bodySize,
                        uint8_t *out) {
    memcpy(out, "OggS", 4);
    out[4] = 0;
    out[5] = fields->headerType;
    PutLittleEndian(out + 6, fields->granule, 8);
    PutLittleEndian(out + 14, OGG_SERIAL, 4);
    PutLittleEndian(out + 18, fields->sequence, 4);
    PutLittleEndian(out + OGG_CRC_AT, 0, 4);
    out[26] = (uint8_t)lacingCount;
    uint32_t headerSize = OGG_PAGE_HEADER_SIZE + lacingCount;
    PutLittleEndian(out + OGG_CRC_AT, OggCrc(OggCrc(0, out, headerSize), body, bodySize), 4);
}

uint32_t WriteOggPage(const OggPageFields *fields, const uint8_t *packet, uint32_t size, uint8_t *out) {
    uint32_t lacing = WriteOggLacing(size, out + OGG_PAGE_HEADER_SIZE);
    uint8_t *body = out + OGG_PAGE_HEADER_SIZE + lacing;
    memmove(body, packet, size);
    WriteOggPageHeader(fields, lacing, body, size, out);
    return OGG_PAGE_HEADER_SIZE + lacing + size;
}
