/*
 * Recognises an OpusHead, holds the fixed OpusTags packet, and counts a packet's 48 kHz samples
 * from its TOC byte.
 */
#include "flv/form_opus.h"

#include <string.h>

namespace {

const uint8_t opusHeadMagic[OPUS_HEAD_MAGIC_SIZE] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
const uint32_t SILK_CONFIGS_END = 12, HYBRID_CONFIGS_END = 16;

} // namespace

const uint8_t opusTags[OPUS_TAGS_SIZE] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 8, 0, 0, 0,
                                          't', 'i', 'm', 'b', '_', 'f', 'l', 'v', 0, 0, 0, 0};

int IsOpusHeadMagic(const uint8_t *bytes) { return memcmp(bytes, opusHeadMagic, sizeof opusHeadMagic) == 0; }

uint32_t OpusPacketSamples(uint8_t toc, uint8_t frameCountByte) {
    static const uint32_t silk[4] = {480, 960, 1920, 2880};
    static const uint32_t hybrid[2] = {480, 960};
    static const uint32_t celt[4] = {120, 240, 480, 960};
    // Configs 0-11 are SILK (10 to 60 ms), 12-15 hybrid (10 or 20 ms), 16-31 CELT (2.5 to 20 ms).
    uint32_t config = toc >> 3;
    uint32_t frame = config < SILK_CONFIGS_END     ? silk[config & 3]
                     : config < HYBRID_CONFIGS_END ? hybrid[config & 1]
                                                   : celt[config & 3];
    uint32_t code = toc & 3;
    // Codes 1 and 2 hold two frames, code 3 a count in the next byte's low 6 bits: CELT config 31
    // with count 3 gives 3 x 960 = 2880.
    uint32_t frames = code == 0 ? 1 : code < 3 ? 2 : (uint32_t)(frameCountByte & 0x3F);
    return frame * frames;
}
