// The audio byte stream of every form, through the add-on's procedures:
// small FLV files built in code for each codec and for the edge cases that
// decide the framing, each read whole and sought into (the middles of the
// WAV, ADTS and Ogg headers the stream makes among the offsets), byte for
// byte against the reference; then seek-to-o-then-read against the stream
// from o, on the newest stream and on an older one alike, from every
// offset inside the first headers the stream makes and from random ones.
#include <gtest/gtest.h>

#include <random>

#include "tests/damage/damage_support.h"
#include "tests/forms/form_records.h"
#include "tests/support/speex_bits.h"

namespace {

using forms::Bytes;
using forms::Tag;
using forms::Track;

// What a fixture is built to show: how many stretches of the stream are
// made (headers, pages) and of which kind, as the reference counts them.
struct Fixture {
    const char *name;
    std::vector<Tag> tags;
    const char *madeKind; // nullptr: none made
    size_t madeCount;
};

void PrintTo(const Fixture &f, std::ostream *out) { *out << f.name; }

// `count` records from `make`, each followed by a video record of some
// kilobytes, so the records spread over many of the index's slots.
template <typename Make> void Repeat(std::vector<Tag> &tags, int count, uint32_t seed, Make make) {
    std::mt19937 random(seed);
    for (int i = 0; i < count; i++) {
        tags.push_back(make(random, (uint32_t)(seed * 100 + (uint32_t)i)));
        tags.push_back(forms::Video(3000 + random() % 6000, seed * 100 + (uint32_t)i));
    }
}

size_t Between(std::mt19937 &random, size_t low, size_t high) { return low + random() % (high - low + 1); }

std::vector<Tag> Mp3() {
    std::vector<Tag> tags;
    Repeat(tags, 40, 1, [](std::mt19937 &r, uint32_t s) { return forms::Legacy(0x2F, Between(r, 100, 600), s); });
    return tags;
}

std::vector<Tag> AacFrames(int count, uint32_t seed) {
    std::vector<Tag> tags;
    Repeat(tags, count, seed, [](std::mt19937 &r, uint32_t s) { return forms::AacFrame(Between(r, 60, 500), s); });
    return tags;
}

std::vector<Tag> Concat(std::initializer_list<std::vector<Tag>> parts) {
    std::vector<Tag> out;
    for (const std::vector<Tag> &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<Tag> Pcm(uint8_t soundByte, uint32_t seed) {
    std::vector<Tag> tags = {forms::Legacy(soundByte, 0, seed)}; // a first record of one byte
    Repeat(tags, 30, seed,
           [soundByte](std::mt19937 &r, uint32_t s) { return forms::Legacy(soundByte, Between(r, 1, 700), s); });
    return tags;
}

std::vector<Tag> EnhancedPlain() {
    std::vector<Tag> tags = {forms::Audio(forms::Enhanced(0, "mp4a", forms::aacLcStereo44100)),
                             forms::Audio(forms::Enhanced(0, ".mp3", fixture::NonZeroPattern(4, 1)))};
    const char *copied[] = {".mp3", "ac-3", "ec-3"};
    Repeat(tags, 30, 2, [&copied](std::mt19937 &r, uint32_t s) {
        if (s % 4 == 3)
            return forms::Audio(forms::Enhanced(1, "mp4a", fixture::NonZeroPattern(Between(r, 50, 400), s)));
        return forms::Audio(forms::Enhanced(1, copied[s % 4], fixture::NonZeroPattern(Between(r, 50, 400), s)));
    });
    tags.push_back(forms::Audio(forms::Enhanced(2, "mp4a", {})));                            // SequenceEnd
    tags.push_back(forms::Audio(forms::Enhanced(4, "ac-3", fixture::NonZeroPattern(8, 3)))); // MultichannelConfig
    return tags;
}

std::vector<Tag> MultitrackTracksZeroAndOne() {
    std::vector<Tag> tags = {
        forms::Audio(forms::Multitrack(1, 0, "mp4a",
                                       {{1, nullptr, forms::aacLcMono22050}, {0, nullptr, forms::aacLcStereo44100}})),
    };
    Repeat(tags, 24, 3, [](std::mt19937 &r, uint32_t s) {
        Bytes zero = fixture::NonZeroPattern(Between(r, 40, 300), s),
              one = fixture::NonZeroPattern(Between(r, 40, 300), s + 50000);
        switch (s % 4) {
        case 0:
            return forms::Audio(forms::Multitrack(1, 1, "mp4a", {{1, nullptr, one}, {0, nullptr, zero}}));
        case 1:
            return forms::Audio(forms::Multitrack(1, 1, "mp4a", {{0, nullptr, zero}, {1, nullptr, one}}));
        case 2:
            return forms::Audio(forms::Multitrack(2, 1, nullptr, {{1, "ac-3", one}, {0, "mp4a", zero}}));
        default:
            return forms::Audio(forms::Multitrack(0, 1, "mp4a", {{0, nullptr, zero}}));
        }
    });
    tags.push_back(
        forms::Audio(forms::Multitrack(0, 1, "mp4a", {{1, nullptr, fixture::NonZeroPattern(30, 4)}}))); // no track 0
    tags.push_back(forms::Audio(forms::Multitrack(
        2, 1, nullptr, {{1, ".mp3", fixture::NonZeroPattern(30, 5)}, {0, ".mp3", fixture::NonZeroPattern(30, 6)}})));
    return tags;
}

std::vector<Tag> ModEx() {
    std::vector<Tag> tags = {forms::Audio(forms::Enhanced(0, "mp4a", forms::aacLcStereo44100))};
    Repeat(tags, 20, 4, [](std::mt19937 &r, uint32_t s) {
        Bytes frame = fixture::NonZeroPattern(Between(r, 40, 300), s);
        if (s % 2 == 0)
            return forms::Audio(forms::ModExWrapped(fixture::NonZeroPattern(3, s), 1, ".mp3", frame));
        return forms::Audio(forms::ModExWrapped(fixture::NonZeroPattern(300, s), 1, "mp4a", frame)); // a 16-bit size
    });
    return tags;
}

std::vector<Tag> FlacFrames(std::vector<Tag> tags) {
    Repeat(tags, 25, 5, [](std::mt19937 &r, uint32_t s) {
        return forms::Audio(forms::Enhanced(1, "fLaC", fixture::NonZeroPattern(Between(r, 100, 900), s)));
    });
    return tags;
}

std::vector<Tag> Opus() {
    std::vector<Tag> tags = {
        forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x08, 50, 1))), // before the head
        forms::Audio(forms::Enhanced(0, "Opus", forms::OpusHead()))};
    const uint8_t tocs[] = {0x08, 0xFC, 0x01, 0x63, 0x78, 0x9B};
    Repeat(tags, 30, 6, [&tocs](std::mt19937 &r, uint32_t s) {
        Bytes packet = forms::OpusPacket(tocs[s % 6], Between(r, 20, 700), s);
        return forms::Audio(forms::Enhanced(1, "Opus", packet));
    });
    return tags;
}

std::vector<Tag> Mixed() {
    std::vector<Tag> tags = {forms::Legacy(0x2F, 300, 1),
                             forms::AacConfig(forms::aacLcStereo44100),
                             forms::AacFrame(200, 2),
                             forms::Legacy(0x3E, 100, 3), // PCM after MP3: no WAV header
                             forms::Audio(forms::Enhanced(0, "Opus", forms::OpusHead())),
                             forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x08, 100, 4))),
                             forms::Audio(forms::Enhanced(1, "fLaC", fixture::NonZeroPattern(80, 5))),
                             forms::Audio(forms::Enhanced(1, "mp4a", fixture::NonZeroPattern(90, 6))),
                             forms::Legacy(0xB6, 40, 7), // Speex after Opus: nothing
                             forms::Audio({}),
                             forms::Legacy(0x2F, 0, 8)};
    Repeat(tags, 20, 7, [](std::mt19937 &r, uint32_t s) { return forms::AacFrame(Between(r, 50, 200), s); });
    return tags;
}

std::vector<Tag> OtherLegacy() {
    std::vector<Tag> tags;
    const uint8_t soundBytes[] = {0x1E, 0x4A, 0x5A, 0x6A, 0xB6, 0xE2, 0xC0, 0xD0, 0xF0};
    Repeat(tags, 27, 8, [&soundBytes](std::mt19937 &r, uint32_t s) {
        return forms::Legacy(soundBytes[s % 9], Between(r, 0, 300), s);
    });
    return tags;
}

// Flash ADPCM records of every code size and of sizes from none to several
// blocks, whose last block is mostly short; the first too short for a block
// head, so the header comes with no samples.
std::vector<Tag> Adpcm(uint8_t soundByte, uint32_t seed) {
    std::vector<Tag> tags = {forms::Adpcm(soundByte, 4, 2, seed)};
    Repeat(tags, 30, seed, [soundByte](std::mt19937 &r, uint32_t s) {
        return forms::Adpcm(soundByte, 2 + s % 4, Between(r, 0, 9000), s);
    });
    return tags;
}

// A Speex record as Flash and Red5 write it: byte 0 with rate bits 0 to 2,
// then the frames joined bit by bit.
Tag SpeexRecord(const std::vector<speex::Bits> &frames, uint32_t seed) {
    const uint8_t soundBytes[3] = {0xB2, 0xB6, 0xBA};
    Bytes payload = {soundBytes[seed % 3]};
    Bytes packet = speex::Packet(frames);
    payload.insert(payload.end(), packet.begin(), packet.end());
    return forms::Audio(payload);
}

// A speech frame, a silence frame, or either behind in-band codes and a
// stray wideband layer.
speex::Bits SpeexFrame(std::mt19937 &random, uint32_t seed) {
    speex::Bits frame;
    switch (random() % 6) {
    case 0:
        frame = speex::Frame(0, 0, seed); // silence
        break;
    case 1:
        frame = speex::Narrowband(0, seed);
        break;
    case 2:
        frame.Append(speex::SpeexInband((int)(random() % 16), seed))
            .Append(speex::UserInband((int)(random() % 4), seed));
        frame.Append(speex::Wideband((int)(random() % 5), seed)).Append(speex::Frame(5, 1, seed));
        break;
    default:
        frame = speex::Frame(1 + (int)(random() % 8), (int)(random() % 5), seed);
        break;
    }
    return frame;
}

std::vector<Tag> Speex() {
    std::vector<Tag> tags = {forms::Legacy(0xB2, 0, 1), SpeexRecord({speex::Mode(15)}, 2)}; // no frame: nothing
    Repeat(tags, 30, 9, [](std::mt19937 &r, uint32_t s) {
        std::vector<speex::Bits> frames;
        for (size_t i = 0, count = 1 + r() % 3; i < count; i++)
            frames.push_back(SpeexFrame(r, s * 7 + (uint32_t)i));
        return SpeexRecord(frames, s);
    });
    // Past the walk's usual buffer: 200 frames of 70 bytes.
    tags.push_back(SpeexRecord(std::vector<speex::Bits>(200, speex::Frame(6, 3, 5)), 3));
    tags.push_back(SpeexRecord(std::vector<speex::Bits>(256, speex::Narrowband(0, 0)), 4)); // 256 lacing values
    tags.push_back(SpeexRecord({speex::Frame(5, 1, 6), speex::Mode(9), speex::Frame(5, 1, 7)}, 5));
    return tags;
}

// Frames of whole bytes, as Flash writes them, page as they lie in the
// record. What follows them is left out: a terminator, or an unreadable
// rest longer than the page, in records enough to straddle the reader's
// window.
std::vector<Tag> SpeexWholeByteFrames() {
    std::vector<Tag> tags;
    Repeat(tags, 1200, 12, [](std::mt19937 &r, uint32_t s) {
        const speex::Bits whole[3] = {speex::Frame(5, 1, s), speex::Narrowband(3, s), speex::Frame(3, 2, s)};
        std::vector<speex::Bits> frames;
        for (size_t i = 0, count = 1 + r() % 4; i < count; i++)
            frames.push_back(whole[r() % 3]);
        if (s % 3 == 0)
            frames.push_back(speex::Mode(15));
        if (s % 3 == 1)
            frames.push_back(speex::Mode(9).Fill(8 * Between(r, 400, 1500), s));
        return SpeexRecord(frames, s);
    });
    return tags;
}

// Speex records of any bits at all: the walk agrees wherever it stops.
std::vector<Tag> SpeexAnyBits() {
    std::vector<Tag> tags = {SpeexRecord({speex::Frame(2, 2, 1)}, 0)};
    Repeat(tags, 40, 10, [](std::mt19937 &r, uint32_t s) { return forms::Legacy(0xB6, Between(r, 1, 200), s); });
    return tags;
}

// One Ogg stream carries one codec: the first to begin it keeps it.
std::vector<Tag> SpeexThenOpus() {
    std::vector<Tag> tags = {SpeexRecord({speex::Frame(4, 2, 1)}, 0),
                             forms::Audio(forms::Enhanced(0, "Opus", forms::OpusHead())),
                             forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x08, 100, 4)))};
    Repeat(tags, 40, 11, [](std::mt19937 &r, uint32_t s) { return SpeexRecord({SpeexFrame(r, s)}, s); });
    return tags;
}

std::vector<Tag> OpusThenSpeex() {
    std::vector<Tag> tags = {forms::Audio(forms::Enhanced(0, "Opus", forms::OpusHead()))};
    Repeat(tags, 40, 12, [](std::mt19937 &r, uint32_t s) {
        if (s % 2 == 0)
            return SpeexRecord({SpeexFrame(r, s)}, s);
        return forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x08, Between(r, 20, 300), s)));
    });
    return tags;
}

// Stereo 44.1 kHz as Flash writes it: one 4096-sample block of 4-bit codes
// a record (4101 bytes after byte 0).
std::vector<Tag> AdpcmFlashBlocks() {
    std::vector<Tag> tags;
    Repeat(tags, 24, 31, [](std::mt19937 &, uint32_t s) { return forms::Adpcm(0x1F, 4, 4101, s); });
    return tags;
}

std::vector<Fixture> Fixtures() {
    std::vector<Tag> flacStreamInfo = {forms::Audio(forms::Enhanced(0, "fLaC", forms::FlacStreamInfo()))};
    std::vector<Tag> flacNative = {forms::Audio(forms::Enhanced(0, "fLaC", forms::FlacNativeHead()))};
    return {
        {"Mp3", Mp3(), nullptr, 0},
        {"AacLegacy", Concat({{forms::AacConfig(forms::aacLcStereo44100)}, AacFrames(40, 10)}), "ADTS header", 40},
        {"AacConfigChangeMidFile",
         Concat({{forms::AacConfig(forms::aacLcStereo44100)},
                 AacFrames(15, 11),
                 {forms::AacConfig(forms::heAacExplicitSbr)},
                 AacFrames(15, 12),
                 {forms::AacConfig(forms::aacLcMono22050)},
                 AacFrames(10, 13)}),
         "ADTS header", 40},
        {"AacRawFramesBeforeAnyConfig",
         Concat({AacFrames(5, 14), {forms::AacConfig(forms::aacLcStereo44100)}, AacFrames(10, 15)}), "ADTS header", 10},
        {"AacUnusableConfigStopsFrames",
         Concat({{forms::AacConfig(forms::aacLcStereo44100)},
                 AacFrames(8, 16),
                 {forms::AacConfig({0x16, 0x90})},
                 AacFrames(8, 17),
                 {forms::AacConfig(forms::aacLcStereo44100)},
                 AacFrames(8, 18)}),
         "ADTS header", 16},
        {"PcmS16StereoFirstRecordOfOneByte", Pcm(0x3F, 20), "WAV header", 1},
        {"PcmU8Mono", Pcm(0x00, 21), "WAV header", 1},
        {"ALaw", Pcm(0x70, 22), "WAV header", 1},
        {"MuLawStereo", Pcm(0x81, 23), "WAV header", 1},
        {"EmptyAudioRecordsBeforeThePcm", Concat({{forms::Audio({}), forms::Audio({})}, Pcm(0x3A, 24)}), "WAV header",
         1},
        {"EnhancedPlainFourCCs", EnhancedPlain(), "ADTS header", 7},
        {"MultitrackTracksZeroAndOne", MultitrackTracksZeroAndOne(), "ADTS header", 24},
        {"ModExWrappedPackets", ModEx(), "ADTS header", 10},
        {"FlacSequenceStartWithItsHead", FlacFrames(flacNative), nullptr, 0},
        {"FlacSequenceStartWithoutItsHead", FlacFrames(flacStreamInfo), "FLAC head", 1},
        {"OpusInOgg", Opus(), "Ogg page header", 31},
        {"MixedCodecs", Mixed(), "ADTS header", 22},
        {"OtherLegacyCodecs", OtherLegacy(), nullptr, 0},
        {"AdpcmMonoEveryCodeSizeIsSixteenBitWhateverItsSizeBit", Adpcm(0x18, 32), "WAV header", 1},
        {"AdpcmStereoFlashBlocks", AdpcmFlashBlocks(), "WAV header", 1},
        {"AdpcmMonoAndStereoAfterMp3", Concat({{forms::Legacy(0x2F, 300, 33)}, Adpcm(0x16, 34), Adpcm(0x1D, 35)}),
         nullptr, 0},
        {"SpeexInOgg", Speex(), "Speex page", 32},
        {"SpeexOfAnyBits", SpeexAnyBits(), "Speex header page", 1},
        {"SpeexFramesOfWholeBytes", SpeexWholeByteFrames(), "Speex page", 1200},
        {"SpeexThenOpus", SpeexThenOpus(), "Speex page", 41},
        {"OpusThenSpeex", OpusThenSpeex(), "Ogg page header", 21},
    };
}

size_t CountMade(const reference::Description &d, const char *kind) {
    size_t count = 0;
    for (const reference::Made &made : d.made)
        count += kind != nullptr && made.what == kind;
    return count;
}

// Seeks to `offset`, then reads: the stream from the offset on.
std::string SeekThenRead(const check::StreamCalls &calls, reference::Cursor &cursor, uint64_t offset, uint32_t length) {
    std::string wrong = check::CheckSeek(calls, cursor, offset);
    return wrong.empty() ? check::CheckRead(calls, cursor, length) : wrong;
}

// Every offset inside the first headers the stream makes, then random
// offsets, each read after.
std::string SeekAnywhere(const check::StreamCalls &calls, const reference::Description &expected, uint32_t seed) {
    reference::Cursor cursor{&expected};
    std::mt19937 random(seed);
    std::vector<uint64_t> offsets;
    for (size_t i = 0; i < expected.made.size() && i < 4; i++)
        for (uint64_t o = expected.made[i].offset; o < expected.made[i].offset + expected.made[i].length; o++)
            offsets.push_back(o);
    for (int i = 0; i < 60 && expected.Length() > 0; i++)
        offsets.push_back(random() % expected.Length());
    std::shuffle(offsets.begin(), offsets.end(), random);
    std::string wrong;
    for (size_t i = 0; wrong.empty() && i < offsets.size(); i++)
        wrong = SeekThenRead(calls, cursor, offsets[i], 1 + (uint32_t)(random() % 700));
    return wrong;
}

class Form : public ::testing::TestWithParam<Fixture> {};

TEST_P(Form, StreamIsTheReferencesThroughEveryProcedure) {
    const Fixture &f = GetParam();
    Bytes file = fixture::FileBytes(f.tags);
    reference::Description expected = reference::Describe(file);
    ASSERT_GT(expected.Length(), 0u);
    ASSERT_EQ(CountMade(expected, f.madeKind), f.madeCount) << "the fixture is built as intended";
    ASSERT_GE(reference::ExpectedSlots(expected).size(), 2u) << "seeks should start from indexed states";
    fixture::TempFile onDisk(file);
    auto [older, newest] = damage::CreateOlderAndNewest(onDisk.path);
    ASSERT_TRUE(older != 0 && newest != 0);
    for (HostStream stream : {newest, older}) {
        const char *role = stream == newest ? "the newest stream" : "an older stream";
        EXPECT_EQ(check::CheckWholeStream(damage::CallsOf(stream), expected, 1, 10), "") << role;
        EXPECT_EQ(SeekAnywhere(damage::CallsOf(stream), expected, 2), "") << role;
    }
    damage::CloseAndForget(older);
    damage::CloseAndForget(newest);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Form, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture> &info) { return std::string(info.param.name); });

// Only the default track's data reaches the stream, wherever it sits.
TEST(FormFixtures, OnlyTrackZeroComesOut) {
    Bytes zero = fixture::NonZeroPattern(50, 1), one = fixture::NonZeroPattern(50, 2);
    std::vector<Tag> tags = {forms::Audio(forms::Multitrack(1, 1, ".mp3", {{1, nullptr, one}, {0, nullptr, zero}})),
                             forms::Audio(forms::Multitrack(2, 1, nullptr, {{0, "ac-3", zero}, {1, ".mp3", one}}))};
    Bytes twice = zero;
    twice.insert(twice.end(), zero.begin(), zero.end());
    EXPECT_EQ(reference::Describe(fixture::FileBytes(tags)).stream, twice);
}

} // namespace
