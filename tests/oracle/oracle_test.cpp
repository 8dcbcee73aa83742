// The decoding oracle: the add-on's stream, as `flvaudio extract` writes it,
// is handed to ffmpeg under a name without an extension. ffmpeg must find
// the codec in the bytes alone and decode it to the samples of what the FLV
// file was made from. Where a real muxer writes the same form, the stream
// must be its bytes exactly:
//   legacy MP3             ffmpeg's `-c copy -f mp3` extraction
//   legacy AAC             ffmpeg's `-c copy -f adts` extraction (MPEG-4, no
//                          CRC, buffer fullness 0x7FF)
//   legacy PCM             ffmpeg's `-c copy -f wav` with bitexact flags, the
//                          canonical 44-byte header
//   legacy G.711           ffmpeg's raw `-f alaw`/`-f mulaw` extraction behind
//                          a canonical 44-byte WAV header
//   enhanced MP3, AC-3,    the elementary stream muxed in, whole
//   E-AC-3, AAC, FLAC
//   FLAC, STREAMINFO only  `fLaC`, a last-block STREAMINFO header, the 34
//                          bytes, the frames
//   Opus                   the Ogg pages the contract defines (serial, tags
//                          and granules differ from ffmpeg's own Ogg)
// The fixture checks (fixture_test.cpp) show each expectation right without
// the add-on.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/oracle/fixture_stream.h"
#include "tests/oracle/oracle_cases.h"
#include "tests/oracle/oracle_tools.h"

namespace {

using namespace oracle;
namespace fs = std::filesystem;

const ::testing::Environment *const fixtureEnvironment = ::testing::AddGlobalTestEnvironment(new FixtureEnvironment);

std::string FixtureOrExpected(const char *file, const char *variant) {
    return Fixture(*file ? file : std::string(variant) + ".expected");
}

// The stream is the codec to ffprobe, with the reference's rate and channels.
void ExpectProbedAs(const std::string &stream, const std::string &reference, const char *codec, const char *format,
                    const std::string &scratch) {
    Probe probe = ProbeAudio(stream, scratch);
    EXPECT_EQ(probe.codec, codec) << "ffprobe's codec for the stream";
    EXPECT_EQ(probe.format, format) << "ffprobe's format for the stream";
    Probe expected = ProbeAudio(reference, scratch);
    EXPECT_EQ(probe.rate, expected.rate) << "sample rate";
    EXPECT_EQ(probe.channels, expected.channels) << "channels";
}

// ---------------------------------------------------------------------------
// Enhanced FLV files the muxer made from ffmpeg's elementary streams.

class EnhancedOracle : public ScratchTest, public ::testing::WithParamInterface<EnhancedCase> {
  protected:
    std::string Flv() const { return Fixture(std::string(GetParam().variant) + ".flv"); }
};

TEST_P(EnhancedOracle, TheStreamIsTheExpectedBytes) {
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    EXPECT_TRUE(SameBytes(std::string(GetParam().variant) + " stream", mux::ReadFile(stream),
                          mux::ReadFile(FixtureOrExpected(GetParam().identical, GetParam().variant))));
}

TEST_P(EnhancedOracle, FfmpegFindsTheCodecAndDecodesTheReferenceSamples) {
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    std::string reference = FixtureOrExpected(GetParam().reference, GetParam().variant);
    ExpectProbedAs(stream, reference, GetParam().codec, GetParam().format, scratch);
    EXPECT_TRUE(DecodesLike(stream, reference, GetParam().decoding, scratch));
}

INSTANTIATE_TEST_SUITE_P(Muxed, EnhancedOracle, ::testing::ValuesIn(enhancedCases),
                         [](const ::testing::TestParamInfo<EnhancedCase> &info) { return info.param.variant; });

// ---------------------------------------------------------------------------
// FLV files ffmpeg wrote.

class LegacyOracle : public ScratchTest, public ::testing::WithParamInterface<LegacyCase> {
  protected:
    std::string Flv() const { return Fixture(std::string(GetParam().name) + ".flv"); }
};

TEST_P(LegacyOracle, TheStreamIsFfmpegsExtraction) {
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    Bytes expected = mux::ReadFile(Fixture(GetParam().extraction));
    if (GetParam().kind == AFTER_HEADER) {
        // The records read back: the canonical header, then what the fixture
        // checks showed to be ffmpeg's extraction.
        std::string why;
        ASSERT_TRUE(StreamOfWellFormedFlv(mux::ReadFile(Flv()), 0, &expected, &why)) << why;
    }
    EXPECT_TRUE(SameBytes(std::string(GetParam().name) + " stream", mux::ReadFile(stream), expected));
}

TEST_P(LegacyOracle, FfmpegFindsTheCodecAndDecodesTheFilesSamples) {
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    ExpectProbedAs(stream, Flv(), GetParam().codec, GetParam().format, scratch);
    EXPECT_TRUE(DecodesLike(stream, Flv(), SAME_PCM, scratch));
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, LegacyOracle, ::testing::ValuesIn(legacyCases),
                         [](const ::testing::TestParamInfo<LegacyCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// FLV files other muxers wrote, when they are at hand.

class SharedSampleOracle : public ScratchTest, public ::testing::WithParamInterface<SharedSample> {
  protected:
    std::string Flv() const { return std::string(SHARED_SAMPLES) + "/" + GetParam().name + ".flv"; }
    bool Absent() const { return !fs::exists(Flv()); }
};

TEST_P(SharedSampleOracle, TheStreamIsFfmpegsExtraction) {
    if (Absent())
        GTEST_SKIP() << Flv() << " is absent: the samples from other muxers are not on this machine";
    bool aac = std::string(GetParam().codec) == "aac";
    std::string extraction = Scratch(aac ? "ffmpeg.adts" : "ffmpeg.mp3");
    std::vector<std::string> arguments = {"-nostdin", "-v", "error", "-i", Flv(), "-map", "0:a", "-c", "copy"};
    if (aac)
        arguments.insert(arguments.end(), {"-f", "adts", extraction});
    else
        arguments.insert(arguments.end(),
                         {"-f", "mp3", "-write_xing", "0", "-id3v2_version", "0", "-write_id3v1", "0", extraction});
    run::Result ffmpeg = run::Run(FFMPEG, arguments, scratch);
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    EXPECT_TRUE(SameBytes(std::string(GetParam().name) + " stream", mux::ReadFile(stream), mux::ReadFile(extraction)));
}

TEST_P(SharedSampleOracle, FfmpegFindsTheCodecAndDecodesTheFilesSamples) {
    if (Absent())
        GTEST_SKIP() << Flv() << " is absent: the samples from other muxers are not on this machine";
    std::string stream, error;
    ASSERT_TRUE(ExtractStream(Flv(), scratch, &stream, &error)) << error;
    ExpectProbedAs(stream, Flv(), GetParam().codec, GetParam().codec, scratch);
    EXPECT_TRUE(DecodesLike(stream, Flv(), SAME_PCM, scratch));
}

INSTANTIATE_TEST_SUITE_P(OtherMuxers, SharedSampleOracle, ::testing::ValuesIn(sharedSamples),
                         [](const ::testing::TestParamInfo<SharedSample> &info) { return info.param.name; });

} // namespace
