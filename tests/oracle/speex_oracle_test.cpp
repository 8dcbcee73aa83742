// The Speex oracle: the add-on's stream of each Speex FLV file, as `flvaudio
// extract` writes it, is the reference's Ogg Speex stream byte for byte,
// ffprobe finds Speex in Ogg in it without being told, and libspeex (through
// ffmpeg) and speexdec decode it to exactly the samples libspeex decodes from
// the FLV file. The fixture checks (speex_fixture_test.cpp) show each
// expectation right without the add-on.
#include <gtest/gtest.h>

#include "tests/oracle/oracle_cases.h"
#include "tests/oracle/speex_tools.h"
#include "tests/reference/flv_reference.h"

namespace {

using namespace oracle;

const ::testing::Environment *const fixtureEnvironment = ::testing::AddGlobalTestEnvironment(new FixtureEnvironment);

class SpeexOracle : public ScratchTest, public ::testing::WithParamInterface<const char *> {
  protected:
    std::string Flv() const { return Fixture(std::string(GetParam()) + ".flv"); }
};

TEST_P(SpeexOracle, TheStreamIsTheReferencesOggSpeex) {
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    EXPECT_TRUE(SameBytes(std::string(GetParam()) + " stream", mux::ReadFile(stream),
                          reference::Describe(mux::ReadFile(Flv())).stream));
}

TEST_P(SpeexOracle, FfprobeFindsOggSpeexAndBothDecodersGiveTheFlvsSamples) {
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    Probe probe = ProbeAudio(stream, scratch);
    EXPECT_EQ(probe.codec, "speex");
    EXPECT_EQ(probe.format, "ogg");
    EXPECT_EQ(probe.rate, 16000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_TRUE(DecodesLikeTheFlv(stream, Flv(), scratch));
}

INSTANTIATE_TEST_SUITE_P(Speex, SpeexOracle, ::testing::ValuesIn(speexFiles),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
