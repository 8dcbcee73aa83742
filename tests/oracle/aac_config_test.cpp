// AudioSpecificConfigs made by hand (ISO/IEC 14496-3), for what no encoder
// here writes: there is no HE-AAC encoder, so explicit SBR and PS signalling
// (object types 5 and 29) and the escape codes are built bit by bit. Each
// config stands between two good ones, in a legacy AAC tag and in an `mp4a`
// tag, before a raw frame; the stream must frame that frame with the ADTS
// header of the config's AAC core, or leave it out when the config is
// unusable (then the next good config brings frames back).
#include <gtest/gtest.h>

#include "tests/oracle/oracle_tools.h"

namespace {

using namespace oracle;

const uint32_t ESCAPED_RATE = 15;

struct Field {
    uint32_t value;
    int bits;
};

struct ConfigCase {
    const char *title;
    std::vector<Field> fields;
    bool usable;
    uint8_t objectType; // of the AAC core, for the ADTS header
    uint8_t samplingIndex;
    uint8_t channels;
};

void PrintTo(const ConfigCase &c, std::ostream *out) { *out << c.title; }

Bytes ConfigBits(const std::vector<Field> &fields) {
    mux::BitWriter config;
    for (const Field &field : fields)
        config.Put(field.value, field.bits);
    return config.bytes;
}

// GASpecificConfig after the fields: 1024-sample frames, no core coder, no
// extension.
const Field GA = {0, 3};

const ConfigCase configCases[] = {
    {"lc_44100_stereo", {{2, 5}, {4, 4}, {2, 4}, GA}, true, 2, 4, 2},
    {"main_48000_mono", {{1, 5}, {3, 4}, {1, 4}, GA}, true, 1, 3, 1},
    {"ssr_22050_7_1", {{3, 5}, {7, 4}, {7, 4}, GA}, true, 3, 7, 7},
    {"ltp_8000_5_1", {{4, 5}, {11, 4}, {6, 4}, GA}, true, 4, 11, 6},
    {"lc_7350", {{2, 5}, {12, 4}, {1, 4}, GA}, true, 2, 12, 1},
    {"explicit_sbr", {{5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5}, GA}, true, 2, 6, 2},
    {"explicit_ps", {{29, 5}, {7, 4}, {1, 4}, {4, 4}, {2, 5}, GA}, true, 2, 7, 1},
    {"sbr_escaped_rates",
     {{5, 5}, {ESCAPED_RATE, 4}, {24000, 24}, {2, 4}, {ESCAPED_RATE, 4}, {48000, 24}, {2, 5}, GA},
     true, 2, 6, 2},
    {"escaped_rate", {{2, 5}, {ESCAPED_RATE, 4}, {22050, 24}, {2, 4}, GA}, true, 2, 7, 2},
    {"escaped_rate_in_no_entry", {{2, 5}, {ESCAPED_RATE, 4}, {22000, 24}, {2, 4}, GA}, false, 0, 0, 0},
    {"sampling_index_13", {{2, 5}, {13, 4}, {2, 4}, GA}, false, 0, 0, 0},
    {"sampling_index_14", {{2, 5}, {14, 4}, {2, 4}, GA}, false, 0, 0, 0},
    {"channel_config_0", {{2, 5}, {4, 4}, {0, 4}, GA}, false, 0, 0, 0},
    {"channel_config_8", {{2, 5}, {4, 4}, {8, 4}, GA}, false, 0, 0, 0},
    {"object_type_0", {{0, 5}, {4, 4}, {2, 4}, GA}, false, 0, 0, 0},
    {"er_aac_lc", {{17, 5}, {4, 4}, {2, 4}, GA}, false, 0, 0, 0},
    {"escaped_object_type", {{31, 5}, {0, 6}, {4, 4}, {2, 4}, GA}, false, 0, 0, 0},
    {"sbr_over_an_escaped_core", {{5, 5}, {6, 4}, {2, 4}, {3, 4}, {31, 5}, {7, 6}, GA}, false, 0, 0, 0},
    {"sbr_over_sbr", {{5, 5}, {6, 4}, {2, 4}, {3, 4}, {5, 5}, GA}, false, 0, 0, 0},
    {"sbr_cut_before_its_core", {{5, 5}, {6, 4}, {2, 4}, {3, 3}}, false, 0, 0, 0},
    {"one_byte", {{2, 5}, {4, 3}}, false, 0, 0, 0},
    {"empty", {}, false, 0, 0, 0},
};

const Bytes GOOD_CONFIG = mux::AudioSpecificConfig(2, 4, 2);
const uint8_t GOOD_INDEX = 4, GOOD_CHANNELS = 2;

Bytes Framed(uint8_t objectType, uint8_t samplingIndex, uint8_t channels, const Bytes &raw) {
    Bytes out = mux::AdtsHeader(objectType, samplingIndex, channels, raw.size() + 7);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

Bytes ConfigTag(bool legacy, const Bytes &config) {
    return legacy ? mux::LegacyAac(mux::AAC_SEQUENCE_HEADER, config)
                  : mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", config);
}

Bytes FrameTag(bool legacy, const Bytes &raw) {
    return legacy ? mux::LegacyAac(mux::AAC_RAW, raw) : mux::EnhancedAudio(mux::CODED_FRAMES, "mp4a", raw);
}

fixture::Tag Audio(const Bytes &payload) {
    fixture::Tag tag;
    tag.type = fixture::AUDIO;
    tag.payload = payload;
    return tag;
}

class AacTags : public ScratchTest {
  protected:
    // The stream flvaudio extracts from `tags`; empty and failed when it fails.
    ::testing::AssertionResult Extract(const std::vector<fixture::Tag> &tags, Bytes *stream) {
        std::string flv = Scratch("in.flv"), out, error;
        if (!mux::WriteFile(flv, fixture::FileBytes(tags)))
            return ::testing::AssertionFailure() << "cannot write " << flv;
        if (!ExtractStream(flv, scratch, &out, &error))
            return ::testing::AssertionFailure() << "flvaudio extract: " << error;
        *stream = mux::ReadFile(out);
        return ::testing::AssertionSuccess();
    }
};

class HandMadeConfig : public AacTags, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(HandMadeConfig, FramesItsRawFrameWithItsCoresHeaderOrLeavesItOut) {
    const ConfigCase &c = GetParam();
    Bytes before = fixture::Pattern(40, 1), framed = fixture::Pattern(100, 2), after = fixture::Pattern(60, 3);
    for (bool legacy : {true, false}) {
        std::vector<fixture::Tag> tags = {
            Audio(ConfigTag(legacy, GOOD_CONFIG)), Audio(FrameTag(legacy, before)),
            Audio(ConfigTag(legacy, ConfigBits(c.fields))), Audio(FrameTag(legacy, framed)),
            Audio(ConfigTag(legacy, GOOD_CONFIG)), Audio(FrameTag(legacy, after)),
        };
        Bytes expected = Framed(2, GOOD_INDEX, GOOD_CHANNELS, before);
        if (c.usable) {
            Bytes middle = Framed(c.objectType, c.samplingIndex, c.channels, framed);
            expected.insert(expected.end(), middle.begin(), middle.end());
        }
        Bytes last = Framed(2, GOOD_INDEX, GOOD_CHANNELS, after);
        expected.insert(expected.end(), last.begin(), last.end());
        Bytes stream;
        ASSERT_TRUE(Extract(tags, &stream));
        EXPECT_TRUE(SameBytes(std::string(c.title) + (legacy ? " in legacy AAC tags" : " in mp4a tags"), stream,
                              expected));
    }
}

// The 13-bit ADTS frame length holds at most 8191 bytes, header included;
// an empty raw frame is no frame.
TEST_F(AacTags, ARawFrameTheHeaderCannotStateAddsNothing) {
    const size_t LONGEST_RAW = 8191 - 7;
    Bytes longest = fixture::Pattern(LONGEST_RAW, 4), tooLong = fixture::Pattern(LONGEST_RAW + 1, 5);
    Bytes last = fixture::Pattern(5, 6);
    for (bool legacy : {true, false}) {
        std::vector<fixture::Tag> tags = {Audio(ConfigTag(legacy, GOOD_CONFIG)), Audio(FrameTag(legacy, {})),
                                          Audio(FrameTag(legacy, longest)), Audio(FrameTag(legacy, tooLong)),
                                          Audio(FrameTag(legacy, last))};
        Bytes expected = Framed(2, GOOD_INDEX, GOOD_CHANNELS, longest);
        Bytes framedLast = Framed(2, GOOD_INDEX, GOOD_CHANNELS, last);
        expected.insert(expected.end(), framedLast.begin(), framedLast.end());
        Bytes stream;
        ASSERT_TRUE(Extract(tags, &stream));
        EXPECT_TRUE(SameBytes(legacy ? "legacy AAC tags" : "mp4a tags", stream, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Aac, HandMadeConfig, ::testing::ValuesIn(configCases),
                         [](const ::testing::TestParamInfo<ConfigCase> &info) { return info.param.title; });

} // namespace
