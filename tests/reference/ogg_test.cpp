// Ogg pages for Opus: the CRC against its published check value, whole
// pages against pages ffmpeg's Ogg muxer wrote, lacing, the sample counts
// of RFC 6716, and an Opus stream walked from an FLV file.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/reference/flv_reference.h"
#include "tests/support/flv_builder.h"

namespace {

using fixture::Join;
using fixture::Text;

using reference::Bytes;

TEST(OggCrc, MatchesTheCheckValueOfItsPolynomial) {
    // CRC-32/POSIX of "123456789" is 0x765E7680 after its final xor.
    const char *check = "123456789";
    EXPECT_EQ(reference::OggCrc((const uint8_t *)check, 9), 0x765E7680u ^ 0xFFFFFFFFu);
}

// The first two pages of an Ogg Opus file ffmpeg wrote (libopus, bitexact,
// so serial 0): the OpusHead page and its own OpusTags page.
const Bytes ffmpegHeadPage = {0x4F, 0x67, 0x67, 0x53, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x28,
                              0xB5, 0x72, 0x01, 0x13, 0x4F, 0x70, 0x75, 0x73, 0x48, 0x65, 0x61, 0x64,
                              0x01, 0x01, 0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes ffmpegTagsPage = {0x4F, 0x67, 0x67, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x49, 0x95, 0xBE, 0x54, 0x01, 0x2E, 0x4F, 0x70,
                              0x75, 0x73, 0x54, 0x61, 0x67, 0x73, 0x06, 0x00, 0x00, 0x00, 0x66, 0x66, 0x6D, 0x70, 0x65,
                              0x67, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x65, 0x6E, 0x63, 0x6F, 0x64, 0x65,
                              0x72, 0x3D, 0x4C, 0x61, 0x76, 0x63, 0x20, 0x6C, 0x69, 0x62, 0x6F, 0x70, 0x75, 0x73};

TEST(OggPage, RebuildsPagesAnotherMuxerWrote) {
    Bytes head(ffmpegHeadPage.begin() + 28, ffmpegHeadPage.end());
    EXPECT_EQ(reference::OggPage(0x02, 0, 0, head, 0), ffmpegHeadPage);
    Bytes tags(ffmpegTagsPage.begin() + 28, ffmpegTagsPage.end());
    EXPECT_EQ(reference::OggPage(0x00, 0, 1, tags, 0), ffmpegTagsPage);
}

TEST(OggPage, FieldsAndLacing) {
    Bytes packet(300, 0x33);
    Bytes page = reference::OggPage(0x00, 0x0102030405060708ull, 0x0A0B0C0D, packet);
    ASSERT_EQ(page.size(), 27u + 2 + 300);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 4), Text("OggS"));
    EXPECT_EQ(Bytes(page.begin() + 4, page.begin() + 14), (Bytes{0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Bytes(page.begin() + 14, page.begin() + 22), (Bytes{0x41, 0x56, 0x4C, 0x46, 0x0D, 0x0C, 0x0B, 0x0A}))
        << "serial \"FLVA\", then the sequence";
    EXPECT_EQ(Bytes(page.begin() + 26, page.begin() + 29), (Bytes{2, 255, 45}));
    EXPECT_EQ(reference::OggPageHeaderSize(300), 29u);

    Bytes exact = reference::OggPage(0, 0, 0, Bytes(255, 1));
    EXPECT_EQ(Bytes(exact.begin() + 26, exact.begin() + 29), (Bytes{2, 255, 0})) << "255 bytes end with a 0";
    Bytes largest = reference::OggPage(0, 0, 0, Bytes(65024, 1));
    EXPECT_EQ(largest[26], 255);
    EXPECT_EQ(largest[27 + 253], 255);
    EXPECT_EQ(largest[27 + 254], 254);
}

TEST(OpusTags, VendorTimbFlvNoComments) {
    EXPECT_EQ(reference::OpusTagsPacket(), Join({Text("OpusTags"), {8, 0, 0, 0}, Text("timb_flv"), {0, 0, 0, 0}}));
}

struct SamplesCase {
    Bytes packet;
    bool valid;
    uint32_t samples;
};

TEST(OpusSamples, FromTheTocByte) {
    const SamplesCase cases[] = {
        {{0x00}, true, 480},        // SILK 10 ms
        {{0x08}, true, 960},        // SILK 20 ms
        {{0x10}, true, 1920},       // SILK 40 ms
        {{0x58}, true, 2880},       // config 11: SILK 60 ms
        {{0x60}, true, 480},        // config 12: hybrid 10 ms
        {{0x78}, true, 960},        // config 15: hybrid 20 ms
        {{0x80}, true, 120},        // config 16: CELT 2.5 ms
        {{0x98}, true, 960},        // config 19: CELT 20 ms
        {{0xFC}, true, 960},        // config 31, code 0
        {{0x01}, true, 960},        // code 1: two frames
        {{0x0A, 7}, true, 1920},    // code 2: two frames
        {{0x03, 0x05}, true, 2400}, // code 3: five frames
        {{0x63, 0xC3}, true, 1440}, // code 3: padding and VBR flags aside, three frames
        {{0x03}, false, 0},         // code 3 without its frame count
        {{}, false, 0},
    };
    for (const SamplesCase &c : cases) {
        bool valid = !c.valid;
        EXPECT_EQ(reference::OpusSamples(c.packet.data(), c.packet.size(), &valid), c.samples)
            << "TOC " << (c.packet.empty() ? -1 : c.packet[0]);
        EXPECT_EQ(valid, c.valid) << "TOC " << (c.packet.empty() ? -1 : c.packet[0]);
    }
}

// ---- An Opus stream from an FLV file ----

const Bytes opusHead = Join({Text("OpusHead"), {1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0}});

fixture::Tag Opus(uint8_t packetType, const Bytes &data) {
    return {8, Join({{(uint8_t)(0x90 | packetType)}, Text("Opus"), data})};
}

TEST(OpusStream, HeadPagesThenOnePagePerPacket) {
    Bytes third(300, 0x5A);
    third[0] = 0xFC;
    std::vector<fixture::Tag> tags = {
        Opus(1, {0x08, 1, 2}), // before the head: nothing
        Opus(0, opusHead),
        {9, Bytes(40, 9)},
        Opus(1, {0x08, 0xAA}),          // 960 samples
        Opus(0, opusHead),              // a later head: nothing
        Opus(1, {0x03, 0x05, 1, 2, 3}), // 2400
        Opus(1, {0x03}),                // code 3 without its count: nothing
        Opus(2, {0x08}),                // SequenceEnd: nothing
        Opus(1, third),                 // 960, two lacing values
    };
    reference::Description d = reference::Describe(fixture::FileBytes(tags));
    Bytes head = reference::OggPage(0x02, 0, 0, opusHead);
    Bytes comments = reference::OggPage(0x00, 0, 1, reference::OpusTagsPacket());
    Bytes first = reference::OggPage(0x00, 960, 2, {0x08, 0xAA});
    Bytes second = reference::OggPage(0x00, 3360, 3, {0x03, 0x05, 1, 2, 3});
    Bytes last = reference::OggPage(0x00, 4320, 4, third);
    EXPECT_EQ(d.stream, Join({head, comments, first, second, last}));
    ASSERT_EQ(d.made.size(), 5u);
    EXPECT_EQ(d.made[0].offset, 0u);
    EXPECT_EQ(d.made[0].length, 28u);
    EXPECT_EQ(d.made[1].offset, head.size());
    EXPECT_EQ(d.made[1].length, comments.size());
    EXPECT_EQ(d.made[4].offset, head.size() + comments.size() + first.size() + second.size());
    EXPECT_EQ(d.made[4].length, 29u);
}

TEST(OpusStream, ARecordCutShortAddsNothing) {
    std::vector<fixture::Tag> tags = {Opus(0, opusHead), Opus(1, {0x08, 1, 2, 3, 4})};
    Bytes file = fixture::FileBytes(tags, fixture::Header(), false);
    file.pop_back();
    reference::Description d = reference::Describe(file);
    EXPECT_EQ(d.stream, Join({reference::OggPage(0x02, 0, 0, opusHead),
                              reference::OggPage(0, 0, 1, reference::OpusTagsPacket())}));
    ASSERT_EQ(d.undelivered.size(), 1u);
    EXPECT_EQ(d.undelivered[0].bytes, 4u);
}

TEST(OpusStream, HeadsThatAreNoHeads) {
    Bytes shortHead(opusHead.begin(), opusHead.begin() + 18);
    Bytes otherMagic = opusHead;
    otherMagic[4] = 'X';
    for (const Bytes &bad : {shortHead, otherMagic}) {
        reference::Description d = reference::Describe(fixture::FileBytes({Opus(0, bad), Opus(1, {0x08, 1})}));
        EXPECT_TRUE(d.stream.empty());
    }
    Bytes tooLarge = opusHead;
    tooLarge.resize(65025, 0);
    reference::Description d = reference::Describe(fixture::FileBytes({Opus(0, tooLarge), Opus(1, {0x08, 1})}));
    EXPECT_TRUE(d.stream.empty()) << "a head one page cannot hold";
}

} // namespace
