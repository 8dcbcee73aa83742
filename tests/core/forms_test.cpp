// What each codec's records add to the stream: the headers the add-on writes
// (ADTS, WAV, FLAC, Ogg) byte by byte, the AudioSpecificConfigs it accepts,
// how enhanced FLV tags are unwrapped, and what records cut short add.
#include <gtest/gtest.h>

#include <string.h>

#include "flv/form_adts.h"
#include "plugin/stream.h"
#include "tests/core/core_support.h"

namespace {

using fixture::Join;
using fixture::Text;

using core::Bytes;
using fixture::Tag;

// The stream of a file made of these tags, read whole through the stream
// procedures, and the length the scan gave it.
struct Streamed {
    // Audio length the scan recorded for the stream, compared against the bytes actually read;
    // stays 0 when no stream could be assembled.
    uint64_t length = 0;
    Bytes bytes;
};

// Writes the file to a temporary file, assembles a stream from it and reads the stream to its end.
// The stream is closed before FreeClosedStreams is called. A null stream is an expectation failure
// and returns the defaults: length 0 and no bytes.
Streamed StreamOf(const Bytes &file) {
    fixture::TempFile temp(file);
    FlvStream *stream = core::AssembleStream(temp);
    EXPECT_NE(stream, nullptr);
    Streamed out;
    // Without a stream there is nothing to read or close, so both fields keep their defaults.
    if (stream == nullptr)
        return out;
    out.length = stream->audioLength;
    out.bytes = core::ReadToEnd(stream, 1000);
    FlvFileClose(stream);
    FreeClosedStreams();
    return out;
}

// Lays the tags out as FLV file bytes and streams that file.
Streamed StreamOf(const std::vector<Tag> &tags) { return StreamOf(fixture::FileBytes(tags)); }

// An audio tag whose payload starts with the FLV audio tag byte, or the enhanced header byte in
// the enhanced cases.
Tag Audio(const Bytes &payload) { return {fixture::AUDIO, payload}; }

// ---- AAC: AudioSpecificConfig and ADTS ----

const uint8_t AAC_TAG = 0xAF; // AAC, 44.1 kHz, 16-bit, stereo: what every muxer writes

// AAC packet type 0 carries the AudioSpecificConfig; the config in force decides the ADTS header
// of later frames.
Tag AacConfigTag(const Bytes &config) { return Audio(Join({{AAC_TAG, 0}, config})); }
// AAC packet type 1 carries one raw frame, which the stream gets behind a 7-byte ADTS header.
Tag AacFrameTag(const Bytes &frame) { return Audio(Join({{AAC_TAG, 1}, frame})); }

// One AudioSpecificConfig and the ADTS header bytes it should give. Unusable configs make the
// following frame add nothing.
struct ConfigCase {
    const char *name;
    Bytes config;
    bool usable;
    // For lc_44100_stereo, config bits 00010 0100 0010 give object type 2, rate index 4 and
    // channels 2. Profile 1 (type minus 1) in two bits, rate 4 in four bits, a private 0 bit and
    // channel bit 0 give 01 0100 0 0 = 0x50.
    uint8_t adtsByte2;     // profile, rate index, channel configuration's high bit
    // The low two channel bits sit at the top of the byte: channels 2 gives 10 followed by zeros,
    // which is 0x80. The low two bits of this byte hold the frame length's top bits, which are 0
    // here.
    uint8_t adtsByte3High; // channel configuration's low bits
};

void PrintTo(const ConfigCase &c, std::ostream *out) { *out << c.name; }

std::vector<ConfigCase> ConfigCases() {
    return {
        {"lc_44100_stereo", {0x12, 0x10}, true, 0x50, 0x80},
        {"lc_48000_mono", {0x11, 0x88}, true, 0x4C, 0x40},
        {"main_22050_mono", {0x0B, 0x88}, true, 0x1C, 0x40},
        {"ltp_8000_stereo", {0x25, 0x90}, true, 0xEC, 0x80},
        // Object type 5 (SBR) at 24 kHz, extension at 48 kHz, LC core.
        {"explicit_sbr", {0x2B, 0x11, 0x88, 0x00}, true, 0x58, 0x80},
        // Object type 29 (PS) at 48 kHz mono, extension, LC core.
        {"explicit_ps", {0xE9, 0x89, 0x88}, true, 0x4C, 0x40},
        // Rate index 15 and 44100 in 24 bits: the table's entry 4.
        {"explicit_rate_in_the_table", {0x17, 0x80, 0x56, 0x22, 0x10}, true, 0x50, 0x80},
        {"explicit_rate_in_no_table_entry", {0x17, 0x80, 0x18, 0x1C, 0x90}, false, 0, 0},
        {"reserved_rate_index_13", {0x16, 0x90}, false, 0, 0},
        {"channel_configuration_0", {0x12, 0x00}, false, 0, 0},
        // Escaped object type 32 + 10: no ADTS profile.
        {"escaped_object_type", {0xF9, 0x51, 0x00}, false, 0, 0},
        {"ssr_is_object_type_3", {0x1A, 0x10}, true, 0x90, 0x80},
        {"object_type_5_with_a_core_that_has_no_profile", {0x2B, 0x11, 0xB0, 0x00}, false, 0, 0},
        // 31, then 6 bits of 30: object type 62, which ADTS cannot carry. Read
        // as 32 minus them, 28 to 31 would give the usable types 4 to 1.
        {"escaped_object_type_62", {0xFB, 0xC8, 0x40}, false, 0, 0},
        {"one_byte", {0x12}, false, 0, 0},
        {"empty", {}, false, 0, 0},
    };
}

struct AacConfigs : ::testing::TestWithParam<ConfigCase> {};

// A usable config is followed by one 100-byte frame, so the stream is exactly one header plus that
// frame.
TEST_P(AacConfigs, DecideTheAdtsHeaderOfTheFramesAfterThem) {
    const ConfigCase &c = GetParam();
    Bytes frame = core::NonZeroPattern(100, 1);
    Streamed out = StreamOf({AacConfigTag(c.config), AacFrameTag(frame)});
    if (!c.usable) {
        EXPECT_EQ(out.length, 0u);
        EXPECT_TRUE(out.bytes.empty());
        return;
    }
    // 107 bytes with the header: length bits 0 0000 0110 1011.
    Bytes header = {0xFF, 0xF1, c.adtsByte2, c.adtsByte3High, 0x0D, 0x7F, 0xFC};
    EXPECT_EQ(out.bytes, Join({header, frame}));
    EXPECT_EQ(out.length, 107u);
}

INSTANTIATE_TEST_SUITE_P(Forms, AacConfigs, ::testing::ValuesIn(ConfigCases()),
                         [](const ::testing::TestParamInfo<ConfigCase> &info) { return info.param.name; });

// What a config holds, field by field: a field its bytes cut short is not
// there, whatever bits a reader might find past them.
struct ConfigFieldsCase {
    // Expected parse result. The have* flags say which fields the bytes reached, and complete says
    // all three did.
    const char *name;
    Bytes config;
    uint32_t objectType;
    uint32_t rate;
    uint32_t channelConfig;
    bool haveObjectType, haveRate, haveChannelConfig, complete;
};

void PrintTo(const ConfigFieldsCase &c, std::ostream *out) { *out << c.name; }

struct ConfigFields : ::testing::TestWithParam<ConfigFieldsCase> {};

// The object type and channel configuration are checked only when present. The rate is always
// checked, so an absent rate must read 0.
TEST_P(ConfigFields, AreReadAsFarAsTheBytesGo) {
    const ConfigFieldsCase &c = GetParam();
    AacConfig config = ParseAacConfig(c.config.data(), (uint32_t)c.config.size());
    EXPECT_EQ(config.haveObjectType, c.haveObjectType);
    EXPECT_EQ(config.haveRate, c.haveRate);
    EXPECT_EQ(config.haveChannelConfig, c.haveChannelConfig);
    EXPECT_EQ((bool)config.complete, c.complete);
    if (c.haveObjectType) {
        EXPECT_EQ(config.objectType, c.objectType);
    }
    EXPECT_EQ(config.rate, c.rate);
    if (c.haveChannelConfig) {
        EXPECT_EQ(config.channelConfig, c.channelConfig);
    }
}

// {0x12} holds the 5 object type bits and only 3 of the 4 rate index bits. {0xF8} is escape 31
// with 3 of the 6 extra bits. {0x17, 0x80, 0x56} is rate index 15 with 15 of the 24 explicit rate
// bits. Each field the bytes cut short is reported absent.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConfigFields,
    ::testing::Values(
        ConfigFieldsCase{"empty", {}, 0, 0, 0, false, false, false, false},
        ConfigFieldsCase{"object_type_and_part_of_the_rate", {0x12}, 2, 0, 0, true, false, false, false},
        ConfigFieldsCase{"no_channel_configuration", {0x12, 0x00}, 2, 44100, 0, true, true, true, true},
        ConfigFieldsCase{"lc_44100_stereo", {0x12, 0x10}, 2, 44100, 2, true, true, true, true},
        ConfigFieldsCase{"escaped_object_type_62", {0xFB, 0xC8, 0x40}, 62, 44100, 2, true, true, true, true},
        ConfigFieldsCase{"escape_cut_short", {0xF8}, 0, 0, 0, false, false, false, false},
        ConfigFieldsCase{"explicit_rate_cut_short", {0x17, 0x80, 0x56}, 2, 0, 0, true, false, false, false}),
    [](const ::testing::TestParamInfo<ConfigFieldsCase> &info) { return info.param.name; });

// Configurations 8 to 10 and 15 stand for no channel count and give 0, as does 16, which lies past
// the 4-bit range.
TEST(Forms, EveryChannelConfigurationStandsForItsChannels) {
    const uint32_t channels[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
    for (uint32_t config = 0; config < 16; config++)
        EXPECT_EQ(AacChannelCount(config), channels[config]) << "channel configuration " << config;
    EXPECT_EQ(AacChannelCount(16), 0u);
}

// Frame a comes before any config and is dropped. Frames b and c each take the header of the
// latest config. Packet type 2, a frame of no bytes and a payload of only the tag byte add
// nothing.
TEST(Forms, AacFramesFollowTheConfigInForceAndNeedOne) {
    Bytes a = core::NonZeroPattern(20, 2), b = core::NonZeroPattern(30, 3), c = core::NonZeroPattern(40, 4);
    Streamed out = StreamOf(
        {AacFrameTag(a),                                                        // no config yet: left out
         AacConfigTag({0x12, 0x10}), AacFrameTag(b), Audio({AAC_TAG, 2, 9, 9}), // another packet type adds nothing
         AacConfigTag({0x11, 0x88}), AacFrameTag(c), Audio({AAC_TAG, 1}),       // an empty frame adds nothing
         Audio({AAC_TAG})});
    // 37 bytes with the header gives 0x04 and 0xBF (37 >> 3 = 4, low bits 101). 47 bytes gives
    // 0x05 and 0xFF (47 >> 3 = 5, low bits 111).
    Bytes expected =
        Join({{0xFF, 0xF1, 0x50, 0x80, 0x04, 0xBF, 0xFC}, b, {0xFF, 0xF1, 0x4C, 0x40, 0x05, 0xFF, 0xFC}, c});
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.length, expected.size());
}

// 8184 + 7 = 8191 is the largest 13-bit ADTS length, so that frame is kept. 8185 + 7 would need a
// 14th bit, so the second frame adds nothing.
TEST(Forms, AnAacFrameTooLongForAdtsAddsNothing) {
    Streamed out = StreamOf({AacConfigTag({0x12, 0x10}), AacFrameTag(core::NonZeroPattern(8184, 5)),
                             AacFrameTag(core::NonZeroPattern(8185, 6))});
    EXPECT_EQ(out.length, 8191u);
    ASSERT_EQ(out.bytes.size(), 8191u);
    // The length 8191 = 0x1FFF puts 11 in the two low bits, next to the stereo 0x80.
    EXPECT_EQ(out.bytes[3], 0x80 | 0x03);
}

// ---- PCM and G.711: the WAV header ----

struct WavCase {
    // The FLV tag byte under test and the WAV format tag, channel count, rate and bit depth the
    // header should state.
    const char *name;
    uint8_t tagByte;
    uint16_t formatTag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
};

void PrintTo(const WavCase &c, std::ostream *out) { *out << c.name; }

// Reads count bytes at at, least significant first, by shifting from the last byte down. For
// example, 0x80 0x3E gives 0x3E80 = 16000. Count may be at most 4.
uint32_t LittleEndian(const Bytes &bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = value << 8 | bytes[at + i];
    return value;
}

struct WavHeaders : ::testing::TestWithParam<WavCase> {};

// The empty first record, and the video tag between the two PCM records, add nothing. The header
// is written once, from the first record's tag byte, yet its sizes cover both records: 377 data
// bytes and RIFF size 36 + 377.
TEST_P(WavHeaders, DescribeTheFirstRecordAndTheWholeStream) {
    const WavCase &c = GetParam();
    Bytes samples1 = core::NonZeroPattern(300, 7), samples2 = core::NonZeroPattern(77, 8);
    Streamed out = StreamOf({Audio({}),
                             Audio(Join({{c.tagByte}, samples1})),
                             {fixture::VIDEO, Bytes(50, 1)},
                             Audio(Join({{c.tagByte}, samples2}))});
    ASSERT_EQ(out.bytes.size(), 44u + 300u + 77u);
    EXPECT_EQ(out.length, out.bytes.size());
    const Bytes &h = out.bytes;
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 4), Text("RIFF"));
    EXPECT_EQ(LittleEndian(h, 4, 4), 36u + 377u);
    EXPECT_EQ(Bytes(h.begin() + 8, h.begin() + 16), Text("WAVEfmt "));
    EXPECT_EQ(LittleEndian(h, 16, 4), 16u);
    EXPECT_EQ(LittleEndian(h, 20, 2), c.formatTag);
    EXPECT_EQ(LittleEndian(h, 22, 2), c.channels);
    EXPECT_EQ(LittleEndian(h, 24, 4), c.rate);
    // Byte rate: for stereo 16-bit at 44100, 44100 * 2 * 16 / 8 = 176400.
    EXPECT_EQ(LittleEndian(h, 28, 4), c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(LittleEndian(h, 32, 2), c.channels * c.bits / 8u);
    EXPECT_EQ(LittleEndian(h, 34, 2), c.bits);
    EXPECT_EQ(Bytes(h.begin() + 36, h.begin() + 40), Text("data"));
    EXPECT_EQ(LittleEndian(h, 40, 4), 377u);
    EXPECT_EQ(Bytes(h.begin() + 44, h.end()), Join({samples1, samples2}));
}

// 0x3F is format 3, rate code 3, 16-bit, stereo. 0x7E is A-law (format 7) with rate code 3 and the
// 16-bit flag, yet the expected header is 8000 Hz 8-bit mono. 0x83 is mu-law with the stereo flag,
// giving format tag 7 and two channels.
INSTANTIATE_TEST_SUITE_P(Forms, WavHeaders,
                         ::testing::Values(WavCase{"pcm_le_s16_stereo_44100", 0x3F, 1, 2, 44100, 16},
                                           WavCase{"pcm_u8_mono_5512", 0x00, 1, 1, 5512, 8},
                                           WavCase{"pcm_platform_s16_mono_22050", 0x0A, 1, 1, 22050, 16},
                                           WavCase{"alaw_whatever_the_rate_bits", 0x7E, 6, 1, 8000, 8},
                                           WavCase{"mulaw_stereo", 0x83, 7, 2, 8000, 8}),
                         [](const ::testing::TestParamInfo<WavCase> &info) { return info.param.name; });

// After an MP3 first record, a PCM record's samples are appended raw with no header. A PCM first
// record of only its tag byte still writes the header, whose data size counts just the 40 later
// bytes.
TEST(Forms, OnlyAFirstPcmRecordOpensTheStreamWithAWavHeader) {
    Bytes mp3 = core::AudioPayload(50, 9), pcm = Join({{0x3F}, core::NonZeroPattern(40, 10)});
    Streamed mp3First = StreamOf({Audio(mp3), Audio(pcm)});
    EXPECT_EQ(mp3First.bytes, Join({Bytes(mp3.begin() + 1, mp3.end()), Bytes(pcm.begin() + 1, pcm.end())}));
    // A first PCM record with only its tag byte is the header alone.
    Streamed headerOnly = StreamOf({Audio({0x3F}), Audio(pcm)});
    ASSERT_EQ(headerOnly.bytes.size(), 44u + 40u);
    EXPECT_EQ(LittleEndian(headerOnly.bytes, 40, 4), 40u);
}

// ---- Enhanced FLV audio ----

Bytes FourCC(const char *code) { return Text(code); }

// The high nibble 9 marks the enhanced form, and the low nibble is the packet type: 0 starts a
// sequence, 1 carries frames, 5 is multitrack and 7 is ModEx. 0x92, used below, ends a sequence.
const uint8_t EX_START = 0x90, EX_FRAMES = 0x91, EX_MULTITRACK = 0x95, EX_MODEX = 0x97;

struct EnhancedCase {
    const char *name;
    Bytes payload;
    // Bytes the record should add to the stream; empty when it adds nothing.
    Bytes adds; // what the record adds
};

void PrintTo(const EnhancedCase &c, std::ostream *out) { *out << c.name; }

std::vector<EnhancedCase> EnhancedCases() {
    Bytes data = core::NonZeroPattern(60, 11), other = core::NonZeroPattern(25, 12);
    // Big-endian 24-bit track size, as the many-track layouts store it.
    auto size24 = [](size_t n) { return Bytes{(uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n}; };
    Bytes longModEx(300, 0x44);
    // In ModEx, a size byte n means n + 1 data bytes, and 0xFF means a 16-bit size follows: 0x012B
    // = 299 for 300 bytes. The byte after the data has its low nibble as the next packet type, so
    // 0x07 chains a second ModEx. In multitrack, the high nibble of the second byte is the layout
    // and the low nibble the packet type. Only track 0 is added. A bare STREAMINFO is given the
    // fLaC marker and a last-block header of length 34.
    return {
        {"mp3_frames", Join({{EX_FRAMES}, FourCC(".mp3"), data}), data},
        {"ac3_frames", Join({{EX_FRAMES}, FourCC("ac-3"), data}), data},
        {"eac3_frames", Join({{EX_FRAMES}, FourCC("ec-3"), data}), data},
        {"flac_frames", Join({{EX_FRAMES}, FourCC("fLaC"), data}), data},
        {"mp3_sequence_start_adds_nothing", Join({{EX_START}, FourCC(".mp3"), data}), {}},
        {"sequence_end_adds_nothing", Join({{0x92}, FourCC(".mp3"), data}), {}},
        {"unknown_fourcc_adds_nothing", Join({{EX_FRAMES}, FourCC("abcd"), data}), {}},
        {"fourcc_cut_by_the_payload", Join({{EX_FRAMES}, FourCC(".mp")}), {}},
        {"modex_with_a_one_byte_size", Join({{EX_MODEX, 2, 0xAA, 0xBB, 0xCC, 0x01}, FourCC(".mp3"), data}), data},
        {"modex_with_a_sixteen_bit_size", Join({{EX_MODEX, 0xFF, 0x01, 0x2B}, longModEx, {0x01}, FourCC(".mp3"), data}),
         data},
        {"modex_twice", Join({{EX_MODEX, 0, 0x11, 0x07, 1, 0x22, 0x33, 0x01}, FourCC(".mp3"), data}), data},
        {"modex_running_past_the_payload", {EX_MODEX, 200, 1, 2, 3}, {}},
        {"multitrack_one_track_0", Join({{EX_MULTITRACK, 0x01}, FourCC(".mp3"), {0}, data}), data},
        {"multitrack_one_track_1", Join({{EX_MULTITRACK, 0x01}, FourCC(".mp3"), {1}, data}), {}},
        {"multitrack_track_1_then_0",
         Join({{EX_MULTITRACK, 0x11}, FourCC(".mp3"), {1}, size24(25), other, {0}, size24(60), data}), data},
        {"multitrack_track_0_then_1",
         Join({{EX_MULTITRACK, 0x11}, FourCC(".mp3"), {0}, size24(60), data, {1}, size24(25), other}), data},
        {"multitrack_many_codecs",
         Join({{EX_MULTITRACK, 0x21}, FourCC("Opus"), {1}, size24(25), other, FourCC("ac-3"), {0}, size24(60), data}),
         data},
        {"multitrack_without_track_0",
         Join({{EX_MULTITRACK, 0x11}, FourCC(".mp3"), {1}, size24(25), other, {2}, size24(60), data}),
         {}},
        {"multitrack_size_past_the_payload",
         Join({{EX_MULTITRACK, 0x11}, FourCC(".mp3"), {1}, size24(2500), other, {0}, size24(60), data}),
         {}},
        {"multitrack_type_above_2", Join({{EX_MULTITRACK, 0x31}, FourCC(".mp3"), {0}, data}), {}},
        {"multitrack_inside_multitrack", Join({{EX_MULTITRACK, 0x15}, FourCC(".mp3"), {0}, data}), {}},
        {"modex_then_multitrack", Join({{EX_MODEX, 0, 0x55, 0x05, 0x01}, FourCC(".mp3"), {0}, data}), data},
        {"flac_head_with_its_marker", Join({{EX_START}, FourCC("fLaC"), Text("fLaC"), data}),
         Join({Text("fLaC"), data})},
        {"flac_head_of_the_bare_streaminfo", Join({{EX_START}, FourCC("fLaC"), data}),
         Join({Text("fLaC"), {0x80, 0, 0, 34}, Bytes(data.begin(), data.begin() + 34)})},
        {"flac_head_too_short", Join({{EX_START}, FourCC("fLaC"), Bytes(data.begin(), data.begin() + 33)}), {}},
        {"flac_head_of_three_bytes", Join({{EX_START}, FourCC("fLaC"), Text("fLa")}), {}},
    };
}

struct EnhancedTags : ::testing::TestWithParam<EnhancedCase> {};

// A plain MP3 record follows each case, so the expected stream is the case's bytes followed by
// that record's payload minus its tag byte.
TEST_P(EnhancedTags, AddTheDefaultTracksDataInItsForm) {
    const EnhancedCase &c = GetParam();
    Bytes mp3 = core::AudioPayload(10, 13);
    Streamed out = StreamOf({Audio(c.payload), Audio(mp3)});
    Bytes expected = Join({c.adds, Bytes(mp3.begin() + 1, mp3.end())});
    EXPECT_EQ(out.bytes, expected);
    EXPECT_EQ(out.length, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Forms, EnhancedTags, ::testing::ValuesIn(EnhancedCases()),
                         [](const ::testing::TestParamInfo<EnhancedCase> &info) { return info.param.name; });

// An enhanced mp4a sequence start sets the config that both the legacy and the enhanced frames
// use. 27 bytes gives 0x03 and 0x7F (27 >> 3 = 3, low bits 011).
TEST(Forms, LegacyAndEnhancedAacShareTheConfigInForce) {
    Bytes frame = core::NonZeroPattern(20, 14);
    Streamed out = StreamOf({Audio(Join({{EX_START}, FourCC("mp4a"), {0x12, 0x10}})), AacFrameTag(frame),
                             Audio(Join({{EX_FRAMES}, FourCC("mp4a"), frame}))});
    Bytes framed = Join({{0xFF, 0xF1, 0x50, 0x80, 0x03, 0x7F, 0xFC}, frame});
    EXPECT_EQ(out.bytes, Join({framed, framed}));
}

// ---- Opus in Ogg ----

uint32_t ReferenceOggCrc(const Bytes &page) {
    // The Ogg checksum: CRC-32 with polynomial 0x04C11DB7, fed most significant bit first,
    // starting at 0 and with no final xor.
    uint32_t crc = 0;
    for (uint8_t byte : page) {
        crc ^= (uint32_t)byte << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct OggPage {
    uint8_t headerType;
    uint64_t granule;
    uint32_t serial, sequence;
    Bytes packet;
};

// Splits a stream of Ogg pages, each holding one packet, checking each
// page's layout and checksum on the way.
std::vector<OggPage> OggPages(const Bytes &stream) {
    std::vector<OggPage> pages;
    for (size_t at = 0; at < stream.size();) {
        EXPECT_EQ(Bytes(stream.begin() + (long)at, stream.begin() + (long)at + 4), Text("OggS")) << "at " << at;
        OggPage page;
        page.headerType = stream[at + 5];
        page.granule = (uint64_t)LittleEndian(stream, at + 10, 4) << 32 | LittleEndian(stream, at + 6, 4);
        page.serial = LittleEndian(stream, at + 14, 4);
        page.sequence = LittleEndian(stream, at + 18, 4);
        uint32_t segments = stream[at + 26];
        size_t size = 0;
        for (uint32_t i = 0; i < segments; i++)
            size += stream[at + 27 + i];
        EXPECT_LT(stream[at + 26 + segments], 255) << "the packet does not end on its page";
        size_t pageSize = 27 + segments + size;
        Bytes copy(stream.begin() + (long)at, stream.begin() + (long)(at + pageSize));
        uint32_t crc = LittleEndian(copy, 22, 4);
        // The checksum is computed over the page with its own checksum field zeroed.
        copy[22] = copy[23] = copy[24] = copy[25] = 0;
        EXPECT_EQ(crc, ReferenceOggCrc(copy)) << "checksum of the page at " << at;
        page.packet.assign(copy.begin() + 27 + segments, copy.end());
        pages.push_back(page);
        at += pageSize;
    }
    return pages;
}

// Version 1, 2 channels, pre-skip 0x0138, input rate 0xBB80 = 48000, gain 0 and mapping family 0.
Bytes OpusHead() { return Join({Text("OpusHead"), {1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0}}); }

// Granules count 48 kHz samples. TOC 0xFC is a 20 ms CELT frame (960). 0x1B with count byte 3 is
// three 20 ms SILK frames (8640). 0x00 is 10 ms (480), and its 601 bytes take lacing values 255,
// 255 and 91. Only the first head opens the stream: it and the generated OpusTags page get granule
// 0, and only the first page is marked beginning of stream (0x02).
TEST(Forms, OpusComesInOggPagesWithSequenceAndGranule) {
    Bytes code0 = Join({{0xFC}, core::NonZeroPattern(120, 15)});       // CELT 20 ms: 960
    Bytes code3 = Join({{0x1B, 0x03}, core::NonZeroPattern(300, 16)}); // SILK 60 ms, 3 frames: 8640
    Bytes large = Join({{0x00}, core::NonZeroPattern(600, 17)});       // SILK 10 ms: 480, on three lacing values
    Streamed out = StreamOf({Audio(Join({{EX_FRAMES}, FourCC("Opus"), code0})), // before the head: nothing
                             Audio(Join({{EX_START}, FourCC("Opus"), OpusHead()})),
                             Audio(Join({{EX_FRAMES}, FourCC("Opus"), code0})),
                             Audio(Join({{EX_START}, FourCC("Opus"), OpusHead()})), // a second head: nothing
                             Audio(Join({{EX_FRAMES}, FourCC("Opus"), code3})),
                             Audio(Join({{EX_FRAMES}, FourCC("Opus"), {0x0B}})), // code 3 without its count
                             Audio(Join({{EX_FRAMES}, FourCC("Opus"), large}))});
    EXPECT_EQ(out.length, out.bytes.size());
    std::vector<OggPage> pages = OggPages(out.bytes);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].headerType, 0x02);
    EXPECT_EQ(pages[0].packet, OpusHead());
    EXPECT_EQ(pages[1].packet, Join({Text("OpusTags"), {8, 0, 0, 0}, Text("timb_flv"), {0, 0, 0, 0}}));
    std::vector<uint64_t> granules = {0, 0, 960, 960 + 8640, 960 + 8640 + 480};
    for (uint32_t i = 0; i < pages.size(); i++) {
        EXPECT_EQ(pages[i].sequence, i);
        EXPECT_EQ(pages[i].serial, pages[0].serial);
        EXPECT_EQ(pages[i].granule, granules[i]) << "page " << i;
        if (i > 0) {
            EXPECT_EQ(pages[i].headerType, 0);
        }
    }
    EXPECT_EQ(pages[2].packet, code0);
    EXPECT_EQ(pages[3].packet, code3);
    EXPECT_EQ(pages[4].packet, large);
}

// ---- Records cut short by the end of the file ----

struct CutCase {
    const char *name;
    std::vector<Tag> tags; // the last is cut
    size_t cutBy;          // bytes taken from the end of the file
    uint32_t lastAdds;     // what the cut record still adds
};

void PrintTo(const CutCase &c, std::ostream *out) { *out << c.name; }

// Each cut includes the 4-byte previous-tag-size field after the last tag, so a cut of exactly 4
// leaves the record whole. An MP3 payload of 1 + 99 bytes cut by 30 more bytes keeps 69. PCM keeps
// 49 samples plus the 44-byte header. Raw AAC and Opus need whole packets and add nothing. An
// enhanced record cut inside its FourCC adds nothing.
std::vector<CutCase> CutCases() {
    Bytes aacConfig = {AAC_TAG, 0, 0x12, 0x10};
    return {
        {"mp3_adds_the_bytes_present", {Audio(core::AudioPayload(100, 18))}, 4 + 30, 69},
        {"mp3_ending_the_file_is_whole", {Audio(core::AudioPayload(100, 18))}, 4, 99},
        {"pcm_adds_the_bytes_present", {Audio(Join({{0x3F}, core::NonZeroPattern(99, 19)}))}, 4 + 50, 44 + 49},
        {"raw_aac_frame_adds_nothing", {Audio(aacConfig), AacFrameTag(core::NonZeroPattern(98, 20))}, 4 + 1, 0},
        {"raw_aac_frame_ending_the_file_is_whole",
         {Audio(aacConfig), AacFrameTag(core::NonZeroPattern(98, 20))},
         4,
         7 + 98},
        {"enhanced_mp3_adds_the_bytes_present",
         {Audio(Join({{EX_FRAMES}, FourCC(".mp3"), core::NonZeroPattern(95, 21)}))},
         4 + 5,
         90},
        {"enhanced_fourcc_cut_adds_nothing",
         {Audio(Join({{EX_FRAMES}, FourCC(".mp3"), core::NonZeroPattern(95, 21)}))},
         4 + 97,
         0},
        {"opus_packet_adds_nothing",
         {Audio(Join({{EX_START}, FourCC("Opus"), OpusHead()})),
          Audio(Join({{EX_FRAMES}, FourCC("Opus"), {0xFC}, core::NonZeroPattern(50, 22)}))},
         4 + 10,
         0},
    };
}

struct CutRecordForms : ::testing::TestWithParam<CutCase> {};

// The cut file's length must equal the length of the file without its last tag plus lastAdds. Its
// bytes must then match the start of the whole file's stream.
TEST_P(CutRecordForms, AddWhatTheirFormCanOfWhatTheFileHolds) {
    const CutCase &c = GetParam();
    std::vector<Tag> whole = c.tags;
    std::vector<Tag> before(c.tags.begin(), c.tags.end() - 1);
    Bytes file = fixture::FileBytes(c.tags);
    file.resize(file.size() - c.cutBy);
    Streamed cut = StreamOf(file);
    Streamed first = StreamOf(before);
    EXPECT_EQ(cut.length, first.length + c.lastAdds);
    ASSERT_EQ(cut.bytes.size(), cut.length) << "the stream ends in bytes it did not find";
    Streamed all = StreamOf(whole);
    size_t shared = std::min(cut.bytes.size(), all.bytes.size());
    // Apart from the WAV header's sizes, what a cut record adds is how the
    // whole record's contribution begins.
    size_t from = c.name == std::string("pcm_adds_the_bytes_present") ? 44 : 0;
    EXPECT_TRUE(
        std::equal(cut.bytes.begin() + (long)from, cut.bytes.begin() + (long)shared, all.bytes.begin() + (long)from));
}

INSTANTIATE_TEST_SUITE_P(Forms, CutRecordForms, ::testing::ValuesIn(CutCases()),
                         [](const ::testing::TestParamInfo<CutCase> &info) { return info.param.name; });

} // namespace
