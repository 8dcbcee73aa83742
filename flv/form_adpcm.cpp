#include "flv/form_adpcm.h"

#include <stddef.h>

namespace {

const uint32_t CODE_SIZE_BITS = 2; // the field that gives the code size less 2
const uint32_t SMALLEST_CODE = 2;
const uint32_t CODE_SIZES = 4;
const uint32_t HEAD_SAMPLE_BITS = 16;
const uint32_t HEAD_INDEX_BITS = 6;
const uint32_t HEAD_BITS = HEAD_SAMPLE_BITS + HEAD_INDEX_BITS; // a channel's part of a block head
const uint32_t CODED_SAMPLES_PER_BLOCK = 4095;                 // after the head's own sample
const uint32_t BLOCK_SAMPLES = CODED_SAMPLES_PER_BLOCK + 1;
const uint32_t MOST_CHANNELS = 2;
const uint32_t PCM_SAMPLE_BYTES = 2;
const uint32_t SAMPLE_SIGN = 0x8000; // of the head's 16-bit sample
const int32_t LOWEST_SAMPLE = -32768;
const int32_t HIGHEST_SAMPLE = 32767;
constexpr int32_t LARGEST_STEP_INDEX = 88;
constexpr uint32_t STEP_INDICES = LARGEST_STEP_INDEX + 1;

// The IMA ADPCM step table.
constexpr int32_t adpcmSteps[STEP_INDICES] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// How a code's magnitude moves the step index, one table per code size.
constexpr int8_t indexChanges2[2] = {-1, 2};
constexpr int8_t indexChanges3[4] = {-1, -1, 2, 4};
constexpr int8_t indexChanges4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t indexChanges5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};

constexpr int32_t Clamp(int32_t value, int32_t lowest, int32_t highest) {
    return value < lowest ? lowest : value > highest ? highest : value;
}

// ---- What a code does ----

// The difference a code's magnitude makes at `step`: for each magnitude bit
// from the highest down, the step when the bit is set, the step halving
// after each; then the halved step once more.
constexpr int32_t Difference(int32_t step, uint32_t magnitude, uint32_t magnitudeBits) {
    int32_t difference = 0;
    for (uint32_t bit = 1u << magnitudeBits >> 1; bit != 0; bit >>= 1) {
        if (magnitude & bit)
            difference += step;
        step >>= 1;
    }
    return difference + step;
}

// For every step index and magnitude (at index << magnitude bits |
// magnitude): the difference the code makes and the step index after it.
// Worked out once, at compile time, so that decoding a code is two loads.
template <size_t Entries> struct CodeOutcomes {
    uint16_t difference[Entries]; // at most 32767 + 16383 + 8191 + 4095 + 2047
    uint8_t nextStepIndex[Entries];
};

template <uint32_t MagnitudeBits, size_t Magnitudes>
constexpr CodeOutcomes<(STEP_INDICES << MagnitudeBits)> OutcomesOf(const int8_t (&indexChanges)[Magnitudes]) {
    static_assert(Magnitudes == 1u << MagnitudeBits, "one index change for each magnitude");
    CodeOutcomes<(STEP_INDICES << MagnitudeBits)> outcomes = {};
    for (uint32_t index = 0; index < STEP_INDICES; index++) {
        for (uint32_t magnitude = 0; magnitude < Magnitudes; magnitude++) {
            uint32_t at = index << MagnitudeBits | magnitude;
            outcomes.difference[at] = (uint16_t)Difference(adpcmSteps[index], magnitude, MagnitudeBits);
            outcomes.nextStepIndex[at] =
                (uint8_t)Clamp((int32_t)index + indexChanges[magnitude], 0, LARGEST_STEP_INDEX);
        }
    }
    return outcomes;
}

constexpr auto outcomes2 = OutcomesOf<1>(indexChanges2);
constexpr auto outcomes3 = OutcomesOf<2>(indexChanges3);
constexpr auto outcomes4 = OutcomesOf<3>(indexChanges4);
constexpr auto outcomes5 = OutcomesOf<4>(indexChanges5);

// ---- The bit string ----

uint32_t CodeSizeOf(uint8_t firstByte) { return (uint32_t)(firstByte >> (8 - CODE_SIZE_BITS)) + SMALLEST_CODE; }

// Samples per channel that `bits` hold after the code size field: whole
// blocks of 4096, then a block with as many samples as fit after its head.
// Bits that hold no head or no whole sample are padding.
uint64_t WholeSamples(uint64_t bits, uint32_t codeBits, uint32_t channels) {
    uint64_t head = (uint64_t)HEAD_BITS * channels;
    uint64_t sample = (uint64_t)codeBits * channels;
    uint64_t block = head + CODED_SAMPLES_PER_BLOCK * sample;
    uint64_t samples = bits / block * BLOCK_SAMPLES;
    uint64_t rest = bits % block;
    if (rest >= head)
        samples += 1 + (rest - head) / sample;
    return samples;
}

uint64_t BitsAfterCodeSize(uint32_t size) { return (uint64_t)size * 8 - CODE_SIZE_BITS; }

// Bits from a byte string, most significant first, through a 64-bit cache
// whose top `count` bits are the next ones. Past the end it gives zeros.
struct BitCursor {
    const uint8_t *bytes;
    uint32_t size;
    uint32_t next; // the first byte not yet in the cache
    uint32_t count;
    uint64_t cache;
};

const uint32_t CACHE_BITS = 64;
const uint32_t WORD_BYTES = 8;
// A refill leaves at least this many bits, enough for any one read here.
const uint32_t REFILLED_BITS = CACHE_BITS - 8;

inline uint64_t BigEndian64(const uint8_t *at) {
    return (uint64_t)at[0] << 56 | (uint64_t)at[1] << 48 | (uint64_t)at[2] << 40 | (uint64_t)at[3] << 32 |
           (uint64_t)at[4] << 24 | (uint64_t)at[5] << 16 | (uint64_t)at[6] << 8 | (uint64_t)at[7];
}

// The 8 bytes from `next` on, big-endian; zeros for those past the end.
uint64_t WordNearTheEnd(const uint8_t *bytes, uint32_t next, uint32_t size) {
    uint64_t word = 0;
    for (uint32_t i = 0; i < WORD_BYTES; i++)
        word = word << 8 | (next < size && i < size - next ? bytes[next + i] : 0);
    return word;
}

// Tops the cache up to REFILLED_BITS or more with one 8-byte load: the
// whole bytes it adds are counted, and the part of the next byte it also
// brings is the same bits the next refill puts there. Inline and over a
// cursor the caller keeps locally, so the decoding loop holds it in
// registers.
inline void Refill(BitCursor *bits) {
    bool wordInside = bits->size >= WORD_BYTES && bits->next <= bits->size - WORD_BYTES;
    uint64_t word =
        wordInside ? BigEndian64(bits->bytes + bits->next) : WordNearTheEnd(bits->bytes, bits->next, bits->size);
    bits->cache |= word >> bits->count;
    bits->next += (CACHE_BITS - 1 - bits->count) / 8;
    bits->count |= REFILLED_BITS;
}

// `count` bits, 1 to 32, which the cache must hold.
inline uint32_t TakeBits(BitCursor *bits, uint32_t count) {
    uint32_t value = (uint32_t)(bits->cache >> (CACHE_BITS - count));
    bits->cache <<= count;
    bits->count -= count;
    return value;
}

uint32_t NextBits(BitCursor *bits, uint32_t count) {
    if (bits->count < count)
        Refill(bits);
    return TakeBits(bits, count);
}

// ---- Decoding ----

struct ChannelState {
    int32_t predictor;
    uint32_t stepIndex;
};

inline void PutSample(uint8_t *out, int32_t sample) {
    out[0] = (uint8_t)sample;
    out[1] = (uint8_t)((uint32_t)sample >> 8);
}

// A block head: each channel's first sample, which is also its predictor,
// and its step index (6 bits, so never beyond the table).
void DecodeBlockHead(BitCursor *bits, ChannelState *states, uint32_t channels, uint8_t *out) {
    for (uint32_t c = 0; c < channels; c++) {
        uint32_t raw = NextBits(bits, HEAD_SAMPLE_BITS);
        int32_t sample = (int32_t)raw - (int32_t)((raw & SAMPLE_SIGN) << 1);
        states[c].predictor = sample;
        states[c].stepIndex = NextBits(bits, HEAD_INDEX_BITS);
        PutSample(out + PCM_SAMPLE_BYTES * c, sample);
    }
}

// One code moves the predictor by its difference, down when its sign bit is
// set, and sets the step index. Returns the new sample.
template <uint32_t CodeBits, const auto &Outcomes> inline int32_t DecodeCode(ChannelState *state, uint32_t code) {
    const uint32_t magnitudeBits = CodeBits - 1;
    uint32_t at = state->stepIndex << magnitudeBits | (code & ((1u << magnitudeBits) - 1));
    int32_t difference = Outcomes.difference[at];
    int32_t predictor = (code >> magnitudeBits) ? state->predictor - difference : state->predictor + difference;
    state->predictor = Clamp(predictor, LOWEST_SAMPLE, HIGHEST_SAMPLE);
    state->stepIndex = Outcomes.nextStepIndex[at];
    return state->predictor;
}

// The `samples` coded samples after a block head, from the state the heads
// set, channels interleaved. The cursor and the channels' state are worked on in local copies: the
// output is bytes, which the compiler must otherwise assume they alias.
typedef void (*BlockBody)(BitCursor *bits, const ChannelState *heads, uint32_t samples, uint8_t *out);

template <uint32_t CodeBits, uint32_t Channels, const auto &Outcomes>
void DecodeBlockBody(BitCursor *bits, const ChannelState *heads, uint32_t samples, uint8_t *out) {
    BitCursor cursor = *bits;
    ChannelState first = heads[0], second = heads[Channels - 1];
    for (uint32_t s = 0; s < samples; s++) {
        if (cursor.count < CodeBits * Channels)
            Refill(&cursor);
        PutSample(out, DecodeCode<CodeBits, Outcomes>(&first, TakeBits(&cursor, CodeBits)));
        if (Channels == 2)
            PutSample(out + PCM_SAMPLE_BYTES, DecodeCode<CodeBits, Outcomes>(&second, TakeBits(&cursor, CodeBits)));
        out += PCM_SAMPLE_BYTES * Channels;
    }
    *bits = cursor;
}

// Indexed by channels less 1 and code size less 2.
const BlockBody blockBodies[MOST_CHANNELS][CODE_SIZES] = {
    {DecodeBlockBody<2, 1, outcomes2>, DecodeBlockBody<3, 1, outcomes3>, DecodeBlockBody<4, 1, outcomes4>,
     DecodeBlockBody<5, 1, outcomes5>},
    {DecodeBlockBody<2, 2, outcomes2>, DecodeBlockBody<3, 2, outcomes3>, DecodeBlockBody<4, 2, outcomes4>,
     DecodeBlockBody<5, 2, outcomes5>},
};

} // namespace

uint32_t AdpcmPcmSize(const uint8_t *data, uint32_t size, uint32_t channels) {
    if (size == 0)
        return 0;
    uint64_t samples = WholeSamples(BitsAfterCodeSize(size), CodeSizeOf(data[0]), channels);
    return (uint32_t)(samples * channels * PCM_SAMPLE_BYTES);
}

void DecodeAdpcm(const uint8_t *data, uint32_t size, uint32_t channels, uint8_t *pcm) {
    if (size == 0)
        return;
    uint32_t codeBits = CodeSizeOf(data[0]);
    BlockBody body = blockBodies[channels - 1][codeBits - SMALLEST_CODE];
    uint64_t samples = WholeSamples(BitsAfterCodeSize(size), codeBits, channels);
    BitCursor bits = {data, size, 0, 0, 0};
    NextBits(&bits, CODE_SIZE_BITS);
    uint32_t frameBytes = PCM_SAMPLE_BYTES * channels;
    ChannelState states[MOST_CHANNELS];
    while (samples > 0) {
        uint32_t inBlock = samples < BLOCK_SAMPLES ? (uint32_t)samples : BLOCK_SAMPLES;
        DecodeBlockHead(&bits, states, channels, pcm);
        body(&bits, states, inBlock - 1, pcm + frameBytes);
        pcm += (uint64_t)frameBytes * inBlock;
        samples -= inBlock;
    }
}
