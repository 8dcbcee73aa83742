// The native FLAC stream's head: "fLaC" and the STREAMINFO metadata block.
// A FLAC SequenceStart carries either the whole head or the bare 34 bytes of
// STREAMINFO, which this head stands in front of.
#ifndef TIMB_FLV_FORM_FLAC_H
#define TIMB_FLV_FORM_FLAC_H

#include <stdint.h>

enum : uint32_t {
    FLAC_MARKER_SIZE = 4,
    FLAC_HEAD_SIZE = 8, // "fLaC" and the STREAMINFO block header
    FLAC_STREAMINFO_SIZE = 34,
};

// Whether `bytes` (FLAC_MARKER_SIZE of them) begin a native FLAC stream.
int IsFlacMarker(const uint8_t *bytes);

// "fLaC" and the header of a last metadata block of type 0 (STREAMINFO),
// 34 bytes long: FLAC_HEAD_SIZE bytes.
void WriteFlacHead(uint8_t *out);

#endif
