// The oracle's fixtures checked without the add-on: each enhanced file's
// records give back what the muxer was handed, each expected stream is what
// ffmpeg takes for the codec and decodes to the reference's samples, and
// ffmpeg's own extraction of each legacy file is the stream its records
// give. A failure of the oracle then points at the add-on.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/oracle/fixture_stream.h"
#include "tests/oracle/oracle_cases.h"
#include "tests/oracle/oracle_tools.h"

namespace {

using namespace oracle;

const ::testing::Environment *const fixtureEnvironment = ::testing::AddGlobalTestEnvironment(new FixtureEnvironment);

std::string IdenticalPath(const EnhancedCase &c) {
    return Fixture(*c.identical ? c.identical : std::string(c.variant) + ".expected");
}

std::string ReferencePath(const EnhancedCase &c) {
    return Fixture(*c.reference ? c.reference : std::string(c.variant) + ".expected");
}

TEST(EnhancedFixtures, EveryVariantTheMuxerMakesHasItsCaseAndNoOther) {
    run::Result listed = run::Run(MAKE_ENHANCED_FLV, {"--list"}, FIXTURE_DIR);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> variants, cases;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        variants.insert(line);
    for (const EnhancedCase &c : enhancedCases)
        cases.insert(c.variant);
    EXPECT_EQ(variants, cases);
}

class EnhancedFixture : public ScratchTest, public ::testing::WithParamInterface<EnhancedCase> {};

TEST_P(EnhancedFixture, ItsRecordsGiveTheExpectedStream) {
    Bytes flv = mux::ReadFile(Fixture(std::string(GetParam().variant) + ".flv"));
    ASSERT_FALSE(flv.empty()) << GetParam().variant << ".flv is missing";
    Bytes stream;
    std::string why;
    ASSERT_TRUE(StreamOfWellFormedFlv(flv, 0, &stream, &why)) << GetParam().variant << ": " << why;
    Bytes expected = mux::ReadFile(IdenticalPath(GetParam()));
    ASSERT_FALSE(expected.empty()) << IdenticalPath(GetParam()) << " is missing";
    EXPECT_TRUE(SameBytes(std::string(GetParam().variant) + " read back", stream, expected));
}

TEST_P(EnhancedFixture, TheExpectedStreamIsTheCodecToFfmpegAndDecodesLikeTheReference) {
    Probe probe = ProbeAudio(IdenticalPath(GetParam()), scratch);
    EXPECT_EQ(probe.codec, GetParam().codec);
    EXPECT_EQ(probe.format, GetParam().format);
    Probe reference = ProbeAudio(ReferencePath(GetParam()), scratch);
    EXPECT_EQ(probe.rate, reference.rate);
    EXPECT_EQ(probe.channels, reference.channels);
    if (IdenticalPath(GetParam()) != ReferencePath(GetParam())) {
        EXPECT_TRUE(
            DecodesLike(IdenticalPath(GetParam()), ReferencePath(GetParam()), GetParam().decoding, scratch));
    }
}

INSTANTIATE_TEST_SUITE_P(Oracle, EnhancedFixture, ::testing::ValuesIn(enhancedCases),
                         [](const ::testing::TestParamInfo<EnhancedCase> &info) { return info.param.variant; });

// The tracks besides track 0 hold a stream of their own, so the oracle
// sees it should the add-on let it through.
struct OtherTrack {
    const char *variant;
    const char *identical;
};

const OtherTrack otherTracks[] = {{"mp3_multitrack", MP3_OTHER}, {"aac_multitrack", AAC_STEREO}};

TEST(EnhancedFixtures, TrackOneHoldsAnotherStream) {
    for (const OtherTrack &other : otherTracks) {
        Bytes stream;
        std::string why;
        ASSERT_TRUE(StreamOfWellFormedFlv(mux::ReadFile(Fixture(std::string(other.variant) + ".flv")), 1, &stream, &why))
            << other.variant << ": " << why;
        EXPECT_TRUE(SameBytes(std::string(other.variant) + " track 1", stream, mux::ReadFile(Fixture(other.identical))));
    }
}

// ffmpeg's own CRC on its Ogg pages agrees with the one the muxer writes.
TEST(EnhancedFixtures, OggCrcIsTheOneOnFfmpegsPages) {
    const size_t PAGE_HEADER = 27, CRC_AT = 22;
    for (const char *name : {OPUS_STEREO, OPUS_MONO}) {
        Bytes ogg = mux::ReadFile(Fixture(name));
        size_t pages = 0;
        for (size_t at = 0; at + PAGE_HEADER <= ogg.size(); pages++) {
            size_t length = PAGE_HEADER + ogg[at + 26];
            for (size_t s = 0; s < ogg[at + 26]; s++)
                length += ogg[at + PAGE_HEADER + s];
            ASSERT_LE(at + length, ogg.size()) << name;
            Bytes page(ogg.begin() + (long)at, ogg.begin() + (long)(at + length));
            uint32_t stored = (uint32_t)page[CRC_AT] | (uint32_t)page[CRC_AT + 1] << 8 |
                              (uint32_t)page[CRC_AT + 2] << 16 | (uint32_t)page[CRC_AT + 3] << 24;
            std::fill(page.begin() + CRC_AT, page.begin() + CRC_AT + 4, 0);
            EXPECT_EQ(mux::OggCrc(page), stored) << name << " page " << pages;
            at += length;
        }
        EXPECT_GT(pages, 2u) << name;
    }
}

class LegacyFixture : public ScratchTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyFixture, FfmpegsExtractionIsTheStreamOfItsRecords) {
    Bytes flv = mux::ReadFile(Fixture(std::string(GetParam().name) + ".flv"));
    Bytes stream;
    std::string why;
    ASSERT_TRUE(StreamOfWellFormedFlv(flv, 0, &stream, &why)) << GetParam().name << ": " << why;
    Bytes extraction = mux::ReadFile(Fixture(GetParam().extraction));
    ASSERT_FALSE(extraction.empty()) << GetParam().extraction << " is missing";
    if (GetParam().kind == WHOLE) {
        EXPECT_TRUE(SameBytes(std::string(GetParam().name) + " read back", stream, extraction));
        return;
    }
    const size_t WAV_HEADER = 44;
    ASSERT_GE(stream.size(), WAV_HEADER);
    EXPECT_TRUE(SameBytes(std::string(GetParam().name) + " read back after the WAV header",
                          Bytes(stream.begin() + WAV_HEADER, stream.end()), extraction));
}

// The codec ffmpeg wrote is the one the case names, and the expected stream
// (ffmpeg's extraction, or the records read back behind a canonical WAV
// header) is that codec to ffmpeg and decodes to the file's samples.
TEST_P(LegacyFixture, TheExpectedStreamIsTheCodecToFfmpegAndDecodesLikeTheFile) {
    std::string flv = Fixture(std::string(GetParam().name) + ".flv");
    Probe file = ProbeAudio(flv, scratch);
    EXPECT_EQ(file.codec, GetParam().codec);
    std::string expected = Fixture(GetParam().extraction);
    if (GetParam().kind == AFTER_HEADER) {
        Bytes stream;
        std::string why;
        ASSERT_TRUE(StreamOfWellFormedFlv(mux::ReadFile(flv), 0, &stream, &why)) << why;
        expected = Scratch("expected");
        ASSERT_TRUE(mux::WriteFile(expected, stream));
    }
    Probe probe = ProbeAudio(expected, scratch);
    EXPECT_EQ(probe.codec, GetParam().codec);
    EXPECT_EQ(probe.format, GetParam().format);
    EXPECT_EQ(probe.rate, file.rate);
    EXPECT_EQ(probe.channels, file.channels);
    EXPECT_TRUE(DecodesLike(expected, flv, SAME_PCM, scratch));
}

INSTANTIATE_TEST_SUITE_P(Oracle, LegacyFixture, ::testing::ValuesIn(legacyCases),
                         [](const ::testing::TestParamInfo<LegacyCase> &info) { return info.param.name; });

} // namespace
