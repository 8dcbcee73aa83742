// The Speex fixtures checked without the add-on: the reference's Ogg Speex
// stream of each file is Speex in Ogg to ffprobe and decodes, through
// libspeex and speexdec, to the samples libspeex decodes from the FLV file;
// the muxer joins frames as the encoder itself does; in-band codes and stray
// wideband layers change no sample. A failure of the oracle then points at
// the add-on.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/oracle/oracle_cases.h"
#include "tests/oracle/speex_tools.h"
#include "tests/reference/flv_reference.h"
#include "tests/reference/speex.h"

namespace {

using namespace oracle;

const ::testing::Environment *const fixtureEnvironment = ::testing::AddGlobalTestEnvironment(new FixtureEnvironment);

const size_t FRAME_BYTES_OF_SAMPLES = 320 * 2;

std::string FlvOf(const std::string &name) { return Fixture(name + ".flv"); }

// The packets of the FLV file's Speex tags, byte 0 left out.
std::vector<Bytes> SpeexPackets(const std::string &flv) {
    reference::Description d = reference::Describe(mux::ReadFile(flv));
    Bytes file = mux::ReadFile(flv);
    std::vector<Bytes> packets;
    for (const reference::Record &record : d.records)
        if (record.type == fixture::AUDIO && record.size > 1)
            packets.emplace_back(file.begin() + (long)record.position + 16,
                                 file.begin() + (long)(record.position + 15 + record.size));
    return packets;
}

size_t FrameCount(const std::vector<Bytes> &packets) {
    size_t frames = 0;
    for (const Bytes &packet : packets)
        frames += reference::SpeexFrames(packet.data(), packet.size()).size();
    return frames;
}

class SpeexFixture : public ScratchTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SpeexFixture, TheReferenceStreamIsOggSpeexThatDecodesLikeTheFlv) {
    std::string flv = FlvOf(GetParam());
    Bytes stream = reference::Describe(mux::ReadFile(flv)).stream;
    ASSERT_FALSE(stream.empty()) << flv;
    std::string path = Scratch("reference");
    ASSERT_TRUE(mux::WriteFile(path, stream));
    Probe probe = ProbeAudio(path, scratch);
    EXPECT_EQ(probe.codec, "speex");
    EXPECT_EQ(probe.format, "ogg");
    EXPECT_EQ(probe.rate, 16000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_TRUE(DecodesLikeTheFlv(path, flv, scratch));
}

// libspeex finds in the FLV file every frame the reference pages.
TEST_P(SpeexFixture, LibspeexDecodesAFrameForEveryFrameTheReferenceFinds) {
    Bytes pcm;
    std::string error;
    ASSERT_TRUE(DecodeWithLibspeex(FlvOf(GetParam()), scratch, &pcm, &error)) << error;
    EXPECT_EQ(pcm.size(), FrameCount(SpeexPackets(FlvOf(GetParam()))) * FRAME_BYTES_OF_SAMPLES);
}

INSTANTIATE_TEST_SUITE_P(Speex, SpeexFixture, ::testing::ValuesIn(speexFiles),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

class SpeexFixtures : public ScratchTest {};

TEST_F(SpeexFixtures, EveryVariantTheMuxerMakesHasItsCase) {
    run::Result listed = run::Run(MAKE_SPEEX_FLV, {"--list"}, FIXTURE_DIR);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> variants, cases(std::begin(speexFiles), std::end(speexFiles));
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(cases.count(line)) << line;
}

// Three frames a tag, joined by the muxer from one-frame packets, are the
// packets the encoder writes when told to put three frames in each; the
// encoder ends its last, shorter packet with a terminator.
TEST_F(SpeexFixtures, TheMuxerJoinsFramesAsTheEncoderDoes) {
    std::vector<Bytes> joined = SpeexPackets(FlvOf(SPEEX_THREE_FRAMES));
    mux::OggStream encoded;
    ASSERT_TRUE(mux::ReadOgg(mux::ReadFile(Fixture(SPEEX_VAD_WHOLE_BYTES_THREE)), &encoded));
    ASSERT_EQ(joined.size() + 2, encoded.packets.size());
    for (size_t i = 0; i + 1 < joined.size(); i++)
        ASSERT_EQ(joined[i], encoded.packets[i + 2]) << "packet " << i;
    const Bytes &last = encoded.packets.back();
    std::vector<reference::SpeexFrame> frames = reference::SpeexFrames(last.data(), last.size());
    std::vector<reference::SpeexFrame> ours = reference::SpeexFrames(joined.back().data(), joined.back().size());
    ASSERT_EQ(frames.size(), ours.size());
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(reference::SpeexFrameBytes(last.data(), frames[i]),
                  reference::SpeexFrameBytes(joined.back().data(), ours[i]));
}

// Speech frames of whole bytes are there, for the decoders to take without
// a padding byte; silence frames are there too.
TEST_F(SpeexFixtures, WholeByteAndSilenceFramesAreThere) {
    size_t wholeBytes = 0, silence = 0;
    for (const Bytes &packet : SpeexPackets(FlvOf(SPEEX_THREE_FRAMES)))
        for (reference::SpeexFrame frame : reference::SpeexFrames(packet.data(), packet.size())) {
            wholeBytes += (frame.end - frame.start) % 8 == 0;
            silence += frame.end - frame.start == 9; // narrowband mode 0, wideband submode 0
        }
    EXPECT_GT(wholeBytes, 20u);
    EXPECT_GT(silence, 20u);
}

// The in-band file carries the two-frame file's frames with codes and stray
// wideband layers before many of them: libspeex skips those, so both files
// decode to the same samples.
TEST_F(SpeexFixtures, InbandCodesChangeNoSample) {
    Bytes plain, withCodes;
    std::string error;
    ASSERT_TRUE(DecodeWithLibspeex(FlvOf(SPEEX_TWO_FRAMES), scratch, &plain, &error)) << error;
    ASSERT_TRUE(DecodeWithLibspeex(FlvOf(SPEEX_INBAND), scratch, &withCodes, &error)) << error;
    EXPECT_TRUE(SameBytes("decoded samples", withCodes, plain));
    size_t framesWithCodes = 0;
    for (const Bytes &packet : SpeexPackets(FlvOf(SPEEX_INBAND)))
        for (reference::SpeexFrame frame : reference::SpeexFrames(packet.data(), packet.size())) {
            // A wideband layer's 1 bit, or a 0 bit and mode 13 or 14, before the narrowband part.
            uint8_t head = reference::SpeexFrameBytes(packet.data(), frame)[0];
            framesWithCodes += head >> 7 || head >> 3 >= 13;
        }
    EXPECT_GT(framesWithCodes, 50u);
}

} // namespace
