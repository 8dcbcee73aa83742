// The decoding oracle for Flash ADPCM: the add-on's stream, as `flvaudio
// extract` writes it into a file named without an extension, is the WAV
// file the reference works out from the FLV's bytes; ffprobe finds 16-bit
// PCM of the FLV's rate and channels in it without being told, and its
// samples behind the 44-byte header are exactly those ffmpeg decodes from
// the FLV file (`ffmpeg -i F -f s16le`). For ffmpeg's own files (4-bit
// codes) and for the tests' own encoder's (2- to 5-bit codes, 5512 Hz,
// several blocks a tag, short last blocks). The fixture checks
// (adpcm_fixture_test.cpp) show each expectation right without the add-on.
#include <gtest/gtest.h>

#include "tests/oracle/adpcm_fixtures.h"
#include "tests/oracle/oracle_tools.h"
#include "tests/reference/flv_reference.h"

namespace {

using namespace oracle;

const ::testing::Environment *const fixtureEnvironment =
    ::testing::AddGlobalTestEnvironment(new AdpcmFixtureEnvironment);

const size_t wavHeader = 44;

class AdpcmOracle : public ScratchTest, public ::testing::WithParamInterface<AdpcmCase> {
  protected:
    // The add-on's stream, in `path`.
    Bytes Extracted(std::string *path) {
        std::string error;
        EXPECT_TRUE(ExtractStream(AdpcmFlv(GetParam()), scratch, path, &error)) << error;
        return mux::ReadFile(*path);
    }
};

TEST_P(AdpcmOracle, TheStreamIsTheReferences) {
    std::string stream;
    Bytes extracted = Extracted(&stream);
    EXPECT_TRUE(SameBytes(std::string(GetParam().name) + " stream", extracted,
                          reference::DescribeFile(AdpcmFlv(GetParam())).stream));
}

TEST_P(AdpcmOracle, ItsSamplesAreThoseFfmpegDecodesFromTheFlv) {
    std::string stream;
    Bytes extracted = Extracted(&stream);
    ASSERT_GT(extracted.size(), wavHeader);
    Bytes pcm;
    std::string error;
    ASSERT_TRUE(DecodePcm(AdpcmFlv(GetParam()), scratch, &pcm, &error)) << error;
    EXPECT_TRUE(SameBytes("the stream's samples", Bytes(extracted.begin() + wavHeader, extracted.end()), pcm));
}

TEST_P(AdpcmOracle, FfprobeFindsSixteenBitPcmOfTheFlvsRateAndChannels) {
    std::string stream;
    Extracted(&stream);
    Probe probe = ProbeAudio(stream, scratch);
    EXPECT_EQ(probe.codec, "pcm_s16le");
    EXPECT_EQ(probe.format, "wav");
    Probe flv = ProbeAudio(AdpcmFlv(GetParam()), scratch);
    EXPECT_EQ(probe.rate, flv.rate);
    EXPECT_EQ(probe.channels, flv.channels);
    EXPECT_EQ(probe.rate, (long)GetParam().rate);
    EXPECT_EQ(probe.channels, (long)GetParam().channels);
    EXPECT_TRUE(DecodesLike(stream, AdpcmFlv(GetParam()), SAME_PCM, scratch));
}

INSTANTIATE_TEST_SUITE_P(Adpcm, AdpcmOracle, ::testing::ValuesIn(adpcmCases),
                         [](const ::testing::TestParamInfo<AdpcmCase> &info) { return info.param.name; });

} // namespace
