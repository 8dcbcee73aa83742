// Flash ADPCM decoded to 16-bit PCM, the add-on's pure functions on their
// own: records worked out by hand for each code size (the step table, the
// index tables, the predictor and the index clamped at both ends), stereo,
// padding, several blocks and a short last one; the sizes of records too
// small for a block head; and thousands of random records against the
// reference decoder, which is written bit by bit apart from the add-on.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flv/form_adpcm.h"
#include "tests/reference/adpcm.h"
#include "tests/support/flv_muxer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Field {
    uint32_t value;
    int bits;
};

// A record's data from its fields, most significant bit first; the last
// byte is filled up with `padding` bits.
Bytes BitString(const std::vector<std::vector<Field>> &parts, uint32_t padding = 0) {
    mux::BitWriter writer;
    for (const std::vector<Field> &part : parts)
        for (const Field &field : part)
            writer.Put(field.value, field.bits);
    if (writer.bits % 8 != 0)
        writer.Put(padding ? 0xFF : 0, 8 - (int)(writer.bits % 8));
    return writer.bytes;
}

// The 2-bit field that gives the code size.
Field CodeSize(int bits) { return {(uint32_t)bits - 2, 2}; }

// A block head for one channel: its first sample and its step index.
std::vector<Field> Head(int sample, uint32_t stepIndex) { return {{(uint32_t)sample & 0xFFFF, 16}, {stepIndex, 6}}; }

Bytes Pcm(const std::vector<int> &samples) {
    Bytes out;
    for (int sample : samples) {
        out.push_back((uint8_t)(sample & 0xFF));
        out.push_back((uint8_t)((sample >> 8) & 0xFF));
    }
    return out;
}

// What the add-on makes of a record's data: its count, and exactly that
// many bytes decoded (a byte written past them would show).
Bytes Decoded(const Bytes &data, uint32_t channels) {
    uint32_t size = AdpcmPcmSize(data.data(), (uint32_t)data.size(), channels);
    const uint8_t guard = 0xA5;
    Bytes pcm(size + 8, guard);
    DecodeAdpcm(data.data(), (uint32_t)data.size(), channels, pcm.data());
    for (uint32_t i = size; i < pcm.size(); i++)
        EXPECT_EQ(pcm[i], guard) << "written past the " << size << " bytes counted";
    pcm.resize(size);
    return pcm;
}

struct HandCase {
    const char *name;
    Bytes data;
    uint32_t channels;
    std::vector<int> samples; // interleaved
};

void PrintTo(const HandCase &c, std::ostream *out) { *out << c.name; }

// STEP[i] is the step table's entry i; a code's magnitude bits add STEP,
// STEP/2, ... from the highest, and the halved step once more at the end.
std::vector<HandCase> HandCases() {
    return {
        // n = 2 from index 0 (7): 00: +3, index -1 clamps to 0; 01: +7+3,
        // index 2 (9); 10: -4, index 1 (8); 11: -(8+4), index 3. 32 bits.
        {"TwoBitCodesAndTheIndexClampedAtZero",
         BitString({{CodeSize(2)}, Head(-5, 0), {{0b00, 2}, {0b01, 2}, {0b10, 2}, {0b11, 2}}}),
         1,
         {-5, -2, 8, 4, -8}},
        // n = 3 from 32000, index 63 (3024): 011: +3024+1512+756 = 37292,
        // clamped to 32767, index 67 (4428); 111: -(4428+2214+1107) = 25018,
        // index 71 (6484); 100: -1621, index 70 (5894); 010: +5894+1473 =
        // 30764, index 72 (7132); 001: +3566+1783 clamps, index 71. One bit
        // of padding, set.
        {"ThreeBitCodesAndThePredictorClampedAtTheTop",
         BitString({{CodeSize(3)}, Head(32000, 63), {{0b011, 3}, {0b111, 3}, {0b100, 3}, {0b010, 3}, {0b001, 3}}}, 1),
         1,
         {32000, 32767, 25018, 23397, 30764, 32767}},
        // n = 4 from 1000, index 0 (7): 0111: +7+3+1+0 = 11, index 8 (16);
        // 1000: -2, index 7 (14); 0100: +14+1, index 9 (17); 0000: +2,
        // index 8. 40 bits.
        {"FourBitCodes",
         BitString({{CodeSize(4)}, Head(1000, 0), {{0b0111, 4}, {0b1000, 4}, {0b0100, 4}, {0b0000, 4}}}),
         1,
         {1000, 1011, 1009, 1024, 1026}},
        // n = 5 from -32000, index 63 (3024): 11111: -(3024+1512+756+378+189)
        // clamps to -32768, index 79 (13899); 01111: +13899+6949+3474+1737+868
        // = -5841, index 95 clamps to 88 (32767); 01000: +32767+2047 = 28973,
        // index 89 clamps to 88; 10000: -2047, index 87. Four bits of
        // padding, set: fewer than a code.
        {"FiveBitCodesAndTheIndexClampedAtTheTop",
         BitString({{CodeSize(5)}, Head(-32000, 63), {{0b11111, 5}, {0b01111, 5}, {0b01000, 5}, {0b10000, 5}}}, 1),
         1,
         {-32000, -32768, -5841, 28973, 26926}},
        // Stereo, n = 4: both heads, then each sample's left code first.
        // Left from 100, index 20 (50): 0001: +12+6 = 118, index 19 (45);
        // 1001: -(11+5) = 102, index 18. Right from -100, index 30 (130):
        // 1111: -(130+65+32+16) = -343, index 38 (279); 0011: +139+69+34 =
        // -101, index 37. Two bits of padding.
        {"StereoInterleavesLeftThenRight",
         BitString(
             {{CodeSize(4)}, Head(100, 20), Head(-100, 30), {{0b0001, 4}, {0b1111, 4}, {0b1001, 4}, {0b0011, 4}}}),
         2,
         {100, -100, 118, -343, 102, -101}},
        // Stereo, n = 3: one sample (011: +7+3+1, 111: -11, from index 0),
        // then 4 bits, set: a left code without its right one is padding.
        {"StereoHalfASampleIsPadding",
         BitString({{CodeSize(3)}, Head(0, 0), Head(0, 0), {{0b011, 3}, {0b111, 3}}}, 1),
         2,
         {0, 0, 11, -11}},
        // Just a head: 2 + 22 bits.
        {"OneSampleFromTheHeadAlone", BitString({{CodeSize(5)}, Head(-1, 40)}), 1, {-1}},
    };
}

class HandWorked : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandWorked, DecodesToTheSamplesWorkedOut) {
    const HandCase &c = GetParam();
    EXPECT_EQ(Decoded(c.data, c.channels), Pcm(c.samples));
}

INSTANTIATE_TEST_SUITE_P(Adpcm, HandWorked, ::testing::ValuesIn(HandCases()),
                         [](const ::testing::TestParamInfo<HandCase> &info) { return std::string(info.param.name); });

// n = 2 mono from 0 at index 0: every code 00 adds 7 >> 1 = 3 and keeps the
// index at 0, so the first block is 0, 3, ..., 3 x 4095. The second block
// starts from its own head; two codes follow, a short last block.
TEST(AdpcmBlocks, EachBlockStartsFromItsOwnHeadAndTheLastMayBeShort) {
    std::vector<Field> zeros(4095, Field{0, 2});
    Bytes data = BitString({{CodeSize(2)}, Head(0, 0), zeros, Head(-7000, 50), {{0b01, 2}, {0b00, 2}}});
    ASSERT_EQ(data.size(), 1030u) << "2 + 22 + 8190 + 22 + 4 bits";
    std::vector<int> samples;
    for (int k = 0; k <= 4095; k++)
        samples.push_back(3 * k);
    // Index 50 (876): 01: +876+438 = -5686, index 52 (1060); 00: +530.
    for (int sample : {-7000, -5686, -5156})
        samples.push_back(sample);
    EXPECT_EQ(Decoded(data, 1), Pcm(samples));
}

struct SizeCase {
    const char *name;
    uint8_t firstByte; // its top two bits give the code size
    uint32_t size;
    uint32_t channels;
    uint32_t samples; // per channel
};

void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.name; }

// Bits after the code size: 8 x size - 2. A block head takes 22 per
// channel, a block of n-bit codes 22 + 4095 n per channel.
const SizeCase sizeCases[] = {
    {"NoData", 0x00, 0, 1, 0},
    {"OneByte", 0x80, 1, 1, 0},
    {"TwoBytesHoldNoHead", 0x80, 2, 1, 0},
    {"ThreeBytesHoldAHeadExactly", 0x80, 3, 1, 1},             // 22 bits
    {"FourBytesHoldAHeadAndTwoCodes", 0x80, 4, 1, 3},          // 22 + 8
    {"StereoFiveBytesHoldNoHead", 0x80, 5, 2, 0},              // 38 < 44
    {"StereoSixBytesHoldBothHeads", 0x80, 6, 2, 1},            // 46: 44 + 2 padding
    {"TwoBitFullBlock", 0x00, 1027, 1, 4096},                  // 8214: 22 + 8190, 2 padding
    {"TwoBitFullBlockAndNoRoomForAHead", 0x00, 1029, 1, 4096}, // 18 more
    {"TwoBitFullBlockAndAHead", 0x00, 1030, 1, 4099},          // 26 more: a head, 2 codes
    // 82398 bits: two blocks of 44 + 40950, then 44 + 36 x 10 and 6 padding.
    {"FiveBitStereoTwoBlocksAndAShortOne", 0xC0, 10300, 2, 8192 + 1 + 36},
    {"ThreeBitStereoLastSampleWhole", 0x40, 7, 2, 2}, // 54: 44 + 6, 4 padding
};

class AdpcmSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AdpcmSize, CountsTheWholeSamplesFromTheFirstByteAlone) {
    const SizeCase &c = GetParam();
    // Only the first byte is at hand: the count must not look further.
    const uint8_t *data = c.size == 0 ? nullptr : &c.firstByte;
    EXPECT_EQ(AdpcmPcmSize(data, c.size, c.channels), 2 * c.channels * c.samples);
}

INSTANTIATE_TEST_SUITE_P(Adpcm, AdpcmSize, ::testing::ValuesIn(sizeCases),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

TEST(AdpcmSize, NoDataDecodesToNothingAndReadsNothing) {
    uint8_t untouched = 0xA5;
    DecodeAdpcm(nullptr, 0, 2, &untouched);
    EXPECT_EQ(untouched, 0xA5);
}

Bytes RandomBytes(std::mt19937 &random, size_t count) {
    Bytes bytes(count);
    for (uint8_t &byte : bytes)
        byte = (uint8_t)random();
    return bytes;
}

// Any bit string is a valid record: random ones of every code size, short
// and long (several blocks), mono and stereo, against the reference.
TEST(AdpcmRandom, EveryRecordDecodesAsTheReferenceDecodesIt) {
    std::mt19937 random(16);
    for (int i = 0; i < 2300; i++) {
        size_t size = i < 2000 ? random() % 64 : random() % 25000;
        uint32_t channels = 1 + random() % 2;
        Bytes data = RandomBytes(random, size);
        Bytes expected = reference::AdpcmSamples(data.data(), data.size(), channels);
        ASSERT_EQ(Decoded(data, channels), expected) << "record " << i << ": " << size << " bytes, " << channels
                                                     << " channels, code size " << (size ? (data[0] >> 6) + 2 : 0);
    }
}

// What a record cut short adds is where its whole record's samples begin,
// so a file that grows delivers the rest after what it delivered.
TEST(AdpcmRandom, ARecordCutShortDecodesToThePrefixOfTheWholeOne) {
    std::mt19937 random(17);
    for (int i = 0; i < 40; i++) {
        uint32_t channels = 1 + random() % 2;
        Bytes whole = RandomBytes(random, 3000 + random() % 9000);
        Bytes all = Decoded(whole, channels);
        for (size_t cut : {(size_t)1, (size_t)5, whole.size() / 3, whole.size() - 1}) {
            Bytes part = Decoded(Bytes(whole.begin(), whole.begin() + (long)cut), channels);
            ASSERT_LE(part.size(), all.size());
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin())) << "cut to " << cut << " bytes";
        }
    }
}

} // namespace
