// The reference's walk against files worked out by hand: where records are,
// the damaged stretches passed over, the boundaries a seek may start from,
// records cut short by the end of the file, and the index slots.
#include <gtest/gtest.h>

#include "tests/reference/flv_reference.h"
#include "tests/support/flv_builder.h"

namespace {

using fixture::Join;

using reference::Boundary;
using reference::Bytes;
using reference::Stretch;

Bytes Rec(uint8_t type, const Bytes &payload, uint32_t previousSize = 0) {
    return fixture::RecordBytes({type, payload}, previousSize);
}

Bytes Be32(uint32_t value) {
    return {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8), (uint8_t)value};
}

Bytes Zeros(size_t count) { return Bytes(count, 0); }

Bytes Flv() { return fixture::HeaderBytes(); }

Bytes FirstBytes(const Bytes &bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + (long)count); }

// The payload size field of the record at `at`, overwritten.
Bytes WithSize(Bytes file, size_t at, uint32_t size) {
    file[at + 5] = (uint8_t)(size >> 16);
    file[at + 6] = (uint8_t)(size >> 8);
    file[at + 7] = (uint8_t)size;
    return file;
}

struct WalkCase {
    const char *name;
    Bytes file;
    uint64_t size; // the file's size, worked out by hand
    Bytes stream;
    std::vector<Boundary> boundaries;
    std::vector<Stretch> stretches;
    std::vector<uint64_t> records; // where the walk stood on a record
};

void PrintTo(const WalkCase &c, std::ostream *out) { *out << c.name; }

std::vector<WalkCase> WalkCases() {
    const uint8_t mp3 = 0x2F;
    return {
        // Records at 9, 28, 48, 66; a trailer; nothing damaged.
        {"WellFormed",
         Join({Flv(), Rec(8, {mp3, 1, 2, 3}), Rec(9, {1, 2, 3, 4, 5}, 15), Rec(18, {1, 2, 3}, 16), Rec(8, {mp3, 9}, 14),
               Be32(13)}),
         87,
         {1, 2, 3, 9},
         {{9, 0}, {28, 3}, {83, 4}},
         {},
         {9, 28, 48, 66}},
        // 30 zero bytes after the first record: nothing stands at 28, and
        // the next record (at 58, trailer 14) takes the walk up again.
        {"ZeroGapOfThirtyBytes",
         Join({Flv(), Rec(8, {mp3, 1, 2, 3}), Zeros(30), Rec(8, {mp3, 7, 7}, 15), Be32(14)}),
         80,
         {1, 2, 3, 7, 7},
         {{9, 0}, {28, 3}, {76, 5}},
         {{28, 58}},
         {9, 58}},
        // A gap of 17 bytes, no multiple of 15.
        {"ZeroGapOfSeventeenBytes",
         Join({Flv(), Rec(8, {mp3, 1, 2, 3}), Zeros(17), Rec(8, {mp3, 7, 7}, 15), Be32(14)}),
         67,
         {1, 2, 3, 7, 7},
         {{9, 0}, {28, 3}, {63, 5}},
         {{28, 45}},
         {9, 45}},
        // Type 0x20 at 26 is followed by 14 = 3 + 11: a record, passed over.
        {"UnknownTypeWithFittingTrailerStands",
         Join({Flv(), Rec(8, {mp3, 1}), Rec(0x20, {0xA, 0xB, 0xC}, 12), Rec(8, {mp3, 5}, 14), Be32(13)}),
         65,
         {1, 5},
         {{9, 0}, {26, 1}, {61, 2}},
         {},
         {9, 26, 44}},
        // At 26 a record of type 0x77 whose trailer (17) does not fit; in it
        // stray 8s at 41 and 42 whose would-be records do not fit either
        // (sizes 0x080000, and 0 with zeros after it); the record at 43 has
        // the off-by-four trailer 3 + 15 and takes the walk up again.
        {"GarbageWithStrayEightsThenOffByFourTrailer",
         Join({Flv(),
               Rec(8, {mp3, 1}),
               Be32(12),
               {0x77, 0, 0, 2},
               Zeros(7),
               {8, 8},
               Rec(8, {mp3, 6, 6}, 17),
               Rec(9, {1, 2, 3, 4}, 18),
               Be32(15)}),
         84,
         {1, 6, 6},
         {{9, 0}, {26, 1}, {61, 3}},
         {{26, 43}},
         {9, 43, 61}},
        // Zero bytes to the end of the file: the stretch runs to the end.
        {"GapAtTheVeryEnd", Join({Flv(), Rec(8, {mp3, 1}), Zeros(20)}), 46, {1}, {{9, 0}, {26, 1}}, {{26, 46}}, {9}},
        // The first record claims 16 bytes but holds 3: it stands (type 8)
        // and adds 15 bytes, the next record's header among them; at 40 the
        // walk finds damage and takes up again at the video record at 46.
        {"CorruptedSizeField",
         WithSize(Join({Flv(), Rec(8, {mp3, 1, 2}), Rec(8, {mp3, 4, 5, 6}, 14), Rec(9, Zeros(7), 15), Be32(18)}), 9,
                  16),
         72,
         {1, 2, 0, 0, 0, 14, 8, 0, 0, 4, 0, 0, 0, 0, 0},
         {{9, 0}, {40, 15}},
         {{40, 46}},
         {9, 46}},
        // After a gap, a record that ends exactly at the end of the file.
        {"ResumesAtRecordEndingAtEndOfFile",
         Join({Flv(), Rec(8, {mp3, 1}), Zeros(5), Rec(8, {mp3, 3, 3})}),
         49,
         {1, 3, 3},
         {{9, 0}, {26, 1}},
         {{26, 31}},
         {9, 31}},
        // ... or 4 bytes before it, whatever those 4 bytes say.
        {"ResumesAtRecordEndingFourBytesBeforeEnd",
         Join({Flv(), Rec(8, {mp3, 1}), Zeros(5), Rec(8, {mp3, 3, 3}), Be32(0xDEAD)}),
         53,
         {1, 3, 3},
         {{9, 0}, {26, 1}, {49, 3}},
         {{26, 31}},
         {9, 31}},
        // 15 bytes of a record header are no record header.
        {"HeaderWithoutAPayloadByteIsTheEnd",
         Join({Flv(), Rec(8, {mp3, 1}), FirstBytes(Rec(8, {mp3, 2, 3, 4, 5}), 15)}),
         41,
         {1},
         {{9, 0}, {26, 1}},
         {},
         {9}},
        // Records start at 9 whatever the header's data offset says.
        {"DataOffsetIsIgnored",
         Join({fixture::HeaderBytes(fixture::Header{{'F', 'L', 'V'}, 1, 5, 20}), Rec(8, {mp3, 4}), Be32(13)}),
         30,
         {4},
         {{9, 0}, {26, 1}},
         {},
         {9}},
    };
}

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, FindsRecordsStretchesAndBoundaries) {
    const WalkCase &c = GetParam();
    ASSERT_EQ(c.file.size(), c.size) << "the case itself is miscounted";
    reference::Description d = reference::Describe(c.file);
    EXPECT_TRUE(d.opens);
    EXPECT_EQ(d.stream, c.stream);
    ASSERT_EQ(d.boundaries.size(), c.boundaries.size());
    for (size_t i = 0; i < c.boundaries.size(); i++) {
        EXPECT_EQ(d.boundaries[i].position, c.boundaries[i].position) << "boundary " << i;
        EXPECT_EQ(d.boundaries[i].count, c.boundaries[i].count) << "boundary " << i;
    }
    ASSERT_EQ(d.stretches.size(), c.stretches.size());
    for (size_t i = 0; i < c.stretches.size(); i++) {
        EXPECT_EQ(d.stretches[i].start, c.stretches[i].start) << "stretch " << i;
        EXPECT_EQ(d.stretches[i].resume, c.stretches[i].resume) << "stretch " << i;
    }
    std::vector<uint64_t> records;
    for (const reference::Record &r : d.records)
        records.push_back(r.position);
    EXPECT_EQ(records, c.records);
}

INSTANTIATE_TEST_SUITE_P(HandWorked, Walk, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

TEST(Walk, OpensOnlyFlvVersionOne) {
    EXPECT_TRUE(reference::Describe(Bytes{'F', 'L', 'V', 1}).opens);
    EXPECT_FALSE(reference::Describe(Bytes{'F', 'L', 'V'}).opens);
    EXPECT_FALSE(reference::Describe(Bytes{'F', 'L', 'V', 2, 5, 0, 0, 0, 9}).opens);
    EXPECT_FALSE(reference::Describe(Bytes{'F', 'L', 'W', 1, 5, 0, 0, 0, 9}).opens);
}

// ---- Records cut short by the end of the file ----

struct CutCase {
    const char *name;
    Bytes whole; // the file before the cut
    size_t keep; // bytes of it that stay
    Bytes stream;
    uint64_t undelivered; // codec data present that the stream cannot carry
};

void PrintTo(const CutCase &c, std::ostream *out) { *out << c.name; }

const Bytes aacLcStereo44100 = {0x12, 0x10};

std::vector<CutCase> CutCases() {
    // One MP3 record at 9: payload 2F 0A 0B 0C 0D 0E at 24..29, end 30.
    Bytes mp3 = Join({Flv(), Rec(8, {0x2F, 0xA, 0xB, 0xC, 0xD, 0xE}), Be32(17)});
    // An AAC config at 9 (ends 28), then a raw frame of 6 bytes at 28:
    // payload AF 01 F0..F5 at 43..50, end 51.
    Bytes aac = Join({Flv(), Rec(8, Join({{0xAF, 0x00}, aacLcStereo44100})),
                      Rec(8, {0xAF, 0x01, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5}, 15), Be32(19)});
    Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0xBF, 0xFC}; // LC, 44100, 2 channels, 13 bytes
    // PCM 8-bit mono 5512 Hz: payload 00 61 62 63 64 at 24..28, end 29.
    Bytes pcm = Join({Flv(), Rec(8, {0x00, 0x61, 0x62, 0x63, 0x64}), Be32(16)});
    auto wav = [](uint32_t dataSize, Bytes samples) {
        Bytes header = reference::WavHeader(0x00, dataSize);
        header.insert(header.end(), samples.begin(), samples.end());
        return header;
    };
    return {
        {"Mp3WithTrailer", mp3, 34, {0xA, 0xB, 0xC, 0xD, 0xE}, 0},
        {"Mp3EndingAtItsRecordEnd", mp3, 30, {0xA, 0xB, 0xC, 0xD, 0xE}, 0},
        {"Mp3CutInsidePayload", mp3, 28, {0xA, 0xB, 0xC}, 0},
        {"Mp3CutAfterByteZero", mp3, 25, {}, 0},
        {"Mp3CutInsideHeader", mp3, 24, {}, 0},
        {"AacWhole", aac, 55, Join({adts, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5}}), 0},
        {"AacEndingAtItsRecordEnd", aac, 51, Join({adts, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5}}), 0},
        {"AacCutOneByteShort", aac, 50, {}, 5},
        {"AacCutAfterPacketType", aac, 45, {}, 0},
        {"AacCutAfterByteZero", aac, 44, {}, 0},
        {"PcmWhole", pcm, 33, wav(4, {0x61, 0x62, 0x63, 0x64}), 0},
        {"PcmEndingAtItsRecordEnd", pcm, 29, wav(4, {0x61, 0x62, 0x63, 0x64}), 0},
        {"PcmCutInsidePayload", pcm, 27, wav(2, {0x61, 0x62}), 0},
        {"PcmWithOnlyByteZero", pcm, 25, wav(0, {}), 0},
    };
}

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, AddsWhatTheFormAllows) {
    const CutCase &c = GetParam();
    reference::Description d = reference::Describe(Bytes(c.whole.begin(), c.whole.begin() + (long)c.keep));
    EXPECT_EQ(d.stream, c.stream);
    uint64_t undelivered = 0;
    for (const reference::Undelivered &u : d.undelivered)
        undelivered += u.bytes;
    EXPECT_EQ(undelivered, c.undelivered);
    EXPECT_TRUE(d.stretches.empty());
}

INSTANTIATE_TEST_SUITE_P(HandWorked, CutShort, ::testing::ValuesIn(CutCases()),
                         [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// ---- Index slots ----

TEST(Slots, KeepABoundaryOnceItLiesASpacingPastTheLastOneKept) {
    // Audio records of 10,000 bytes (10,015 each) from 9: ends 10024, 20039,
    // 30054, 40069, 50084, 60099, 70114, 80129, each adding 9,999; then a
    // video record so the last end lies below the file size.
    Bytes file = Flv();
    for (uint8_t i = 0; i < 8; i++) {
        Bytes payload(10000, i);
        payload[0] = 0x2F;
        file = Join({file, Rec(8, payload)});
    }
    file = Join({file, Rec(9, Zeros(300))});
    ASSERT_EQ(file.size(), 80444u);
    reference::Description d = reference::Describe(file);
    std::vector<Boundary> slots = reference::ExpectedSlots(d);
    // The first end at 9 + 32768 = 32777 or beyond is 40069; the next at
    // 40069 + 32768 = 72837 or beyond is 80129.
    std::vector<Boundary> expected = {{40069, 4 * 9999}, {80129, 8 * 9999}};
    ASSERT_EQ(slots.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(slots[i].position, expected[i].position) << "slot " << i;
        EXPECT_EQ(slots[i].count, expected[i].count) << "slot " << i;
    }
}

TEST(Slots, AnAudioRecordEndingAtTheEndOfTheFileFillsNone) {
    Bytes payload(40000, 7);
    payload[0] = 0x2F;
    Bytes file = Join({Flv(), Rec(8, payload)}); // the record ends the file
    reference::Description d = reference::Describe(file);
    EXPECT_EQ(d.stream.size(), 39999u);
    EXPECT_TRUE(reference::ExpectedSlots(d).empty());
}

// ---- The cursor ----

TEST(Cursor, ReadsTheStreamThenZeroFillAndSeeksBelowTheLength) {
    reference::Description d = reference::Describe(Join({Flv(), Rec(8, {0x2F, 1, 2, 3, 4, 5})}));
    reference::Cursor cursor{&d};
    reference::Cursor::Read read = cursor.NextRead(3);
    EXPECT_EQ(Bytes(read.bytes, read.bytes + read.count), (Bytes{1, 2, 3}));
    read = cursor.NextRead(10);
    EXPECT_FALSE(read.zeroFill);
    EXPECT_EQ(read.count, 2u);
    read = cursor.NextRead(10);
    EXPECT_TRUE(read.zeroFill);
    EXPECT_EQ(read.count, 10u);
    EXPECT_EQ(cursor.Seek(5), reference::Cursor::REFUSED);
    EXPECT_EQ(cursor.position, 5u);
    EXPECT_EQ(cursor.Seek(4), reference::Cursor::POSITIONED);
    read = cursor.NextRead(1);
    EXPECT_EQ(read.bytes[0], 5);
}

// ---- Files on disk ----

TEST(OnDisk, DescribesAsInMemory) {
    Bytes file = Join({Flv(), Rec(8, {0x2F, 1}), Zeros(70000), Rec(8, {0x2F, 2, 2}, 12), Be32(14)});
    fixture::TempFile onDisk(file);
    reference::Description fromDisk = reference::DescribeFile(onDisk.path);
    reference::Description fromMemory = reference::Describe(file);
    EXPECT_TRUE(fromDisk.readable);
    EXPECT_EQ(fromDisk.stream, fromMemory.stream);
    EXPECT_EQ(fromDisk.stream, (Bytes{1, 2, 2}));
    ASSERT_EQ(fromDisk.stretches.size(), 1u);
    EXPECT_EQ(fromDisk.stretches[0].start, 26u);
    EXPECT_EQ(fromDisk.stretches[0].resume, 26u + 70000);
}

} // namespace
