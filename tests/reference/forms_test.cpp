// The reference's codec forms against bytes worked out by hand: the WAV
// header, AudioSpecificConfig parsing and ADTS headers, the enhanced audio
// tag's framing (ModEx, multitrack), and the FLAC stream head.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/reference/forms.h"
#include "tests/support/flv_builder.h"

namespace {

using fixture::Join;
using fixture::Text;

using reference::Bytes;

// Assembles `count` bytes little-endian, starting from the highest and shifting each down by 8.
// For example, 0x44, 0xAC at offset 24 give 0xAC44, that is 44100. `count` above 4 would overflow
// the 32-bit value.
uint32_t Le(const Bytes &bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = value << 8 | bytes[at + (size_t)i];
    return value;
}

// ---- WAV header ----

TEST(WavHeader, PcmSixteenBitStereo44100Exactly) {
    // Traced from sound byte 0x3F: its top four bits give format 3, the rate bits give 44100, and
    // the size and type bits give 16 bits and stereo. So the RIFF size is 1000 + 36 = 0x040C, the
    // byte rate is 44100 * 2 * 2 = 0x02B110, the block align is 4 and the data size is 0x03E8.
    Bytes expected = Join({Text("RIFF"),
                           {0x0C, 0x04, 0x00, 0x00},
                           Text("WAVEfmt "),
                           {0x10, 0x00, 0x00, 0x00},
                           {0x01, 0x00},
                           {0x02, 0x00},
                           {0x44, 0xAC, 0x00, 0x00},
                           {0x10, 0xB1, 0x02, 0x00},
                           {0x04, 0x00},
                           {0x10, 0x00},
                           Text("data"),
                           {0xE8, 0x03, 0x00, 0x00}});
    // The whole 44 bytes are compared, so fields no case below reads (the "fmt " and "data" tags
    // and the 16-byte fmt length) are pinned here.
    EXPECT_EQ(reference::WavHeader(0x3F, 1000), expected);
}

// Fields are the values expected in the header. `riffSize` is `dataSize` + 36 and `dataField` is
// `dataSize`, each capped at 0xFFFFFFFF once it no longer fits 32 bits.
struct WavCase {
    const char *name;
    uint8_t soundByte;
    uint64_t dataSize;
    uint32_t formatTag, channels, rate, byteRate, blockAlign, bits, riffSize, dataField;
};

// Lets gtest print a case by its name instead of dumping its bytes when a check fails.
void PrintTo(const WavCase &c, std::ostream *out) { *out << c.name; }

class WavFields : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavFields, FollowTheFirstRecordsByteZero) {
    const WavCase &c = GetParam();
    Bytes h = reference::WavHeader(c.soundByte, c.dataSize);
    // This is an assertion and not an expectation because the Le reads below go up to byte 43.
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 4), Text("RIFF"));
    EXPECT_EQ(Le(h, 4, 4), c.riffSize);
    EXPECT_EQ(Le(h, 20, 2), c.formatTag);
    EXPECT_EQ(Le(h, 22, 2), c.channels);
    EXPECT_EQ(Le(h, 24, 4), c.rate);
    EXPECT_EQ(Le(h, 28, 4), c.byteRate);
    EXPECT_EQ(Le(h, 32, 2), c.blockAlign);
    EXPECT_EQ(Le(h, 34, 2), c.bits);
    EXPECT_EQ(Le(h, 40, 4), c.dataField);
}

// The two overflow cases part at 2^32 - 36. 0xFFFFFFF0 + 36 no longer fits the RIFF field, which
// caps, while the data field still holds the size. At 2^32 both fields cap.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, WavFields,
    ::testing::Values(
        WavCase{"PcmU8Mono5512", 0x00, 10, 1, 1, 5512, 5512, 1, 8, 46, 10},
        WavCase{"PcmLittleEndianS16Mono11025", 0x36, 0, 1, 1, 11025, 22050, 2, 16, 36, 0},
        WavCase{"PcmS16Stereo22050", 0x0B, 4, 1, 2, 22050, 88200, 4, 16, 40, 4},
        WavCase{"ALawMonoIgnoresRateAndSizeBits", 0x7E, 8, 6, 1, 8000, 8000, 1, 8, 44, 8},
        WavCase{"MuLawStereo", 0x81, 8, 7, 2, 8000, 16000, 2, 8, 44, 8},
        WavCase{"AdpcmIsSixteenBitWhateverItsSizeBit", 0x14, 8, 1, 1, 11025, 22050, 2, 16, 44, 8},
        WavCase{"AdpcmStereo44100", 0x1F, 16, 1, 2, 44100, 176400, 4, 16, 52, 16},
        WavCase{"RiffSizeOverflowsFirst", 0x00, 0xFFFFFFF0ull, 1, 1, 5512, 5512, 1, 8, 0xFFFFFFFF, 0xFFFFFFF0},
        WavCase{"BothSizesOverflow", 0x00, 0x100000000ull, 1, 1, 5512, 5512, 1, 8, 0xFFFFFFFF, 0xFFFFFFFF}),
    [](const ::testing::TestParamInfo<WavCase> &info) { return std::string(info.param.name); });

// ---- AudioSpecificConfig and ADTS ----

struct ConfigCase {
    const char *name;
    Bytes config;
    bool usable;
    uint32_t objectType, frequencyIndex, channels;
};

void PrintTo(const ConfigCase &c, std::ostream *out) { *out << c.name; }

class AudioSpecificConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(AudioSpecificConfig, GivesWhatTheHeaderNeeds) {
    const ConfigCase &c = GetParam();
    reference::AacConfig got = reference::ParseAudioSpecificConfig(c.config);
    EXPECT_EQ(got.usable, c.usable);
    // An unusable case that names a nonzero type, such as IndexThirteen, still pins the fields
    // read before the config was rejected.
    if (c.usable || c.objectType != 0) {
        EXPECT_EQ(got.objectType, c.objectType);
        EXPECT_EQ(got.frequencyIndex, c.frequencyIndex);
        EXPECT_EQ(got.channels, c.channels);
    }
}

// Bits worked out field by field; objectType 0 in an unusable case means
// the fields are not looked at.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, AudioSpecificConfig,
    ::testing::Values(
        ConfigCase{"LcStereo44100", {0x12, 0x10}, true, 2, 4, 2},                 // 00010 0100 0010
        ConfigCase{"MainSevenChannels", {0x09, 0xB8}, true, 1, 3, 7},             // 00001 0011 0111
        ConfigCase{"ExplicitSbrGivesTheCore", {0x2B, 0x11, 0x88}, true, 2, 6, 2}, // 00101 0110 0010 0011 00010
        ConfigCase{"ExplicitPsGivesTheCore", {0xEB, 0x09, 0x88}, true, 2, 6, 1},  // 11101 0110 0001 0011 00010
        ConfigCase{"ExplicitRatesAsEscapes", {0x2F, 0x80, 0x2E, 0xE0, 0x0F, 0x80, 0x5D, 0xC0, 0x08}, true, 2, 6, 1},
        ConfigCase{"RateEscapeInTheTable", {0x17, 0x80, 0x56, 0x22, 0x10}, true, 2, 4, 2},
        ConfigCase{"RateEscapeInNoEntry", {0x17, 0x80, 0x56, 0x22, 0x90}, false, 0, 0, 0},
        ConfigCase{"ObjectTypeEscapeReadsSixBitsMore", {0xF8, 0x08, 0x40}, false, 32, 4, 2}, // 11111 000000 0100 0010
        ConfigCase{"SbrWithCoreOutsideOneToFour", {0x2B, 0x11, 0xD8}, false, 22, 6, 2},
        ConfigCase{"SbrWithoutItsCore", {0x2B, 0x11}, false, 0, 0, 0},
        ConfigCase{"IndexThirteen", {0x16, 0x90}, false, 2, 13, 2},
        ConfigCase{"NoChannelConfiguration", {0x12, 0x00}, false, 2, 4, 0},
        ConfigCase{"ChannelConfigurationEight", {0x12, 0x40}, false, 2, 4, 8},
        ConfigCase{"OneByteOnly", {0x12}, false, 0, 0, 0}, ConfigCase{"Empty", {}, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

TEST(Adts, HeadersWorkedOutByHand) {
    // The first byte after 0xFFF1 packs profile 1 (object type - 1), frequency index 4 and the top
    // channel bit. That is 01 0100 0 0 = 0x50.
    reference::AacConfig lc = reference::ParseAudioSpecificConfig({0x12, 0x10});
    // Frame length 107 = 0b0000001101011.
    EXPECT_EQ(reference::AdtsHeader(lc, 100), (Bytes{0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC}));
    reference::AacConfig sbr = reference::ParseAudioSpecificConfig({0x2B, 0x11, 0x88});
    // Only byte 2 differs from the LC header. The SBR config yields its core type 2 and index 6,
    // so 01 0110 00 = 0x58.
    EXPECT_EQ(reference::AdtsHeader(sbr, 100), (Bytes{0xFF, 0xF1, 0x58, 0x80, 0x0D, 0x7F, 0xFC}));
    // Main, 48000, 7 channels, the largest frame: length 8191.
    reference::AacConfig main = reference::ParseAudioSpecificConfig({0x09, 0xB8});
    // 8184 + 7 reaches the 13-bit maximum of 8191, so the length bits are all ones. Channel count
    // 7 splits into 1 at the end of byte 2 and 11 at the top of byte 3.
    EXPECT_EQ(reference::AdtsHeader(main, 8184), (Bytes{0xFF, 0xF1, 0x0D, 0xC3, 0xFF, 0xFF, 0xFC}));
}

// A legacy AAC record through the contribution: byte 1 the packet type.
TEST(Adts, RawFramesNeedAUsableConfigAndFitThirteenBits) {
    reference::CodecState state;
    Bytes frame(8184, 0x5A);
    // Byte 0 0xAF names AAC. Byte 1 is 1, a raw frame, which gets an ADTS header.
    Bytes record = Join({{0xAF, 0x01}, frame});
    EXPECT_TRUE(reference::AudioContribution(state, record.data(), record.size(), record.size()).bytes.empty())
        << "no config in force";
    Bytes config = {0xAF, 0x00, 0x09, 0xB8};
    // A config record (packet type 0) adds no bytes; it only sets the config in force for later
    // frames.
    EXPECT_TRUE(reference::AudioContribution(state, config.data(), 4, 4).bytes.empty());
    reference::Contribution c = reference::AudioContribution(state, record.data(), record.size(), record.size());
    EXPECT_EQ(c.bytes, Join({{0xFF, 0xF1, 0x0D, 0xC3, 0xFF, 0xFF, 0xFC}, frame}));
    ASSERT_EQ(c.made.size(), 1u);
    // The made offset is relative to the contribution, so the header sits at 0 ahead of the copied
    // frame.
    EXPECT_EQ(c.made[0].offset, 0u);
    EXPECT_EQ(c.made[0].length, 7u);
    // The frame grows to 8185 bytes, and 8185 + 7 = 8192 overflows the length field, so the frame
    // is dropped.
    record.push_back(0x5A);
    EXPECT_TRUE(reference::AudioContribution(state, record.data(), record.size(), record.size()).bytes.empty())
        << "8185 + 7 bytes do not fit the length field";
    Bytes empty = {0xAF, 0x01};
    EXPECT_TRUE(reference::AudioContribution(state, empty.data(), 2, 2).bytes.empty());
    Bytes bad = {0xAF, 0x00, 0x16, 0x90};
    // The contribution is ignored. The record is sent only to store a config with frequency index
    // 13, which is unusable.
    reference::AudioContribution(state, bad.data(), 4, 4);
    Bytes small = {0xAF, 0x01, 1, 2, 3};
    EXPECT_TRUE(reference::AudioContribution(state, small.data(), 5, 5).bytes.empty())
        << "an unusable config replaces the good one";
    Bytes other = {0xAF, 0x02, 1, 2, 3};
    // Packet type 2 adds nothing, even with data behind it.
    EXPECT_TRUE(reference::AudioContribution(state, other.data(), 5, 5).bytes.empty());
}

// ---- Enhanced audio framing ----

struct EnhancedCase {
    const char *name;
    Bytes payload;
    // Present is 0 in the cases where all of the payload is present.
    uint64_t present; // 0: all of it
    bool found;
    uint32_t packetType;
    // The four characters plus NUL. FourCC needs exactly five chars.
    const char *fourcc;
    uint64_t dataStart, dataEnd;
};

void PrintTo(const EnhancedCase &c, std::ostream *out) { *out << c.name; }

class Enhanced : public ::testing::TestWithParam<EnhancedCase> {};

TEST_P(Enhanced, FindsTheDefaultTracksData) {
    const EnhancedCase &c = GetParam();
    uint64_t present = c.present == 0 ? c.payload.size() : c.present;
    reference::EnhancedPacket got = reference::ParseEnhanced(c.payload.data(), present, c.payload.size());
    ASSERT_EQ(got.found, c.found);
    if (!c.found)
        return;
    EXPECT_EQ(got.packetType, c.packetType);
    // The cast turns the pointer back into a five-char array for FourCC. It is reached only for
    // found cases, whose strings have four characters.
    EXPECT_EQ(got.fourcc, reference::FourCC(*(const char(*)[5])c.fourcc));
    EXPECT_EQ(got.dataStart, c.dataStart);
    EXPECT_EQ(got.dataEnd, c.dataEnd);
}

// Builds a ModEx header whose size uses the 0xFF escape and a 16-bit size minus one. Then come the
// modifier bytes, the next packet-type byte (here 1), the fourcc and one data byte. For 257
// modifier bytes the data starts at 4 + 257 + 1 + 4 = 266.
Bytes ModExLong(size_t modifierBytes) {
    uint32_t v = (uint32_t)modifierBytes - 1;
    return Join(
        {{0x97, 0xFF, (uint8_t)(v >> 8), (uint8_t)v}, Bytes(modifierBytes, 0xEE), {0x01}, Text(".mp3"), {0x42}});
}

// In multitrack cases, byte 1's high nibble is the multitrack type and its low nibble the packet
// type. For MultitrackManyTracks, track 1's 4-byte head and 2 bytes run from 6 to 11, and track
// 0's head runs from 12 to 15, so its data is 16 to 19. TrackZeroDataCutShortIsFound keeps the end
// the size field gives, 13, although only 11 bytes are present.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, Enhanced,
    ::testing::Values(
        EnhancedCase{"PlainFourCC", Join({{0x91}, Text("mp4a"), {0xDE, 0xAD}}), 0, true, 1, "mp4a", 5, 7},
        EnhancedCase{"PlainSequenceStart", Join({{0x90}, Text("fLaC"), {1, 2, 3}}), 0, true, 0, "fLaC", 5, 8},
        EnhancedCase{"FourCCCutShort", Join({{0x91}, Text("mp4a"), {0xDE, 0xAD}}), 4, false, 0, "", 0, 0},
        EnhancedCase{"ModExOneByteSize", Join({{0x97, 0x01, 0xAA, 0xBB, 0x51}, Text(".mp3"), {0x11}}), 0, true, 1,
                     ".mp3", 9, 10},
        EnhancedCase{"ModExSixteenBitSize",
                     Join({{0x97, 0xFF, 0x00, 0x01, 0xAA, 0xBB, 0x10}, Text("ac-3"), {0x22, 0x33}}), 0, true, 0, "ac-3",
                     11, 13},
        EnhancedCase{"ModExSixteenBitSizeOf257", ModExLong(257), 0, true, 1, ".mp3", 266, 267},
        EnhancedCase{"ModExTwice", Join({{0x97, 0x00, 0xAA, 0x07, 0x00, 0xBB, 0x01}, Text("ec-3"), {0x44}}), 0, true, 1,
                     "ec-3", 11, 12},
        EnhancedCase{"ModExRunsPastThePayload", {0x97, 0x05, 0xAA, 0xBB}, 0, false, 0, "", 0, 0},
        EnhancedCase{"MultitrackOneTrack", Join({{0x95, 0x01}, Text("fLaC"), {0x00, 0x55, 0x66}}), 0, true, 1, "fLaC",
                     7, 9},
        EnhancedCase{"MultitrackOneTrackNotTrackZero", Join({{0x95, 0x01}, Text("fLaC"), {0x01, 0x55}}), 0, false, 0,
                     "", 0, 0},
        EnhancedCase{"MultitrackManyTracks",
                     Join({{0x95, 0x11},
                           Text("Opus"),
                           {0x01, 0, 0, 2, 0xA, 0xB},
                           {0x00, 0, 0, 3, 0xC, 0xD, 0xE},
                           {0x02, 0, 0, 1, 0xF}}),
                     0, true, 1, "Opus", 16, 19},
        EnhancedCase{
            "MultitrackManyCodecs",
            Join({{0x95, 0x20}, Text(".mp3"), {0x01, 0, 0, 1, 0x99}, Text("mp4a"), {0x00, 0, 0, 2, 0x12, 0x10}}), 0,
            true, 0, "mp4a", 19, 21},
        EnhancedCase{"MultitrackWithoutTrackZero", Join({{0x95, 0x11}, Text("Opus"), {0x01, 0, 0, 2, 0xA, 0xB}}), 0,
                     false, 0, "", 0, 0},
        EnhancedCase{"TrackBeforeTrackZeroRunsPastThePayload",
                     Join({{0x95, 0x11}, Text("Opus"), {0x01, 0, 0, 9, 0xA, 0xB}, {0x00, 0, 0, 1, 0xC}}), 0, false, 0,
                     "", 0, 0},
        EnhancedCase{"TrackZeroRunsPastThePayload", Join({{0x95, 0x11}, Text("Opus"), {0x00, 0, 0, 4, 0xA, 0xB}}), 0,
                     false, 0, "", 0, 0},
        EnhancedCase{"TrackZeroHeaderCutShort",
                     Join({{0x95, 0x11}, Text("Opus"), {0x01, 0, 0, 2, 0xA, 0xB}, {0x00, 0, 0, 1, 0xC}}), 13, false, 0,
                     "", 0, 0},
        EnhancedCase{"TrackZeroDataCutShortIsFound", Join({{0x95, 0x11}, Text("Opus"), {0x00, 0, 0, 3, 0xA, 0xB, 0xC}}),
                     11, true, 1, "Opus", 10, 13},
        EnhancedCase{"MultitrackTypeThree", Join({{0x95, 0x31}, Text("Opus"), {0x00, 0, 0, 1, 0xA}}), 0, false, 0, "",
                     0, 0},
        EnhancedCase{"MultitrackInsideMultitrack", Join({{0x95, 0x05}, Text("Opus"), {0x00, 0xA}}), 0, false, 0, "", 0,
                     0},
        EnhancedCase{"ModExInsideMultitrack", Join({{0x95, 0x07}, Text("Opus"), {0x00, 0xA}}), 0, false, 0, "", 0, 0},
        EnhancedCase{"ModExThenMultitrack", Join({{0x97, 0x00, 0xAA, 0x05, 0x01}, Text("fLaC"), {0x00, 0x77}}), 0, true,
                     1, "fLaC", 10, 11}),
    [](const ::testing::TestParamInfo<EnhancedCase> &info) { return std::string(info.param.name); });

// ---- Enhanced records through the contribution ----

reference::Contribution Add(reference::CodecState &state, const Bytes &payload, uint64_t present = 0) {
    // A `present` of 0 stands for the whole payload, so this helper cannot pass an empty prefix.
    return reference::AudioContribution(state, payload.data(), present == 0 ? payload.size() : present, payload.size());
}

TEST(EnhancedContribution, CopyFormsAddCodedFramesOnly) {
    reference::CodecState state;
    for (const char *fourcc : {".mp3", "ac-3", "ec-3"}) {
        // A sequence start of a copy codec adds nothing.
        EXPECT_TRUE(Add(state, Join({{0x90}, Text(fourcc), {1, 2}})).bytes.empty()) << fourcc;
        // Coded frames are copied without their five framing bytes.
        EXPECT_EQ(Add(state, Join({{0x91}, Text(fourcc), {1, 2}})).bytes, (Bytes{1, 2})) << fourcc;
        EXPECT_TRUE(Add(state, Join({{0x92}, Text(fourcc), {1, 2}})).bytes.empty()) << fourcc << " SequenceEnd";
        EXPECT_TRUE(Add(state, Join({{0x94}, Text(fourcc), {1, 2}})).bytes.empty()) << fourcc << " MultichannelConfig";
    }
    EXPECT_TRUE(Add(state, Join({{0x91}, Text("vrbs"), {1, 2}})).bytes.empty()) << "an unknown FourCC";
    // Present 7 is the five framing bytes and two of the three data bytes, so only those two come
    // out.
    EXPECT_EQ(Add(state, Join({{0x91}, Text(".mp3"), {1, 2, 3}}), 7).bytes, (Bytes{1, 2})) << "cut short";
}

TEST(EnhancedContribution, Mp4aSharesTheConfigWithLegacyAac) {
    reference::CodecState state;
    // The mp4a sequence start sets the same AudioSpecificConfig that a legacy AAC frame uses next.
    Add(state, Join({{0x90}, Text("mp4a"), {0x12, 0x10}}));
    // A frame of 3 bytes gives ADTS length 3 + 7 = 10, split as 0x01 in byte 4 and 0x5F in byte 5.
    Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x5F, 0xFC}; // frame of 3: length 10
    EXPECT_EQ(Add(state, {0xAF, 0x01, 7, 8, 9}).bytes, Join({adts, {7, 8, 9}}));
    // A legacy config now replaces the one the enhanced tag set. The mp4a frame below is headed
    // for Main, 48000 and 7 channels.
    Add(state, {0xAF, 0x00, 0x09, 0xB8});
    EXPECT_EQ(Add(state, Join({{0x91}, Text("mp4a"), {7, 8, 9}})).bytes,
              Join({{0xFF, 0xF1, 0x0D, 0xC0, 0x01, 0x5F, 0xFC}, {7, 8, 9}}));
    // Present 7 holds two of the three frame bytes. A raw AAC frame cut short adds nothing and
    // counts those two as undelivered.
    reference::Contribution cut = Add(state, Join({{0x91}, Text("mp4a"), {7, 8, 9}}), 7);
    EXPECT_TRUE(cut.bytes.empty());
    EXPECT_EQ(cut.undelivered, 2u);
}

TEST(EnhancedContribution, OnlyTrackZeroComesOut) {
    reference::CodecState state;
    Bytes twoTracks = Join(
        {{0x95, 0x11}, Text(".mp3"), {0x01, 0, 0, 2, 0xA, 0xB}, {0x00, 0, 0, 3, 0xC, 0xD, 0xE}, {0x02, 0, 0, 1, 0xF}});
    // Only track 0's three bytes come out; the other tracks are skipped.
    EXPECT_EQ(Add(state, twoTracks).bytes, (Bytes{0xC, 0xD, 0xE}));
}

TEST(FlacHead, FromAHeadThatHasItsMarkerOrFromStreamInfo) {
    Bytes streamInfo(34);
    for (size_t i = 0; i < streamInfo.size(); i++)
        streamInfo[i] = (uint8_t)(0x40 + i);
    // 0x80 marks the last metadata block of type 0, and 0x22 is its length, 34.
    EXPECT_EQ(reference::FlacHead(streamInfo.data()), Join({Text("fLaC"), {0x80, 0x00, 0x00, 0x22}, streamInfo}));

    reference::CodecState state;
    // This head already starts with "fLaC". Its STREAMINFO header lacks the last-block flag, and a
    // second, last block of type 4 follows.
    Bytes native = Join({Text("fLaC"), {0x00, 0x00, 0x00, 0x22}, streamInfo, {0x84, 0, 0, 1, 0x99}});
    EXPECT_EQ(Add(state, Join({{0x90}, Text("fLaC"), native})).bytes, native) << "a whole head is copied";
    // Present 5 + 10 is the five framing bytes and the head's first ten bytes.
    EXPECT_EQ(Add(state, Join({{0x90}, Text("fLaC"), native}), 5 + 10).bytes,
              Bytes(native.begin(), native.begin() + 10))
        << "a head with its marker is copied as far as it is present";

    reference::Contribution made = Add(state, Join({{0x90}, Text("fLaC"), streamInfo, {0xAB, 0xCD}}));
    EXPECT_EQ(made.bytes, Join({Text("fLaC"), {0x80, 0x00, 0x00, 0x22}, streamInfo}))
        << "STREAMINFO alone gets the marker and a block header; bytes past 34 are dropped";
    ASSERT_EQ(made.made.size(), 1u);
    // The eight made bytes are the four of "fLaC" and the four of the block header.
    EXPECT_EQ(made.made[0].length, 8u);

    EXPECT_TRUE(Add(state, Join({{0x90}, Text("fLaC"), Bytes(streamInfo.begin(), streamInfo.end() - 1)})).bytes.empty())
        << "33 bytes are no STREAMINFO";
    // Only 30 of the 34 STREAMINFO bytes are present. Nothing is made, and those 30 count as
    // undelivered.
    reference::Contribution cut = Add(state, Join({{0x90}, Text("fLaC"), streamInfo}), 5 + 30);
    EXPECT_TRUE(cut.bytes.empty());
    EXPECT_EQ(cut.undelivered, 30u);
    // Three bytes are neither a marker-led head nor a STREAMINFO, so they add nothing.
    EXPECT_TRUE(Add(state, Join({{0x90}, Text("fLaC"), {'f', 'L', 'a'}})).bytes.empty());
    EXPECT_EQ(Add(state, Join({{0x91}, Text("fLaC"), {0xFF, 0xF8, 1}})).bytes, (Bytes{0xFF, 0xF8, 1}));
}

// ---- Legacy records and the WAV header ----

TEST(LegacyContribution, PayloadLessByteZeroAndAWavHeaderOnlyForAFirstPcmRecord) {
    reference::CodecState mp3First;
    // An empty record adds nothing, and the MP3 record after it is still the one that decides
    // about a WAV header.
    EXPECT_TRUE(Add(mp3First, {}).bytes.empty());
    // The 0x2F record is MP3 (format 2). Byte 0 is dropped and the rest is copied.
    EXPECT_EQ(Add(mp3First, {0x2F, 1, 2}).bytes, (Bytes{1, 2}));
    EXPECT_EQ(Add(mp3First, {0x3F, 3, 4}).bytes, (Bytes{3, 4})) << "PCM after MP3: no header";
    EXPECT_FALSE(mp3First.wavHeader);
    // 1, Flash ADPCM, is decoded; 11, Speex, is paged in Ogg.
    for (uint8_t format : {2, 4, 5, 6, 12, 13, 14, 15}) {
        reference::CodecState state;
        // These formats copy their payload after byte 0.
        EXPECT_EQ(Add(state, {(uint8_t)(format << 4), 9}).bytes, (Bytes{9})) << "format " << (int)format;
    }
    reference::CodecState pcmFirst;
    // A mu-law record with no data beyond byte 0 still counts as the first record with a payload.
    // It reserves 44 zero bytes for the header.
    reference::Contribution first = Add(pcmFirst, {0x80});
    EXPECT_EQ(first.bytes, Bytes(44, 0)) << "room for the header, written once the stream is known";
    EXPECT_TRUE(pcmFirst.wavHeader);
    EXPECT_EQ(pcmFirst.wavSoundByte, 0x80);
    // A later A-law record adds only its data, with no second header.
    EXPECT_EQ(Add(pcmFirst, {0x70, 5}).bytes, (Bytes{5}));
}

// ---- Flash ADPCM ----

// Its records are decoded, each on its own, behind a WAV header when the
// first audio record with a payload is ADPCM.
TEST(AdpcmContribution, DecodedBehindAWavHeaderOnlyWhenFirst) {
    // 4-bit mono: the head (1000, index 0), then 0111 and 1000: 1011, 1009.
    Bytes record = {0x1A, 0x80, 0xFA, 0x00, 0x78};
    // 1000, 1011 and 1009 as 16-bit little-endian samples: 0x03E8, 0x03F3, 0x03F1.
    Bytes samples = {0xE8, 0x03, 0xF3, 0x03, 0xF1, 0x03};
    reference::CodecState adpcmFirst;
    reference::Contribution first = Add(adpcmFirst, record);
    EXPECT_EQ(first.bytes, Join({Bytes(44, 0), samples}));
    EXPECT_TRUE(adpcmFirst.wavHeader);
    EXPECT_EQ(adpcmFirst.wavSoundByte, 0x1A);
    // No decoder state carries over, so the same record gives the same samples every time.
    EXPECT_EQ(Add(adpcmFirst, record).bytes, samples) << "each record from its own head";
    // Present 4 keeps byte 0 and the three-byte block head, 0x80 0xFA 0x00. The head's own sample
    // is its only whole sample.
    EXPECT_EQ(Add(adpcmFirst, record, 4).bytes, Bytes(samples.begin(), samples.begin() + 2))
        << "cut short: the whole samples present, here the head's";
    EXPECT_TRUE(Add(adpcmFirst, {0x1A, 0x80, 0xFA}).bytes.empty()) << "too short for a block head";

    reference::CodecState mp3First;
    Add(mp3First, {0x2F, 1, 2});
    EXPECT_EQ(Add(mp3First, record).bytes, samples) << "ADPCM after MP3: no header";
    EXPECT_FALSE(mp3First.wavHeader);
    // Byte 34 is the low byte of the bits-per-sample field. ADPCM decodes to 16 bits even though
    // 0x1A's size bit is 0.
    EXPECT_EQ(reference::WavHeader(0x1A, 6)[34], 16) << "16 bits a sample";
}

} // namespace
