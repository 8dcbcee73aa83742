/*
 * Recognises the "fLaC" marker and writes the 8-byte head before STREAMINFO: the marker, then a
 * block header flagging the last metadata block, type 0, length 34.
 */
#include "flv/form_flac.h"

#include <string.h>

namespace {

const uint8_t flacMarker[FLAC_MARKER_SIZE] = {'f', 'L', 'a', 'C'};
// The last metadata block, type 0 (STREAMINFO), 34 bytes long.
const uint8_t streamInfoBlockHeader[4] = {0x80, 0x00, 0x00, FLAC_STREAMINFO_SIZE};

} // namespace

int IsFlacMarker(const uint8_t *bytes) { return memcmp(bytes, flacMarker, sizeof flacMarker) == 0; }

void WriteFlacHead(uint8_t *out) {
    memcpy(out, flacMarker, sizeof flacMarker);
    memcpy(out + sizeof flacMarker, streamInfoBlockHeader, sizeof streamInfoBlockHeader);
}
