// A Flash ADPCM encoder for the tests, plain rather than fast: it writes the
// records a Flash encoder writes (a 2-bit code size, then blocks of a head
// per channel and up to 4095 samples of one code per channel), with 2-, 3-,
// 4- or 5-bit codes, where ffmpeg writes only 4-bit ones. Each code is the
// one whose decoded sample comes nearest the input. Written apart from the
// add-on: nothing here comes from its code.
#ifndef TIMB_FLV_TESTS_SUPPORT_ADPCM_ENCODER_H
#define TIMB_FLV_TESTS_SUPPORT_ADPCM_ENCODER_H

#include <stdint.h>

#include <vector>

namespace adpcm {

using Bytes = std::vector<uint8_t>;

const uint32_t blockSamples = 4096; // a head's sample and 4095 coded ones

// The step index each channel carries from block to block and from record
// to record, as an encoder does; a head can state 0 to 63 of it.
struct Encoder {
    uint32_t codeBits = 4; // 2 to 5
    uint32_t channels = 1; // 1 or 2
    int stepIndex[2] = {0, 0};
};

// One record's data, the FLV audio payload less its first byte, for
// `samples` (channels interleaved, a whole number of frames): full blocks
// of 4096 samples and a shorter last one when the count asks for it. Bits
// left in the last byte are read by every decoder as codes when they can
// hold a whole sample, so such bits repeat the last sample; `aimed` gets
// the samples the record was encoded to hold, those repeats included.
Bytes EncodeRecord(Encoder &encoder, const std::vector<int16_t> &samples, std::vector<int16_t> *aimed);

// The first byte of an FLV audio tag of Flash ADPCM: SoundFormat 1, the rate
// (5512, 11025, 22050 or 44100), 16-bit, mono or stereo.
uint8_t TagByte(uint32_t rate, uint32_t channels);

} // namespace adpcm

#endif
