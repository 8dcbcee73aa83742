// The canonical 44-byte WAV header that PCM, G.711 and decoded ADPCM stand
// behind.
#ifndef TIMB_FLV_FORM_WAV_H
#define TIMB_FLV_FORM_WAV_H

#include <stdint.h>

enum : uint32_t {
    WAV_HEADER_SIZE = 44,
    WAV_FORMAT_PCM = 1,
    WAV_FORMAT_ALAW = 6,
    WAV_FORMAT_MULAW = 7,
};

struct WavFormat {
    uint32_t formatTag;
    uint32_t channels;
    uint32_t rate;
    uint32_t bitsPerSample;
};

// Writes the header of a file whose data, behind it, is `dataSize` bytes.
// Sizes above 0xFFFFFFFF are written as 0xFFFFFFFF.
void WriteWavHeader(const WavFormat *format, uint64_t dataSize, uint8_t *out);

#endif
