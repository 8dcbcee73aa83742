/*
 * Decodes Flash ADPCM data into 16-bit little-endian PCM. The Bits reader pulls fields most
 * significant bit first. AdpcmSamples reads the code size once, then each block's head for every
 * channel. DecodeCode turns each code into a sample by updating that channel's predictor and step
 * index. Every block head resets the channel state, so each block decodes without reference to the
 * one before it.
 */
#include "tests/reference/adpcm.h"

namespace reference {

namespace {

const int stepTable[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                           25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                           88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                           307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                           1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                           3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                           12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The index changes for each code size, chosen by codeBits - 2 and looked up by the code's
// magnitude bits (the code less its sign bit). For example, the 4-bit code 0b1101 has magnitude 5,
// which adds 4 to the index.
const std::vector<int> indexTables[4] = {
    {-1, 2},
    {-1, -1, 2, 4},
    {-1, -1, -1, -1, 2, 4, 6, 8},
    {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16},
};

struct Bits {
    const uint8_t *data;
    uint64_t size;
    uint64_t at = 0;

    // Counts the bits not yet taken; with size 3 and at 22 this is 2.
    uint64_t Left() const { return size * 8 - at; }

    // Does not stop at the end of the data, so callers check Left before taking bits.
    uint32_t Take(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i++, at++)
            value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1);
        return value;
    }
};

struct Channel {
    int predictor = 0;
    int index = 0;
};

int Between(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void Put(std::vector<uint8_t> &out, int sample) {
    out.push_back((uint8_t)(sample & 0xFF));
    out.push_back((uint8_t)((sample >> 8) & 0xFF));
}

// Builds the difference from the step. Each magnitude bit, from the highest down, adds the current
// step if it is set, and the step halves after each bit; the last half is added at the end.
// Example with codeBits 4, index 0 (step 7) and code 0b0011: bit 4 is off and step becomes 3; bit
// 2 is on, so diff is 3 and step becomes 1; bit 1 is on, so diff is 4 and step becomes 0. Adding 0
// leaves diff at 4, so the predictor rises by 4, and the index moves by -1 but is clamped to 0.
int DecodeCode(Channel &channel, uint32_t code, int codeBits) {
    uint32_t sign = 1u << (codeBits - 1);
    int step = stepTable[channel.index];
    int diff = 0;
    for (uint32_t bit = sign >> 1; bit >= 1; bit >>= 1) {
        if (code & bit)
            diff += step;
        step >>= 1;
    }
    diff += step;
    int predictor = (code & sign) ? channel.predictor - diff : channel.predictor + diff;
    // The predictor is clamped to the 16-bit sample range, and the index to the table's 89
    // entries, before the next code uses them.
    channel.predictor = Between(predictor, -32768, 32767);
    channel.index = Between(channel.index + indexTables[codeBits - 2][code & (sign - 1)], 0, 88);
    return channel.predictor;
}

} // namespace

std::vector<uint8_t> AdpcmSamples(const uint8_t *data, uint64_t size, uint32_t channels) {
    std::vector<uint8_t> out;
    if (size == 0)
        return out;
    Bits bits{data, size};
    // The first two bits give the code size, from 2 to 5 bits.
    int codeBits = (int)bits.Take(2) + 2;
    Channel state[2];
    // A new block needs a full 22-bit head for each channel, so stereo needs 44 bits. Trailing
    // bits too few for a whole head are dropped.
    while (bits.Left() >= 22 * channels) {
        for (uint32_t c = 0; c < channels; c++) {
            uint32_t first = bits.Take(16);
            // Sign-extends the 16-bit head sample, so 0xFFFF becomes -1. The head sample is also
            // output as the block's first sample.
            state[c].predictor = first >= 0x8000 ? (int)first - 0x10000 : (int)first;
            state[c].index = (int)bits.Take(6);
            Put(out, state[c].predictor);
        }
        // Up to 4095 coded frames follow each head, one code per channel, with the channels
        // interleaved. The loop stops early when too few bits remain for a whole frame.
        for (int count = 0; count < 4095 && bits.Left() >= (uint64_t)codeBits * channels; count++)
            for (uint32_t c = 0; c < channels; c++)
                Put(out, DecodeCode(state[c], bits.Take(codeBits), codeBits));
    }
    return out;
}

} // namespace reference
