/*
 * Encodes 16-bit samples into Flash ADPCM records bit by bit, and gives the FLV tag byte that
 * announces them. EncodeRecord writes a 2-bit code size first. Each block then opens with a head
 * per channel: a 16-bit sample and a 6-bit step index. After the head comes one code per channel
 * per frame, each chosen by NearestCode, which runs AfterCode on every possible code. AfterCode
 * takes the same step a decoder takes, so the predictor and index the encoder carries match what a
 * decoder rebuilds. The Encoder's stepIndex keeps the index across blocks and records.
 */
#include "tests/support/adpcm_encoder.h"

#include <stdlib.h>

#include "tests/support/flv_muxer.h"

namespace adpcm {

namespace {

// Step sizes for indexes 0 to 88, the range AfterCode clamps the index to.
const int steps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                       25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                       88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                       307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                       1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                       3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                       12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change by code magnitude, one row per code size: row codeBits - 2, entry code & (sign -
// 1), so 2-bit codes use two entries and 5-bit codes use all sixteen.
const int indexMoves[4][16] = {
    {-1, 2},
    {-1, -1, 2, 4},
    {-1, -1, -1, -1, 2, 4, 6, 8},
    {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16},
};

const int largestHeadIndex = 63; // what 6 bits hold

struct Channel {
    int predictor;
    int index;
};

int Limit(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// The state a decoder is in after `code`.
Channel AfterCode(Channel channel, uint32_t code, uint32_t codeBits) {
    // Worked example, 4-bit code 5 at index 0 (step 7): bit 4 adds 7 and the step halves to 3, bit
    // 2 is clear and the step drops to 1, bit 1 adds 1 and the step drops to 0, so diff is 8, the
    // predictor rises by 8 and the index moves by indexMoves[2][5] = 4.
    uint32_t sign = 1u << (codeBits - 1);
    int step = steps[channel.index];
    int diff = 0;
    for (uint32_t bit = sign >> 1; bit > 0; bit >>= 1) {
        if (code & bit)
            diff += step;
        step >>= 1;
    }
    diff += step;
    channel.predictor = Limit(code & sign ? channel.predictor - diff : channel.predictor + diff, -32768, 32767);
    channel.index = Limit(channel.index + indexMoves[codeBits - 2][code & (sign - 1)], 0, 88);
    return channel;
}

// Tries every code and keeps the one that lands nearest `target`.
uint32_t NearestCode(const Channel &channel, int target, uint32_t codeBits) {
    uint32_t best = 0;
    int bestError = -1;
    for (uint32_t code = 0; code < 1u << codeBits; code++) {
        int error = abs(AfterCode(channel, code, codeBits).predictor - target);
        // Strict < keeps the lowest code on ties.
        if (bestError < 0 || error < bestError) {
            best = code;
            bestError = error;
        }
    }
    return best;
}

// Whether frame `at` of a record would only take bits of the last byte that
// a decoder reads as a sample anyway: the block has room, the bits do too.
bool FitsInTheLastByte(const mux::BitWriter &bits, const Encoder &encoder, size_t at) {
    // Bits still free in the last byte: 24 bits written gives 0, 28 gives 4.
    size_t spare = (8 - bits.bits % 8) % 8;
    // at > 0 keeps an empty record from gaining a frame, and the block check keeps a repeat from
    // needing a new head.
    return at > 0 && at % blockSamples != 0 && spare >= encoder.codeBits * encoder.channels;
}

} // namespace

Bytes EncodeRecord(Encoder &encoder, const std::vector<int16_t> &samples, std::vector<int16_t> *aimed) {
    mux::BitWriter bits;
    bits.Put(encoder.codeBits - 2, 2);
    const size_t channels = encoder.channels;
    size_t frames = samples.size() / channels;
    std::vector<int16_t> frame(channels);
    Channel state[2];
    // Past the real frames, the loop goes on while one more frame's codes fit the spare bits, and
    // frame still holds the last real frame, which makes the repeat. For mono 4-bit with two
    // frames, the head reaches 24 bits, the second code reaches 28, and the 4 spare bits take a
    // third frame that repeats the second.
    for (size_t at = 0; at < frames || FitsInTheLastByte(bits, encoder, at); at++) {
        if (at < frames)
            frame.assign(samples.begin() + (long)(at * channels), samples.begin() + (long)((at + 1) * channels));
        for (size_t c = 0; c < channels; c++) {
            if (at % blockSamples == 0) {
                // Each block restarts from a head: the raw sample becomes the predictor and the
                // carried index, clamped to what 6 bits hold, is written; the head's sample takes
                // no code.
                state[c] = {frame[c], Limit(encoder.stepIndex[c], 0, largestHeadIndex)};
                bits.Put((uint32_t)frame[c] & 0xFFFF, 16);
                bits.Put((uint32_t)state[c].index, 6);
                continue;
            }
            uint32_t code = NearestCode(state[c], frame[c], encoder.codeBits);
            bits.Put(code, (int)encoder.codeBits);
            state[c] = AfterCode(state[c], code, encoder.codeBits);
            encoder.stepIndex[c] = state[c].index;
        }
        // Head samples and repeats are appended too, so aimed gets one frame for every frame the
        // record holds.
        aimed->insert(aimed->end(), frame.begin(), frame.end());
    }
    return bits.bytes;
}

uint8_t TagByte(uint32_t rate, uint32_t channels) {
    // Any rate but the first three maps to 3; 44100 stereo gives 0x10 | 0x0C | 0x02 | 1 = 0x1F.
    uint8_t rateBits = rate == 5512 ? 0 : rate == 11025 ? 1 : rate == 22050 ? 2 : 3;
    return (uint8_t)(0x10 | rateBits << 2 | 0x02 | (channels == 2 ? 1 : 0));
}

} // namespace adpcm
