// The Speex frame walk and page writer on bit strings made by hand: every
// narrowband mode and wideband submode, in-band codes of modes 14 (each id
// range) and 13, stray wideband layers, what ends a packet and what makes
// its rest unreadable, frames copied from every bit alignment with their
// padding, and the 255 lacing values of one page.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "flv/form_speex.h"
#include "tests/support/flv_builder.h"
#include "tests/support/speex_bits.h"

namespace {

using fixture::Bytes;
using fixture::Join;
using fixture::Text;

using speex::Bits;
using speex::Frame;
using speex::Mode;
using speex::Narrowband;
using speex::Wideband;

Bits SpeexInband(int id) { return speex::SpeexInband(id, (uint32_t)id); }
Bits UserInband(int length) { return speex::UserInband(length, 77); }
Bits Cut(Bits bits, size_t count) { return bits.Cut(count); }

// A packet as pieces: those up to each one marked `frameEnd` make a frame;
// pieces after the last mark belong to none.
struct Piece {
    Bits bits;
    bool frameEnd;
};

struct WalkCase {
    const char *name;
    std::vector<Piece> pieces;
};

void PrintTo(const WalkCase &c, std::ostream *out) { *out << c.name; }

Bytes PacketOf(const WalkCase &c) {
    Bits all;
    for (const Piece &piece : c.pieces)
        all.Append(piece.bits);
    return all.Padded();
}

// Whether every frame ends on a byte boundary, needing no padding.
bool FramesOfWholeBytes(const WalkCase &c) {
    size_t bits = 0;
    for (const Piece &piece : c.pieces) {
        bits += piece.bits.bits.size();
        if (piece.frameEnd && bits % 8 != 0)
            return false;
        if (piece.frameEnd)
            bits = 0;
    }
    return true;
}

std::vector<Bytes> ExpectedFrames(const WalkCase &c) {
    std::vector<Bytes> frames;
    Bits frame;
    for (const Piece &piece : c.pieces) {
        frame.Append(piece.bits);
        if (piece.frameEnd) {
            frames.push_back(frame.Padded());
            frame = Bits();
        }
    }
    return frames;
}

Piece F(const Bits &bits) { return {bits, true}; }
Piece Before(const Bits &bits) { return {bits, false}; }

std::vector<WalkCase> WalkCases() {
    std::vector<WalkCase> cases;
    for (int mode = 0; mode <= 8; mode++)
        cases.push_back({"narrowband mode alone", {F(Narrowband(mode, 10 + mode)), F(Narrowband(mode, 30 + mode))}});
    for (int submode = 0; submode <= 4; submode++)
        cases.push_back(
            {"wideband submode", {F(Frame(5, submode, 50)), F(Frame(1, submode, 60)), F(Frame(0, submode, 70))}});
    for (int id = 0; id < 16; id++)
        cases.push_back({"mode 14 code of each id", {Before(SpeexInband(id)), F(Frame(5, 1, 80))}});
    cases.push_back(
        {"mode 13 codes", {F(Frame(3, 2, 1)), Before(UserInband(0)), Before(UserInband(15)), F(Frame(8, 0, 2))}});
    cases.push_back({"codes of both kinds mixed",
                     {Before(SpeexInband(9)), Before(UserInband(2)), Before(SpeexInband(0)), F(Frame(4, 4, 3))}});
    for (int submode = 0; submode <= 4; submode++)
        cases.push_back({"stray wideband layer", {F(Frame(2, 1, 4)), Before(Wideband(submode, 5)), F(Frame(6, 3, 6))}});
    cases.push_back({"stray layers and codes",
                     {Before(Wideband(1, 7)), Before(SpeexInband(3)), Before(Wideband(0, 8)), F(Narrowband(7, 9))}});
    cases.push_back({"mode 15 ends the packet", {F(Frame(5, 1, 11)), Before(Mode(15)), Before(Frame(5, 1, 12))}});
    // 220 bits and four 0 bits: a whole last byte, no padding.
    cases.push_back({"four bits left end it", {F(Narrowband(4, 13)), Before(Bits().Put(0, 4))}});
    for (int mode = 9; mode <= 12; mode++)
        cases.push_back({"modes 9 to 12 leave the rest unreadable",
                         {F(Frame(6, 3, 14)), Before(Mode(mode)), Before(Frame(6, 3, 15))}});
    for (int submode = 5; submode <= 7; submode++) {
        cases.push_back({"an invalid submode after a frame",
                         {F(Frame(6, 3, 16)), Before(Narrowband(5, 17)),
                          Before(Bits().Put(1, 1).Put(submode, 3).Fill(40, 1)), Before(Frame(1, 1, 18))}});
        cases.push_back(
            {"an invalid stray submode",
             {F(Frame(1, 0, 19)), Before(Bits().Put(1, 1).Put(submode, 3).Fill(40, 2)), Before(Frame(1, 1, 20))}});
    }
    cases.push_back(
        {"codes with no frame after them", {F(Frame(2, 2, 21)), Before(SpeexInband(14)), Before(UserInband(1))}});
    cases.push_back(
        {"a code running past the end", {F(Frame(2, 2, 22)), Before(Bits().Put(13, 5).Put(15, 4).Fill(20, 3))}});
    cases.push_back(
        {"a narrowband part running past the end", {F(Frame(2, 2, 23)), Before(Cut(Narrowband(7, 24), 200))}});
    cases.push_back({"a wideband layer running past the end",
                     {F(Frame(2, 2, 25)), Before(Narrowband(1, 26)), Before(Bits().Put(1, 1).Put(4, 3).Fill(100, 4))}});
    // Frames of whole bytes (160 and 272 bits) take no padding byte.
    cases.push_back({"frames of whole bytes", {F(Narrowband(3, 27)), F(Frame(3, 2, 28)), F(Narrowband(3, 29))}});
    cases.push_back(
        {"frames at every bit offset",
         {F(Frame(0, 0, 30)), F(Frame(0, 0, 31)), F(Frame(0, 0, 32)), F(Frame(0, 0, 33)), F(Frame(0, 0, 34)),
          F(Frame(0, 0, 35)), F(Frame(0, 0, 36)), F(Frame(0, 0, 37)), F(Frame(8, 1, 38))}});
    // A run of like frames is walked by their heads alone: each way a frame
    // can stop being like the one before.
    cases.push_back({"like frames, then a wideband layer on the same mode",
                     {F(Narrowband(3, 39)), F(Narrowband(3, 40)), F(Frame(3, 2, 41)), F(Narrowband(3, 42))}});
    cases.push_back(
        {"like frames, then another submode", {F(Frame(4, 1, 43)), F(Frame(4, 1, 44)), F(Frame(4, 3, 45))}});
    cases.push_back({"like frames, then a code",
                     {F(Frame(2, 2, 46)), F(Frame(2, 2, 47)), Before(SpeexInband(3)), F(Frame(2, 2, 48))}});
    cases.push_back({"like frames, then one cut short",
                     {F(Frame(6, 3, 49)), F(Frame(6, 3, 50)), Before(Cut(Frame(6, 3, 51), 300))}});
    // 440 bits: the last frame has no room for a wideband head after it.
    cases.push_back({"like frames filling the packet", {F(Narrowband(4, 52)), F(Narrowband(4, 53))}});
    return cases;
}

// What flvaudio reports of a Speex stream: its frames with a wideband layer.
TEST(SpeexPages, CountTheFramesWithAWidebandLayer) {
    Bytes packet = speex::Packet({Narrowband(5, 1), Frame(5, 1, 2), Frame(0, 0, 3), Narrowband(0, 4)});
    SpeexPage page = {9, 9, 9, 9, {9, 9, 9, 9}, true};
    ASSERT_EQ(SpeexPageOf(packet.data(), (uint32_t)packet.size(), &page, NULL), 1);
    EXPECT_EQ(page.frames, 4u);
    EXPECT_EQ(page.widebandFrames, 2u);
}

class SpeexWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SpeexWalk, FindsTheFramesAndCopiesEachPadded) {
    Bytes packet = PacketOf(GetParam());
    std::vector<Bytes> frames = ExpectedFrames(GetParam());
    ASSERT_FALSE(frames.empty());
    SpeexPage page = {9, 9, 9, 9, {9, 9, 9, 9}, true};
    ASSERT_EQ(SpeexPageOf(packet.data(), (uint32_t)packet.size(), &page, NULL), 1);
    Bytes body, lacing;
    for (const Bytes &frame : frames) {
        body.insert(body.end(), frame.begin(), frame.end());
        lacing.push_back((uint8_t)frame.size());
    }
    EXPECT_EQ(page.frames, frames.size());
    EXPECT_EQ(page.bodySize, body.size());
    EXPECT_EQ(page.lacingCount, lacing.size());
    EXPECT_EQ(page.wholeBytes, FramesOfWholeBytes(GetParam()));
    // Written from the frame lengths the walk noted, and by walking again.
    const uint16_t walkAgain[SPEEX_NOTED_FRAMES] = {0, 0, 0, 0};
    for (const uint16_t *noted : {(const uint16_t *)page.frameBits, walkAgain}) {
        Bytes gotBody(page.bodySize + 1, 0xEE), gotLacing(page.lacingCount + 1, 0xEE);
        WriteSpeexPage(packet.data(), (uint32_t)packet.size(), noted, gotBody.data(), gotLacing.data());
        EXPECT_EQ(gotBody.back(), 0xEE) << "written past the body";
        EXPECT_EQ(gotLacing.back(), 0xEE) << "written past the lacing values";
        gotBody.pop_back();
        gotLacing.pop_back();
        EXPECT_EQ(gotBody, body);
        EXPECT_EQ(gotLacing, lacing);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, SpeexWalk, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<WalkCase> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return name + "_" + std::to_string(info.index);
                         });

// Packets with no whole frame make no page.
TEST(SpeexWalk, PacketsWithoutAFrameMakeNoPage) {
    const Bytes packets[] = {
        {},
        Mode(15).Append(Frame(5, 1, 1)).Padded(),
        Mode(10).Append(Frame(5, 1, 2)).Padded(),
        {0x7F}, // mode 15
        SpeexInband(8).Padded(),
        Bits().Put(1, 1).Put(6, 3).Append(Frame(5, 1, 3)).Padded(),
        Cut(Frame(6, 3, 4), 548).Padded(),
    };
    for (const Bytes &packet : packets) {
        SpeexPage page = {9, 9, 9, 9, {9, 9, 9, 9}, true};
        EXPECT_EQ(SpeexPageOf(packet.data(), (uint32_t)packet.size(), &page, NULL), 0) << packet.size() << " bytes";
        EXPECT_EQ(page.frames, 0u);
    }
}

bool SamePage(const SpeexPage &a, const SpeexPage &b) {
    return a.frames == b.frames && a.bodySize == b.bodySize && a.lacingCount == b.lacingCount &&
           a.widebandFrames == b.widebandFrames && memcmp(a.frameBits, b.frameBits, sizeof a.frameBits) == 0 &&
           a.wholeBytes == b.wholeBytes;
}

// A run kept from the packet before is a hint only: whatever came before, a
// packet makes the page it makes alone. Every walk case follows every other,
// and itself, with packets of one size that differ in a head or after the
// run among them.
TEST(SpeexRuns, APacketMakesItsOwnPageWhateverCameBefore) {
    std::vector<Bytes> packets;
    for (const WalkCase &c : WalkCases())
        packets.push_back(PacketOf(c));
    // 155-bit frames both: mode 1 with submode 2, mode 2 with submode 1.
    packets.push_back(speex::Packet({Frame(1, 2, 1), Frame(1, 2, 2)}));
    packets.push_back(speex::Packet({Frame(1, 2, 3), Frame(2, 1, 4)}));
    packets.push_back(speex::Packet({Frame(2, 1, 5), Frame(1, 2, 6)}));
    // The same size again: the second frame's mode alike, its submode not.
    Bits otherSubmode = Bits(Frame(1, 2, 23)).Append(Frame(1, 1, 24));
    for (int i = 0; i < 15; i++)
        otherSubmode.Append(Narrowband(0, 0));
    packets.push_back(otherSubmode.Padded());
    // Three bytes each: two 9-bit frames, then the terminator, another
    // frame, a mode that spoils the rest, or a code with no frame after it.
    packets.push_back(speex::Packet({Frame(0, 0, 7), Frame(0, 0, 8)}));
    packets.push_back(speex::Packet({Frame(0, 0, 9), Frame(0, 0, 10), Narrowband(0, 11)}));
    packets.push_back(Bits(Frame(0, 0, 12)).Append(Frame(0, 0, 13)).Append(Mode(10)).Padded());
    packets.push_back(Bits(Frame(0, 0, 14)).Append(Frame(0, 0, 15)).Append(Bits().Put(14, 5)).Padded());
    // Flash's frames fill their bytes.
    packets.push_back(speex::Packet({Frame(5, 1, 16), Frame(5, 1, 17)}));
    packets.push_back(speex::Packet({Frame(5, 1, 18), Frame(5, 1, 19), Frame(5, 1, 20)}));
    packets.push_back(speex::Packet({Frame(5, 1, 21), Frame(5, 2, 22)}));
    packets.push_back({});
    packets.push_back({0x7F});
    Bits silence;
    for (int i = 0; i < 256; i++) {
        silence.Append(Narrowband(0, 0));
        if (i >= 254)
            packets.push_back(silence.Padded()); // 255 frames fill a page; 256 make none
    }
    for (const Bytes &before : packets) {
        for (const Bytes &packet : packets) {
            SpeexRun run = {};
            SpeexPage first, alone, after;
            SpeexPageOf(before.data(), (uint32_t)before.size(), &first, &run);
            int made = SpeexPageOf(packet.data(), (uint32_t)packet.size(), &alone, NULL);
            ASSERT_EQ(SpeexPageOf(packet.data(), (uint32_t)packet.size(), &after, &run), made)
                << before.size() << " bytes, then " << packet.size();
            ASSERT_TRUE(SamePage(after, alone)) << before.size() << " bytes, then " << packet.size();
        }
    }
}

// What is kept: a packet that is one run of like frames, and nothing else.
TEST(SpeexRuns, OnlyARunOfLikeFramesIsKept) {
    SpeexRun run = {};
    SpeexPage page;
    Bytes flash = speex::Packet({Frame(5, 1, 1), Frame(5, 1, 2)});
    ASSERT_EQ(SpeexPageOf(flash.data(), (uint32_t)flash.size(), &page, &run), 1);
    EXPECT_EQ(run.packetSize, flash.size());
    EXPECT_EQ(run.page.frames, 2u);
    const Bytes others[] = {
        speex::Packet({Frame(5, 1, 3), Narrowband(3, 4)}),    // unlike frames
        Bits(SpeexInband(2)).Append(Frame(5, 1, 5)).Padded(), // a code before the frame
        Mode(15).Padded(),                                    // no frame
    };
    for (const Bytes &other : others) {
        SpeexPageOf(flash.data(), (uint32_t)flash.size(), &page, &run);
        SpeexPageOf(other.data(), (uint32_t)other.size(), &page, &run);
        EXPECT_EQ(run.packetSize, 0u) << other.size() << " bytes";
    }
}

// No record's payload is larger, so the walk counts a packet's bits in 32 bits.
TEST(SpeexWalk, APacketLargerThanAnyRecordMakesNoPage) {
    Bytes huge = Bits().Append(Frame(5, 1, 1)).Padded();
    huge.resize(SPEEX_LARGEST_PACKET + 1, 0xFF);
    SpeexPage page = {9, 9, 9, 9, {9, 9, 9, 9}, true};
    EXPECT_EQ(SpeexPageOf(huge.data(), (uint32_t)huge.size(), &page, NULL), 0);
    EXPECT_EQ(page.frames, 0u);
    huge.resize(SPEEX_LARGEST_PACKET);
    EXPECT_EQ(SpeexPageOf(huge.data(), (uint32_t)huge.size(), &page, NULL), 1);
    EXPECT_EQ(page.frames, 1u) << "1 bits after the frame make no frame";
}

// Long frames take more than one lacing value, and one page holds 255.
TEST(SpeexWalk, OnePageHoldsAtMost255LacingValues) {
    Bits silence;
    for (int i = 0; i < 255; i++)
        silence.Append(Narrowband(0, 0)); // one byte each
    SpeexPage page;
    Bytes full = silence.Padded();
    ASSERT_EQ(SpeexPageOf(full.data(), (uint32_t)full.size(), &page, NULL), 1);
    EXPECT_EQ(page.frames, 255u);
    EXPECT_EQ(page.lacingCount, 255u);
    Bytes over = Bits(silence).Append(Narrowband(0, 0)).Padded();
    EXPECT_EQ(SpeexPageOf(over.data(), (uint32_t)over.size(), &page, NULL), 0) << "256 frames";

    // 255 bytes of mode-13 codes ahead of a frame: a frame of 255 + 1 bytes.
    Bits longFrame;
    for (int i = 0; i < 15; i++)
        longFrame.Append(UserInband(15)); // 134 bits each
    longFrame.Append(Narrowband(3, 5)).Append(Wideband(2, 6));
    size_t frameBytes = (longFrame.bits.size() + 7) / 8;
    ASSERT_GT(frameBytes, 255u);
    ASSERT_LT(frameBytes, 510u);
    Bytes packet = Bits(longFrame).Append(Frame(0, 0, 7)).Padded();
    ASSERT_EQ(SpeexPageOf(packet.data(), (uint32_t)packet.size(), &page, NULL), 1);
    EXPECT_EQ(page.lacingCount, 3u);
    Bytes body(page.bodySize), lacing(page.lacingCount);
    WriteSpeexPage(packet.data(), (uint32_t)packet.size(), page.frameBits, body.data(), lacing.data());
    EXPECT_EQ(lacing, (Bytes{255, (uint8_t)(frameBytes - 255), 2}));

    // 254 one-byte frames and one of two lacing values fill a page exactly.
    Bits filled;
    for (int i = 0; i < 253; i++)
        filled.Append(Narrowband(0, 0));
    Bytes exact = Bits(filled).Append(longFrame).Padded();
    ASSERT_EQ(SpeexPageOf(exact.data(), (uint32_t)exact.size(), &page, NULL), 1);
    EXPECT_EQ(page.lacingCount, 255u);
    Bytes beyond = Bits(filled).Append(Narrowband(0, 0)).Append(longFrame).Padded();
    EXPECT_EQ(SpeexPageOf(beyond.data(), (uint32_t)beyond.size(), &page, NULL), 0);
}

TEST(SpeexHeaders, HeaderPacketFields) {
    uint8_t header[SPEEX_HEADER_PACKET_SIZE + 1];
    memset(header, 0xEE, sizeof header);
    WriteSpeexHeaderPacket(header);
    EXPECT_EQ(header[SPEEX_HEADER_PACKET_SIZE], 0xEE);
    Bytes le[] = {{1, 0, 0, 0},
                  {80, 0, 0, 0},
                  {0x80, 0x3E, 0, 0},
                  {1, 0, 0, 0},
                  {4, 0, 0, 0},
                  {1, 0, 0, 0},
                  {0xFF, 0xFF, 0xFF, 0xFF},
                  {0x40, 0x01, 0, 0},
                  {0, 0, 0, 0},
                  {1, 0, 0, 0},
                  {0, 0, 0, 0},
                  {0, 0, 0, 0},
                  {0, 0, 0, 0}};
    Bytes expected = Join({Text("Speex   "), Text("timb_flv"), Bytes(12, 0)});
    for (const Bytes &field : le)
        expected.insert(expected.end(), field.begin(), field.end());
    EXPECT_EQ(Bytes(header, header + SPEEX_HEADER_PACKET_SIZE), expected);
    EXPECT_EQ(Bytes(speexCommentPacket, speexCommentPacket + SPEEX_COMMENT_PACKET_SIZE),
              Join({{8, 0, 0, 0}, Text("timb_flv"), {0, 0, 0, 0}}));
}

} // namespace
