/*
 * Builds the canonical 44-byte WAV header from a format and a data size: a RIFF chunk with a
 * 16-byte fmt chunk, then the data chunk head, both size fields clamped to 32 bits.
 */
#include "flv/form_wav.h"

#include <string.h>

#include "flv/bytes.h"

void WriteWavHeader(const WavFormat *format, uint64_t dataSize, uint8_t *out) {
    // Bytes per sample frame, e.g. 2 channels of 16 bits give 4; the byte rate is rate times this.
    uint32_t blockAlign = format->channels * format->bitsPerSample / 8;
    memcpy(out, "RIFF", 4);
    PutLittleEndian(out + 4, Clamp32(36 + dataSize), 4);
    memcpy(out + 8, "WAVEfmt ", 8);
    PutLittleEndian(out + 16, 16, 4);
    PutLittleEndian(out + 20, format->formatTag, 2);
    PutLittleEndian(out + 22, format->channels, 2);
    PutLittleEndian(out + 24, format->rate, 4);
    PutLittleEndian(out + 28, format->rate * blockAlign, 4);
    PutLittleEndian(out + 32, blockAlign, 2);
    PutLittleEndian(out + 34, format->bitsPerSample, 2);
    memcpy(out + 36, "data", 4);
    PutLittleEndian(out + 40, Clamp32(dataSize), 4);
}
