// Byte order helpers the container and the stand-alone forms share.
#ifndef TIMB_FLV_BYTES_H
#define TIMB_FLV_BYTES_H

#include <stdint.h>

inline uint32_t BigEndian24(const uint8_t *bytes) {
    return (uint32_t)bytes[0] << 16 | (uint32_t)bytes[1] << 8 | bytes[2];
}

inline uint32_t BigEndian32(const uint8_t *bytes) { return (uint32_t)bytes[0] << 24 | BigEndian24(bytes + 1); }

// The low `count` bytes of `value`, least significant first.
inline void PutLittleEndian(uint8_t *out, uint64_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}

// A size for a 32-bit field: the largest it holds when it does not fit.
inline uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)value; }

#endif
