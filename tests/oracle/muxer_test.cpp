// The muxer's byte layouts, held to Enhanced RTMP v2 and RFC 7845 on small
// inputs made here: what the fixture checks cannot see because every
// fixture goes through the same code.
#include <gtest/gtest.h>

#include "tests/support/flv_muxer.h"

namespace {

using fixture::Join;

using mux::Bytes;

const Bytes FRAME = {0xAA, 0xBB};

TEST(Muxer, EnhancedAudioIsByteZeroThenFourCcThenData) {
    EXPECT_EQ(mux::EnhancedAudio(mux::CODED_FRAMES, ".mp3", FRAME), Bytes({0x91, '.', 'm', 'p', '3', 0xAA, 0xBB}));
    EXPECT_EQ(mux::LegacyAac(mux::AAC_RAW, FRAME), Bytes({0xAF, 0x01, 0xAA, 0xBB}));
}

struct ModExCase {
    size_t dataBytes;
    Bytes sizeField;
};

// A one-byte size - 1 up to 255 bytes; from 256 on 0xFF and a 16-bit size - 1.
const ModExCase modExCases[] = {
    {1, {0x00}}, {3, {0x02}}, {255, {0xFE}}, {256, {0xFF, 0x00, 0xFF}}, {300, {0xFF, 0x01, 0x2B}}};

TEST(Muxer, ModExCarriesItsSizeThenDataThenTypeAndPacketType) {
    Bytes inner = mux::EnhancedAudio(mux::CODED_FRAMES, "mp4a", FRAME);
    for (const ModExCase &c : modExCases) {
        Bytes data = fixture::Pattern(c.dataBytes, 3);
        Bytes expected = Join({{0x97}, c.sizeField, data, {0x21, 'm', 'p', '4', 'a', 0xAA, 0xBB}});
        EXPECT_EQ(mux::WithModEx(inner, 2, data), expected) << c.dataBytes << " bytes of modifier data";
    }
    Bytes twice = mux::WithModEx(mux::WithModEx(inner, 0, {1}), 1, {2});
    EXPECT_EQ(twice, Bytes({0x97, 0x00, 0x02, 0x17, 0x00, 0x01, 0x01, 'm', 'p', '4', 'a', 0xAA, 0xBB}));
}

TEST(Muxer, MultitrackLayoutFollowsItsType) {
    std::vector<mux::Track> tracks = {{1, "mp4a", {0x01}}, {0, ".mp3", FRAME}};
    EXPECT_EQ(mux::MultitrackAudio(mux::CODED_FRAMES, mux::ONE_TRACK, tracks),
              Bytes({0x95, 0x01, 'm', 'p', '4', 'a', 0x01, 0x01}));
    EXPECT_EQ(mux::MultitrackAudio(mux::CODED_FRAMES, mux::MANY_TRACKS, tracks),
              Bytes({0x95, 0x11, 'm', 'p', '4', 'a', 0x01, 0, 0, 1, 0x01, 0x00, 0, 0, 2, 0xAA, 0xBB}));
    EXPECT_EQ(mux::MultitrackAudio(mux::SEQUENCE_START, mux::MANY_TRACKS_MANY_CODECS, tracks),
              Bytes({0x95, 0x20, 'm', 'p', '4', 'a', 0x01, 0, 0, 1, 0x01, '.', 'm', 'p', '3', 0x00, 0, 0, 2, 0xAA, 0xBB}));
}

TEST(Muxer, AudioSpecificConfigAndAdtsHeaderCarryTheSameFields) {
    EXPECT_EQ(mux::AudioSpecificConfig(2, 4, 2), Bytes({0x12, 0x10})); // AAC LC, 44.1 kHz, stereo
    // AAC LC, 48 kHz, 6 channels, 0x123 bytes: the channels straddle bytes 2 and 3.
    EXPECT_EQ(mux::AdtsHeader(2, 3, 6, 0x123), Bytes({0xFF, 0xF1, 0x4D, 0x80, 0x24, 0x7F, 0xFC}));
    std::vector<mux::AdtsFrame> frames;
    Bytes adts = Join({mux::AdtsHeader(2, 3, 6, 9), FRAME, mux::AdtsHeader(1, 11, 1, 8), {0x5A}});
    ASSERT_TRUE(mux::SplitAdts(adts, &frames));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].raw, FRAME);
    EXPECT_EQ(frames[1].objectType, 1);
    EXPECT_EQ(frames[1].samplingIndex, 11);
    EXPECT_EQ(frames[1].channels, 1);
}

TEST(Muxer, SplitAdtsRefusesWhatOneRawFrameCannotHold) {
    std::vector<mux::AdtsFrame> frames;
    Bytes withCrc = Join({mux::AdtsHeader(2, 4, 2, 9), FRAME});
    withCrc[1] = 0xF0;
    EXPECT_FALSE(mux::SplitAdts(withCrc, &frames));
    Bytes twoBlocks = Join({mux::AdtsHeader(2, 4, 2, 9), FRAME});
    twoBlocks[6] = 0xFD;
    EXPECT_FALSE(mux::SplitAdts(twoBlocks, &frames));
    Bytes cutShort = mux::AdtsHeader(2, 4, 2, 9);
    EXPECT_FALSE(mux::SplitAdts(cutShort, &frames));
}

// A packet of a multiple of 255 bytes ends with a lacing value of 0; one
// past 65024 bytes does not fit a page.
TEST(Muxer, OggPagesHoldOnePacketEachAndReadBack) {
    const size_t sizes[] = {1, 254, 255, 510, 4000, mux::OGG_PAGE_PACKET_LIMIT};
    Bytes ogg;
    std::vector<Bytes> packets;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        packets.push_back(fixture::Pattern(sizes[i], (uint32_t)i));
        Bytes page = mux::OggPage(0, 1000 * i, 7, (uint32_t)i, packets.back());
        ASSERT_EQ(page.size(), 27 + sizes[i] / 255 + 1 + sizes[i]) << sizes[i];
        EXPECT_EQ(page[26 + sizes[i] / 255 + 1], sizes[i] % 255) << sizes[i];
        ogg.insert(ogg.end(), page.begin(), page.end());
    }
    mux::OggStream read;
    ASSERT_TRUE(mux::ReadOgg(ogg, &read));
    EXPECT_EQ(read.packets, packets);
    EXPECT_EQ(read.lastGranule, 5000u);
    EXPECT_EQ(read.serial, 7u);
    EXPECT_TRUE(mux::OggPage(0, 0, 7, 0, Bytes(mux::OGG_PAGE_PACKET_LIMIT + 1)).empty());
}

TEST(Muxer, ReadOggJoinsAPacketContinuedOnTheNextPage) {
    Bytes packet = fixture::Pattern(300, 5);
    // Page 1: one full segment that continues; page 2: the remaining 45 bytes.
    Bytes first = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 255};
    first.insert(first.end(), packet.begin(), packet.begin() + 255);
    Bytes second = {'O', 'g', 'g', 'S', 0, mux::OGG_CONTINUED, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 45};
    second.insert(second.end(), packet.begin() + 255, packet.end());
    mux::OggStream read;
    ASSERT_TRUE(mux::ReadOgg(Join({first, second}), &read));
    ASSERT_EQ(read.packets.size(), 1u);
    EXPECT_EQ(read.packets[0], packet);
    EXPECT_EQ(read.lastGranule, 9u);
}

struct OpusCase {
    Bytes packet;
    uint32_t samples;
};

// TOC byte: config in bits 7-3, stereo bit, frame count code in bits 1-0.
const OpusCase opusCases[] = {
    {{0x00 << 3 | 0}, 480},          // SILK 10 ms, one frame
    {{0x03 << 3 | 0}, 2880},         // SILK 60 ms
    {{0x0D << 3 | 1, 0}, 2 * 960},   // hybrid 20 ms, two equal frames
    {{0x1F << 3 | 2, 0}, 2 * 960},   // CELT 20 ms, two frames
    {{0x10 << 3 | 3, 0x05}, 5 * 120}, // CELT 2.5 ms, code 3 with 5 frames
    {{0x1F << 3 | 3, 0xC3}, 3 * 960}, // the count is the low 6 bits
    {{0x1F << 3 | 3}, 0},            // code 3 without its count byte
    {{}, 0},
};

TEST(Muxer, OpusPacketSamplesFollowTheTocByte) {
    for (const OpusCase &c : opusCases)
        EXPECT_EQ(mux::OpusPacketSamples(c.packet), c.samples) << (c.packet.empty() ? -1 : (int)c.packet[0]);
}

} // namespace
