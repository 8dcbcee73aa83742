// Flash ADPCM (SoundFormat 1) decoded to 16-bit PCM, the form a WAV file
// carries it in. A record's data is a bit string, most significant bit
// first: a 2-bit code size n - 2, then blocks, each a head per channel (the
// first sample, 16 bits signed, and a 6-bit step index) and up to 4095
// samples of one n-bit code per channel. Every block starts from its own
// head, so each record decodes on its own.
//
// Pure functions over bytes: nothing here reads a file or keeps state.
#ifndef TIMB_FLV_FORM_ADPCM_H
#define TIMB_FLV_FORM_ADPCM_H

#include <stdint.h>

enum : uint32_t {
    ADPCM_DECODED_BITS = 16, // the samples' size once decoded, as the WAV header states it
};

// Flash ADPCM (SoundFormat 1) decoded to 16-bit PCM. `data` is a record's
// payload less its first byte, `size` bytes; channels 1 or 2. An FLV
// payload is below 2^24 bytes, well inside what the count can hold.

// The PCM bytes that data decodes to: 2 x channels x whole samples. It
// follows from the length and the code size in the first 2 bits alone, so
// only data[0] is read (nothing when size is 0).
uint32_t AdpcmPcmSize(const uint8_t *data, uint32_t size, uint32_t channels);

// Decodes every whole sample into `pcm` (AdpcmPcmSize bytes): 16-bit
// little-endian, channels interleaved.
void DecodeAdpcm(const uint8_t *data, uint32_t size, uint32_t channels, uint8_t *pcm);

#endif
