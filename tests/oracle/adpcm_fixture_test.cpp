// The Flash ADPCM fixtures checked without the add-on: ffmpeg reads each FLV
// file as Flash ADPCM of its rate and channels; the stream the reference
// works out from its bytes (tests/reference) is a WAV file that ffmpeg and
// ffprobe take as 16-bit PCM without being told, holding exactly the
// samples ffmpeg decodes from the FLV file; and the files of the tests' own
// encoder hold the records their variant lays out and decode near the
// samples they were made from. A failure of the oracle then points at the
// add-on.
#include <gtest/gtest.h>

#include <math.h>

#include "tests/oracle/adpcm_fixtures.h"
#include "tests/oracle/oracle_tools.h"
#include "tests/reference/adpcm.h"
#include "tests/reference/flv_reference.h"

namespace {

using namespace oracle;

const ::testing::Environment *const fixtureEnvironment =
    ::testing::AddGlobalTestEnvironment(new AdpcmFixtureEnvironment);

const size_t wavHeader = 44;

uint32_t Le32(const Bytes &bytes, size_t at) {
    return (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
           (uint32_t)bytes[at + 3] << 24;
}

class AdpcmFile : public ScratchTest, public ::testing::WithParamInterface<AdpcmCase> {};

TEST_P(AdpcmFile, FfmpegReadsTheFlvAsFlashAdpcm) {
    Probe probe = ProbeAudio(AdpcmFlv(GetParam()), scratch);
    EXPECT_EQ(probe.codec, "adpcm_swf");
    EXPECT_EQ(probe.rate, (long)GetParam().rate);
    EXPECT_EQ(probe.channels, (long)GetParam().channels);
}

TEST_P(AdpcmFile, TheReferenceStreamIsAWavOfTheSamplesFfmpegDecodesFromTheFlv) {
    reference::Description described = reference::DescribeFile(AdpcmFlv(GetParam()));
    ASSERT_TRUE(described.stretches.empty() && described.undelivered.empty()) << "the file is whole as made";
    const Bytes &stream = described.stream;
    ASSERT_GT(stream.size(), wavHeader);
    EXPECT_EQ(Le32(stream, 40), stream.size() - wavHeader) << "the data size";
    std::string expected = Scratch("expected");
    ASSERT_TRUE(mux::WriteFile(expected, stream));
    Probe probe = ProbeAudio(expected, scratch);
    EXPECT_EQ(probe.codec, "pcm_s16le");
    EXPECT_EQ(probe.format, "wav");
    EXPECT_EQ(probe.rate, (long)GetParam().rate);
    EXPECT_EQ(probe.channels, (long)GetParam().channels);
    Bytes pcm;
    std::string error;
    ASSERT_TRUE(DecodePcm(AdpcmFlv(GetParam()), scratch, &pcm, &error)) << error;
    EXPECT_TRUE(SameBytes("ffmpeg's samples of the FLV", Bytes(stream.begin() + wavHeader, stream.end()), pcm));
    EXPECT_TRUE(DecodesLike(expected, AdpcmFlv(GetParam()), SAME_PCM, scratch));
}

INSTANTIATE_TEST_SUITE_P(Oracle, AdpcmFile, ::testing::ValuesIn(adpcmCases),
                         [](const ::testing::TestParamInfo<AdpcmCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The tests' own encoder.

std::vector<AdpcmCase> EncoderCases() {
    std::vector<AdpcmCase> cases;
    for (const AdpcmCase &c : adpcmCases)
        if (c.origin == OUR_ENCODER)
            cases.push_back(c);
    return cases;
}

// The payload bytes a record of `frames` samples takes: the code size, a
// head per channel for each block of 4096, a code per channel for the rest.
size_t RecordBytes(size_t frames, uint32_t codeBits, uint32_t channels) {
    size_t blocks = (frames + 4095) / 4096;
    size_t bits = 2 + blocks * 22 * channels + (frames - blocks) * codeBits * channels;
    return 1 + (bits + 7) / 8;
}

class EncoderFixture : public ScratchTest, public ::testing::WithParamInterface<AdpcmCase> {};

// Record by record, the tag byte, the code size and a length that holds
// exactly the variant's samples: a block head every 4096 samples.
TEST_P(EncoderFixture, ItsRecordsAreLaidOutAsItsVariantSays) {
    const AdpcmCase &c = GetParam();
    Bytes flv = mux::ReadFile(AdpcmFlv(c));
    reference::Description described = reference::Describe(flv);
    size_t frames = (size_t)(3.0 * c.rate), at = 0, turn = 0;
    for (const reference::Record &record : described.records) {
        if (record.type != 8)
            continue;
        size_t count = std::min(c.recordFrames[turn % c.recordSizes], frames - at);
        uint32_t codeBits = c.codeBits != 0 ? c.codeBits : 2 + (uint32_t)(turn % 4);
        const uint8_t *payload = flv.data() + record.position + 15;
        uint8_t rateBits = c.rate == 5512 ? 0 : c.rate == 11025 ? 1 : c.rate == 22050 ? 2 : 3;
        EXPECT_EQ(payload[0], 0x12 | rateBits << 2 | (c.channels - 1)) << "record " << turn;
        EXPECT_EQ(payload[1] >> 6, codeBits - 2) << "record " << turn;
        EXPECT_EQ(record.size, RecordBytes(count, codeBits, c.channels)) << "record " << turn << ", " << count;
        at += count;
        turn++;
    }
    EXPECT_EQ(at, frames) << "the records hold every sample";
}

// The tone at the start comes through closely, so the encoder is sound;
// the full-scale square wave after it drives the decoded samples to both
// ends of their range.
TEST_P(EncoderFixture, DecodesNearTheSamplesItWasMadeFrom) {
    const AdpcmCase &c = GetParam();
    Bytes source = mux::ReadFile(AdpcmFixture(std::string(c.name) + ".source.s16")), pcm;
    std::string error;
    ASSERT_TRUE(DecodePcm(AdpcmFlv(c), scratch, &pcm, &error)) << error;
    ASSERT_EQ(pcm.size(), source.size()) << "a sample decoded for each sample encoded";
    size_t toneSamples = source.size() / 2 * 4 / 10;
    double signal = 0, noise = 0;
    int lowest = 0, highest = 0;
    for (size_t i = 0; i < pcm.size() / 2; i++) {
        int decoded = (int16_t)(pcm[2 * i] | pcm[2 * i + 1] << 8);
        int original = (int16_t)(source[2 * i] | source[2 * i + 1] << 8);
        lowest = std::min(lowest, decoded);
        highest = std::max(highest, decoded);
        if (i < toneSamples) {
            signal += (double)original * original;
            noise += (double)(decoded - original) * (decoded - original);
        }
    }
    uint32_t smallestCode = c.codeBits != 0 ? c.codeBits : 2;
    double wanted = 12 + 6 * (smallestCode - 2.0); // dB
    EXPECT_GT(10 * log10(signal / noise), wanted) << "signal to noise over the tone";
    EXPECT_EQ(lowest, -32768);
    EXPECT_EQ(highest, 32767);
}

INSTANTIATE_TEST_SUITE_P(Oracle, EncoderFixture, ::testing::ValuesIn(EncoderCases()),
                         [](const ::testing::TestParamInfo<AdpcmCase> &info) { return info.param.name; });

} // namespace
