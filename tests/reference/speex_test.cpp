// The reference's Speex: frames found in hand-made packets, pages of several
// packets, and an Ogg Speex stream walked from FLV files: the header pages
// at the first record with a frame, one page per record with its granule
// and sequence, records that add nothing, and one Ogg stream for one codec.
#include <gtest/gtest.h>

#include "tests/reference/flv_reference.h"
#include "tests/reference/speex.h"
#include "tests/support/flv_builder.h"
#include "tests/support/speex_bits.h"

namespace {

using fixture::Join;
using fixture::Text;
using reference::Bytes;
using speex::Bits;

const uint8_t SPEEX_TAG = 0xB2; // SoundFormat 11, rate bits 0, 16-bit, mono: as Flash writes it

// The record's payload is the tag byte followed by the packet, and SpeexFrames is handed the
// packet without that byte.
fixture::Tag Speex(const Bytes &packet) { return {fixture::AUDIO, Join({{SPEEX_TAG}, packet})}; }

// Runs the two reference steps the way SpeexContribution does, giving each frame's padded bytes.
std::vector<Bytes> FramesOf(const Bytes &packet) {
    std::vector<Bytes> out;
    for (reference::SpeexFrame frame : reference::SpeexFrames(packet.data(), packet.size()))
        out.push_back(reference::SpeexFrameBytes(packet.data(), frame));
    return out;
}

TEST(SpeexFrames, JoinedFramesComeApartPadded) {
    Bits first = speex::SpeexInband(2, 1).Append(speex::Frame(5, 1, 2)); // 9 + 4 + 336 bits
    Bits second = speex::Frame(0, 0, 3);
    // The stray layer and the user code come before a narrowband part, so they open the third
    // frame.
    Bits third = speex::Wideband(3, 4).Append(speex::UserInband(1, 5)).Append(speex::Narrowband(3, 6));
    // Mode 15 ends the packet, so the frame after it must not be found.
    Bytes packet = speex::Packet({first, second, third, speex::Mode(15), speex::Frame(5, 1, 7)});
    EXPECT_EQ(FramesOf(packet), (std::vector<Bytes>{first.Padded(), second.Padded(), third.Padded()}));
    EXPECT_EQ(second.Padded(), (Bytes{0x04, 0x3F})) << "9 bits: a 0 and six 1s after";
}

TEST(SpeexFrames, WhatEndsOrSpoilsAPacket) {
    // Each case puts something after one good frame, and the good frame must be the only one
    // found.
    Bits frame = speex::Frame(6, 3, 1);
    struct Case {
        const char *name;
        Bits after;
    } cases[] = {
        {"mode 15", speex::Mode(15).Append(speex::Frame(6, 3, 2))},
        {"mode 9", speex::Mode(9).Append(speex::Frame(6, 3, 2))},
        {"mode 12", speex::Mode(12).Append(speex::Frame(6, 3, 2))},
        {"submode 5", speex::Narrowband(4, 2).Put(1, 1).Put(5, 3).Fill(100, 3)},
        {"stray submode 7", Bits().Put(1, 1).Put(7, 3).Append(speex::Frame(6, 3, 2))},
        {"a frame cut off", speex::Frame(7, 4, 2).Cut(600)},
        {"a code and nothing after", speex::SpeexInband(15, 4)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FramesOf(speex::Packet({frame, c.after})), (std::vector<Bytes>{frame.Padded()})) << c.name;
}

TEST(OggPageOfPackets, OnePacketIsThePageOfOne) {
    Bytes packet(300, 0x42);
    EXPECT_EQ(reference::OggPageOfPackets(0, 640, 5, {packet}), reference::OggPage(0, 640, 5, packet));
    Bytes two = reference::OggPageOfPackets(0, 0, 0, {Bytes(255, 1), Bytes(3, 2)});
    // Byte 26 is the segment count. The 255-byte packet takes 255 and 0, and the 3-byte one takes
    // 3, giving 3, 255, 0, 3.
    EXPECT_EQ(Bytes(two.begin() + 26, two.begin() + 30), (Bytes{3, 255, 0, 3})) << "lacing values";
}

// ---- Streams ----

Bytes HeaderPages() {
    return Join({reference::OggPageOfPackets(0x02, 0, 0, {reference::SpeexHeaderPacket()}),
                 reference::OggPageOfPackets(0x00, 0, 1, {reference::SpeexCommentPacket()})});
}

TEST(SpeexStream, HeaderPagesAtTheFirstFrameThenOnePagePerRecord) {
    Bits a = speex::Frame(5, 1, 1), b = speex::Frame(0, 0, 2), c = speex::Frame(8, 2, 3);
    // The empty packet has fewer than 5 bits. The packet 0x7F is a 0 bit and then mode 15, and
    // mode 11 cannot be read, so none of these three pages anything.
    std::vector<fixture::Tag> tags = {
        Speex({}),                               // no packet
        Speex({0x7F}),                           // a terminator alone
        {fixture::VIDEO, Bytes(40, 9)},          //
        Speex(speex::Packet({a, b})),            // two frames
        Speex(speex::Packet({c})),               //
        Speex(speex::Packet({speex::Mode(11)})), // unreadable: nothing
        Speex(speex::Packet({b, a, c})),         //
    };
    reference::Description d = reference::Describe(fixture::FileBytes(tags));
    // Granules 640, 960 and 1920 are 320 times the frames so far (2, 3 and 6), and the sequences
    // go on from 2 after the header pages.
    Bytes expected = Join({HeaderPages(), reference::OggPageOfPackets(0, 640, 2, {a.Padded(), b.Padded()}),
                           reference::OggPageOfPackets(0, 960, 3, {c.Padded()}),
                           reference::OggPageOfPackets(0, 1920, 4, {b.Padded(), a.Padded(), c.Padded()})});
    EXPECT_EQ(d.stream, expected);
    ASSERT_EQ(d.made.size(), 5u);
    EXPECT_EQ(d.made[0].what, "Speex header page");
    // The page is a 27-byte header, one lacing value and the 80-byte packet.
    EXPECT_EQ(d.made[0].length, 28u + 80);
    EXPECT_EQ(d.made[1].what, "Speex comment page");
    EXPECT_EQ(d.made[2].what, "Speex page");
    EXPECT_EQ(d.made[4].offset + d.made[4].length, expected.size());
}

TEST(SpeexStream, ARecordCutShortAddsNothing) {
    Bytes packet = speex::Packet({speex::Frame(5, 1, 1)});
    std::vector<fixture::Tag> tags = {Speex(packet), Speex(packet)};
    Bytes file = fixture::FileBytes(tags, fixture::Header(), false);
    // Dropping the file's last byte leaves the second record one packet byte short.
    file.pop_back();
    reference::Description d = reference::Describe(file);
    // The frame is 336 bits, a whole 42 bytes, so its padded form is the packet itself.
    EXPECT_EQ(d.stream, Join({HeaderPages(), reference::OggPageOfPackets(0, 320, 2, {packet})}));
    ASSERT_EQ(d.undelivered.size(), 1u);
    EXPECT_EQ(d.undelivered[0].bytes, packet.size() - 1);
}

TEST(SpeexStream, ARecordNeedingMoreThan255LacingValuesAddsNothing) {
    // Each mode-0 part is 5 bits and pads to one byte with one lacing value, so 256 of them are
    // one too many for a page.
    std::vector<Bits> silence(256, speex::Narrowband(0, 0));
    std::vector<Bits> fits(255, speex::Narrowband(0, 0));
    reference::Description over = reference::Describe(fixture::FileBytes({Speex(speex::Packet(silence))}));
    // No record pages a frame, so even the header pages are absent.
    EXPECT_TRUE(over.stream.empty());
    reference::Description full = reference::Describe(fixture::FileBytes({Speex(speex::Packet(fits))}));
    // The page holds a 27-byte header, 255 lacing values and 255 one-byte packets.
    EXPECT_EQ(full.stream.size(), HeaderPages().size() + 27 + 255 + 255);
}

// One logical Ogg stream carries one codec: whichever comes first keeps it.
TEST(SpeexStream, OpusAndSpeexDoNotShareTheOggStream) {
    Bytes opusHead = Join({Text("OpusHead"), {1, 1, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0}});
    fixture::Tag head = {fixture::AUDIO, Join({{0x90}, Text("Opus"), opusHead})};
    fixture::Tag opus = {fixture::AUDIO, Join({{0x91}, Text("Opus"), {0x08, 1, 2}})};
    Bytes packet = speex::Packet({speex::Frame(5, 1, 1)});
    // Speex comes first, so the Opus records add nothing and the second Speex page takes sequence
    // 3 and granule 640.
    reference::Description speexFirst =
        reference::Describe(fixture::FileBytes({Speex(packet), head, opus, Speex(packet)}));
    EXPECT_EQ(speexFirst.stream, Join({HeaderPages(), reference::OggPageOfPackets(0, 320, 2, {packet}),
                                       reference::OggPageOfPackets(0, 640, 3, {packet})}));
    // Opus comes first here, so the Speex record in the middle adds nothing.
    reference::Description opusFirst = reference::Describe(fixture::FileBytes({head, Speex(packet), opus}));
    EXPECT_EQ(opusFirst.stream,
              Join({reference::OggPage(0x02, 0, 0, opusHead), reference::OggPage(0, 0, 1, reference::OpusTagsPacket()),
                    reference::OggPage(0, 960, 2, {0x08, 1, 2})}));
}

} // namespace
