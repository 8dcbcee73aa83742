/*
 * Runs ffprobe, ffmpeg and flvaudio in a test's scratch folder and judges what they write for the
 * oracle tests. ProbeAudio reads ffprobe's key=value lines through ProbeField. DecodesLike decodes
 * the stream and its reference to 16-bit PCM with DecodePcm, then wants equal bytes or, for Opus,
 * equal samples followed by the reference's end padding, which ReadOpusEnd measures from the Ogg
 * packets. FixtureEnvironment makes the fixtures once before any test, and ScratchTest gives each
 * test a fresh folder.
 */
#include "tests/oracle/oracle_tools.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

namespace oracle {

namespace {

namespace fs = std::filesystem;

// The value of `key=` on its own line of ffprobe's default output.
std::string ProbeField(const std::string &output, const std::string &key) {
    // The leading newline lets the first line match "\nkey=" like every other line, so a key is
    // never found inside a longer key or a value.
    std::string text = "\n" + output;
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    // Skips the newline, the key and the '='; with key "channels" at 0, the value starts at 10.
    // With no newline after it, find gives npos and substr runs to the end.
    size_t begin = at + key.size() + 2;
    return text.substr(begin, text.find('\n', begin) - begin);
}

} // namespace

std::string Fixture(const std::string &name) { return std::string(FIXTURE_DIR) + "/" + name; }

Probe ProbeAudio(const std::string &path, const std::string &scratch) {
    run::Result result = run::Run(FFPROBE,
                        {"-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=codec_name,sample_rate,channels:format=format_name", "-of",
                         "default=noprint_wrappers=1", path},
                        scratch);
    Probe probe;
    // A failed ffprobe gives the Probe as constructed; a field ffprobe leaves out reads as an
    // empty string, or as 0 through atol.
    if (result.status != 0)
        return probe;
    probe.codec = ProbeField(result.out, "codec_name");
    probe.format = ProbeField(result.out, "format_name");
    probe.rate = atol(ProbeField(result.out, "sample_rate").c_str());
    probe.channels = atol(ProbeField(result.out, "channels").c_str());
    return probe;
}

int DecodePcm(const std::string &path, const std::string &scratch, Bytes *pcm, std::string *error) {
    std::string out = scratch + "/decoded.s16le";
    run::Result result = run::Run(FFMPEG,
                        {"-nostdin", "-v", "error", "-y", "-i", path, "-map", "0:a:0", "-c:a", "pcm_s16le", "-f",
                         "s16le", out},
                        scratch);
    *pcm = mux::ReadFile(out);
    // Both decodes in DecodesLike write this same path, so removing it keeps the second from
    // reading the first's samples if ffmpeg writes nothing.
    fs::remove(out);
    *error = result.err;
    // Status 0 with no samples still counts as failure.
    return result.status == 0 && !pcm->empty();
}

namespace {

// What an Ogg Opus file trims at its end: its packets decode to more 48 kHz
// samples than its last granule position counts (the encoder's padding of
// the last packet). A stream whose last granule counts every sample, as an
// FLV gives no end trim to carry, decodes to that many samples more.
struct OpusEnd {
    uint64_t padding = 0;     // samples a channel
    uint32_t lastPacket = 0;  // samples in the last packet
    uint32_t channels = 0;
};

int ReadOpusEnd(const std::string &path, OpusEnd *end) {
    // In OpusHead, byte 9 holds the output channel count (RFC 7845).
    const size_t OPUS_HEAD_CHANNELS = 9;
    mux::OggStream ogg;
    if (!mux::ReadOgg(mux::ReadFile(path), &ogg) || ogg.packets.size() < 3 ||
        ogg.packets[0].size() <= OPUS_HEAD_CHANNELS)
        return 0;
    uint64_t samples = 0;
    // Packets 0 and 1 are OpusHead and OpusTags; only the rest carry audio.
    for (size_t i = 2; i < ogg.packets.size(); i++)
        samples += mux::OpusPacketSamples(ogg.packets[i]);
    // A last granule beyond the decodable samples leaves no padding to measure.
    if (samples < ogg.lastGranule)
        return 0;
    // For example, packets totalling 48960 samples with last granule 48648 give 312 samples of
    // padding a channel.
    end->padding = samples - ogg.lastGranule;
    end->lastPacket = mux::OpusPacketSamples(ogg.packets.back());
    end->channels = ogg.packets[0][OPUS_HEAD_CHANNELS];
    return 1;
}

::testing::AssertionResult SameSamplesThenPadding(const Bytes &pcm, const Bytes &referencePcm, const OpusEnd &end) {
    const size_t SAMPLE_BYTES = 2;
    // Padding is the encoder's fill of its last packet, so more than that packet holds is refused.
    if (end.padding > end.lastPacket)
        return ::testing::AssertionFailure() << "the reference trims " << end.padding
                                             << " samples, more than its last packet's " << end.lastPacket;
    // Padding of 312 in stereo is 312 × 2 × 2 = 1248 bytes of 16-bit samples.
    size_t extra = (size_t)end.padding * end.channels * SAMPLE_BYTES;
    if (pcm.size() != referencePcm.size() + extra)
        return ::testing::AssertionFailure() << "decoded " << pcm.size() << " bytes; expected the reference's "
                                             << referencePcm.size() << " and its end padding of " << end.padding
                                             << " samples a channel (" << extra << " bytes)";
    // Only the bytes before the padding are held to the reference; the padding itself may be any
    // samples.
    return SameBytes("decoded samples before the end padding", Bytes(pcm.begin(), pcm.end() - (long)extra),
                     referencePcm);
}

} // namespace

::testing::AssertionResult DecodesLike(const std::string &path, const std::string &reference, Decoding decoding,
                                       const std::string &scratch) {
    Bytes pcm, referencePcm;
    std::string error;
    if (!DecodePcm(path, scratch, &pcm, &error))
        return ::testing::AssertionFailure() << "ffmpeg does not decode " << path << ": " << error;
    if (!DecodePcm(reference, scratch, &referencePcm, &error))
        return ::testing::AssertionFailure() << "ffmpeg does not decode the reference " << reference << ": " << error;
    if (decoding == SAME_PCM)
        return SameBytes("decoded samples", pcm, referencePcm);
    OpusEnd end;
    if (!ReadOpusEnd(reference, &end))
        return ::testing::AssertionFailure() << reference << " is no clean Ogg Opus file";
    return SameSamplesThenPadding(pcm, referencePcm, end);
}

int ExtractStream(const std::string &flv, const std::string &scratch, std::string *out, std::string *error) {
    *out = scratch + "/stream";
    // The scratch folder is the test's own: a stream an earlier run left is replaced.
    run::Result result = run::Run(FLVAUDIO, {"extract", flv, "-o", *out, "-y"}, scratch);
    *error = result.err;
    return result.status == 0;
}

::testing::AssertionResult SameBytes(const std::string &what, const Bytes &got, const Bytes &expected) {
    // The four-iterator form stops at the shorter range's end, so streams of different lengths
    // compare safely.
    auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (parted.first == got.end() && parted.second == expected.end())
        return ::testing::AssertionSuccess();
    size_t at = (size_t)(parted.first - got.begin());
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << what << ": " << got.size() << " bytes, expected " << expected.size();
    // When one range is a prefix of the other, no differing byte exists, so the shared length is
    // reported instead.
    if (parted.first != got.end() && parted.second != expected.end())
        failure << "; byte " << at << " is " << (int)*parted.first << ", expected " << (int)*parted.second;
    else
        failure << "; equal for the first " << at << " bytes";
    return failure;
}

void FixtureEnvironment::SetUp() {
    // READY in the fixture folder skips the script; removing it makes the fixtures again.
    if (fs::exists(Fixture("READY")))
        return;
    std::string command = std::string(FIXTURE_SCRIPT) + " " + FIXTURE_DIR + " " + MAKE_ENHANCED_FLV;
    ASSERT_EQ(system(command.c_str()), 0) << "could not make the fixtures: " << command;
}

void ScratchTest::SetUp() { scratch = run::FreshTestFolder(SCRATCH_DIR); }

} // namespace oracle
