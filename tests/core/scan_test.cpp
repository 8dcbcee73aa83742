// The audio length scan and the position index it fills.
#include <gtest/gtest.h>

#include "flv/reader.h"
#include "flv/records.h"
#include "flv/scan.h"
#include "plugin/stream.h"
#include "platform/platform.h"
#include "tests/core/core_support.h"
#include "tests/support/recording_host.h"

namespace {

using fixture::Join;

using core::Bytes;
using fixture::Tag;

// A reader scanned with an index of its own, as a stream's scan leaves it.
struct ScannedReader {
    // Stays null when the file cannot be opened as an FLV reader; the tests assert it is non-null
    // before using index or total.
    FlvReader *reader = nullptr;
    FlvIndex *index = nullptr;
    uint64_t total = 0;
    explicit ScannedReader(const fixture::TempFile &file) {
        reader = OpenFlvReader(file.Utf16Path().c_str());
        if (reader == nullptr)
            return;
        // The index is sized from the file's byte count before the scan runs, and the scan fills
        // it; the third argument is passed as null throughout this file.
        index = CreateIndex(OsFileSize(reader->file));
        // ScanAudio's return value is the length of the audio byte stream, which the tests compare
        // with the last boundary's count.
        total = ScanAudio(reader, index, nullptr);
    }
    // Closes the reader and frees the index together, so a test cannot let one outlive the other.
    ~ScannedReader() {
        CloseFlvReader(reader);
        FreeIndex(index);
    }
};

// Formats a slot as "(position, count)" for the failure messages below.
std::string SlotText(const IndexSlot &slot) {
    return "(" + std::to_string(slot.position) + ", " + std::to_string(slot.count) + ")";
}

// Copies only the first `used` slots. A null index yields an empty list, so a missing index fails
// the size check instead of being dereferenced.
std::vector<IndexSlot> SlotsOf(const FlvIndex *index) {
    if (index == nullptr)
        return {};
    return std::vector<IndexSlot>(index->slots, index->slots + index->used);
}

// Every slot is the one the file's audio records call for, and no other.
void ExpectIndexOf(const FlvIndex *index, const std::vector<core::Boundary> &boundaries, uint64_t fileSize) {
    std::vector<IndexSlot> slots = SlotsOf(index);
    std::vector<IndexSlot> expected = core::ExpectedSlots(boundaries, fileSize);
    // The sizes are asserted first, so the loop's expected[i] never indexes past the expected
    // list.
    ASSERT_EQ(slots.size(), expected.size()) << "slots in the index";
    for (size_t i = 0; i < slots.size(); i++)
        EXPECT_TRUE(slots[i].position == expected[i].position && slots[i].count == expected[i].count)
            << "slot " << i << " holds " << SlotText(slots[i]) << ", expected " << SlotText(expected[i]);
}

// ---- Totals and slots of small files ----

struct FileCase {
    const char *name;
    Bytes bytes;
};

void PrintTo(const FileCase &c, std::ostream *out) { *out << c.name; }

std::vector<Tag> AudioInEveryTwentieth() {
    std::vector<Tag> tags;
    for (uint32_t i = 0; i < 60; i++)
        tags.push_back({fixture::AUDIO, core::AudioPayload(40 + i, i)});
    return tags;
}

std::vector<FileCase> FileCases() {
    Bytes pattern = core::NonZeroPattern(600, 1);
    auto payload = [](uint32_t size, uint32_t seed) { return core::AudioPayload(size, seed); };
    std::vector<Tag> mixed = {{fixture::SCRIPT, payload(30, 2)},
                              {fixture::AUDIO, payload(100, 3)},
                              {fixture::VIDEO, payload(400, 4)},
                              {fixture::AUDIO, payload(1, 5)},
                              {fixture::AUDIO, {}},
                              {fixture::AUDIO, payload(2000, 6)},
                              {fixture::VIDEO, payload(50, 7)},
                              {fixture::AUDIO, payload(2, 8)}};
    Bytes cut = fixture::FileBytes({{fixture::AUDIO, payload(100, 9)}, {fixture::AUDIO, payload(500, 10)}});
    // Keeps the 9 header bytes, the first record whole (100 payload plus 15) and 215 bytes of the
    // second record, whose payload is 500. The file therefore ends inside the last audio record.
    cut.resize(9 + 115 + 15 + 200);
    return {
        {"header_only", fixture::HeaderBytes()},
        {"no_audio", fixture::FileBytes({{fixture::VIDEO, payload(300, 11)}, {fixture::SCRIPT, payload(20, 12)}})},
        {"one_byte_and_empty_audio", fixture::FileBytes({{fixture::AUDIO, payload(1, 13)},
                                                         {fixture::VIDEO, payload(200, 14)},
                                                         {fixture::AUDIO, {}},
                                                         {fixture::VIDEO, payload(200, 15)}})},
        {"mixed", fixture::FileBytes(mixed)},
        {"audio_in_every_twentieth", fixture::FileBytes(AudioInEveryTwentieth())},
        {"several_audio_records_in_one_twentieth", fixture::FileBytes({{fixture::AUDIO, payload(10, 16)},
                                                                       {fixture::AUDIO, payload(11, 17)},
                                                                       {fixture::AUDIO, payload(12, 18)},
                                                                       {fixture::VIDEO, payload(2000, 19)},
                                                                       {fixture::AUDIO, payload(13, 20)},
                                                                       {fixture::AUDIO, payload(14, 21)}})},
        // The last audio record ends at the file size: slot 20, never written.
        {"no_closing_field",
         fixture::FileBytes(
             {{fixture::AUDIO, payload(100, 22)}, {fixture::VIDEO, payload(50, 23)}, {fixture::AUDIO, payload(70, 24)}},
             fixture::Header(), false)},
        // The last audio record runs past the end: it adds what the file holds.
        {"final_audio_record_cut_off", cut},
        // Fewer than 16 bytes after the last record are no record.
        {"fifteen_bytes_of_tail", Join({fixture::FileBytes({{fixture::AUDIO, payload(90, 25)}}), Bytes(11, 8)})},
        {"large_records", fixture::FileBytes({{fixture::VIDEO, payload(40000, 26)},
                                              {fixture::AUDIO, payload(33000, 27)},
                                              {fixture::AUDIO, payload(5, 28)},
                                              {fixture::SCRIPT, payload(70000, 29)},
                                              {fixture::AUDIO, payload(3, 30)}})},
    };
}

struct ScanFiles : ::testing::TestWithParam<FileCase> {};

TEST_P(ScanFiles, TotalIsTheAudioByteStreamAndEverySlotAStartingPointOfThisFile) {
    const FileCase &c = GetParam();
    fixture::TempFile file(c.bytes);
    ScannedReader scanned(file);
    ASSERT_NE(scanned.reader, nullptr);
    std::vector<core::Boundary> boundaries = core::BoundariesOfFile(c.bytes);
    // A file with no boundaries has no audio, so the total must be 0.
    EXPECT_EQ(scanned.total, boundaries.empty() ? 0u : boundaries.back().count);
    ExpectIndexOf(scanned.index, boundaries, c.bytes.size());
    // Left at the first record with the playback window, filled from there.
    EXPECT_EQ(scanned.reader->recordPos, 9u);
    EXPECT_EQ(scanned.reader->cursor, 0u);
    EXPECT_EQ(scanned.reader->capacity, 32768u);
    // The window holds at most 32768 bytes and never more than the file has after its header. For
    // example, final_audio_record_cut_off is 339 bytes long, so 330 bytes are valid.
    EXPECT_EQ(scanned.reader->valid, std::min<uint32_t>(32768, (uint32_t)c.bytes.size() - 9));
}

// The case name becomes the test name, so every name here is written as an identifier of letters
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scan, ScanFiles, ::testing::ValuesIn(FileCases()),
                         [](const ::testing::TestParamInfo<FileCase> &info) { return info.param.name; });

TEST(Scan, TotalMatchesWhatReadingDelivers) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        // Twenty random files of 8 to 65 tags each: 5 + 3 × seed tags.
        std::vector<Tag> tags = core::RandomNonZeroTags(seed, 5 + seed * 3, 1500);
        fixture::TempFile file(fixture::FileBytes(tags));
        FlvStream *stream = core::AssembleStream(file);
        ASSERT_NE(stream, nullptr);
        Bytes expected = fixture::AudioStream(tags);
        EXPECT_EQ(stream->audioLength, expected.size()) << "seed " << seed;
        // Reading in 777-byte pieces makes reads straddle record boundaries, so the concatenation
        // is checked, not just each record.
        EXPECT_EQ(core::ReadToEnd(stream, 777), expected) << "seed " << seed;
        FlvFileClose(stream);
    }
    // Called once, after every stream in the loop has been closed.
    FreeClosedStreams();
}

TEST(Scan, ScanningFromAnyPositionLeavesTheReaderAtTheFirstRecord) {
    std::vector<Tag> tags = AudioInEveryTwentieth();
    Bytes bytes = fixture::FileBytes(tags);
    fixture::TempFile file(bytes);
    ScannedReader scanned(file);
    ASSERT_NE(scanned.reader, nullptr);
    // 25 of the 60 records are skipped, so the reader is far from the start when the scan begins.
    // Each skip must succeed.
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(SkipRecord(scanned.reader), 1);
    // No index this time: the rescan must rewind by itself and give the same total as the first
    // scan.
    EXPECT_EQ(ScanAudio(scanned.reader, nullptr, nullptr), scanned.total);
    EXPECT_EQ(scanned.reader->recordPos, 9u);
    EXPECT_EQ(scanned.reader->capacity, 32768u);
}

// ---- Where slots fall ----

struct SlotCase {
    const char *name;
    uint64_t fileSize;
    // Audio records of `payload` bytes every `every` bytes of file, from
    // `from` to `to`, video between them.
    uint64_t from, to, every;
    uint32_t payload;
    bool cutLast; // the file ends inside the last audio record
};

void PrintTo(const SlotCase &c, std::ostream *out) { *out << c.name; }

struct SlotPlaces : ::testing::TestWithParam<SlotCase> {};

// Slots lie at least INDEX_SPACING apart, where audio records end, never at
// a record cut short, and no more of them than one per INDEX_SPACING bytes.
TEST_P(SlotPlaces, ABoundaryIsKeptOnceItLiesASpacingPastTheLastOneKept) {
    const SlotCase &c = GetParam();
    core::Layout layout;
    uint32_t seed = 36;
    // Places an audio record at each of `from`, `from + every`, and so on while not past `to`.
    // FillTo first pads up to that position, and seed advances so that no two payloads are alike.
    for (uint64_t at = c.from; at <= c.to; at += c.every) {
        layout.FillTo(at);
        layout.Add(fixture::AUDIO, c.payload, core::AudioPayload(c.payload, seed++));
    }
    uint64_t fileSize = c.fileSize;
    if (c.cutLast)
        fileSize = layout.next - c.payload / 2;
    else
        layout.FillTo(fileSize - 4);
    auto file = core::WriteLayout(layout, fileSize);
    ScannedReader scanned(*file);
    ASSERT_NE(scanned.reader, nullptr);
    const std::vector<core::Boundary> &boundaries = layout.boundaries;
    uint64_t cutPresent = c.payload - c.payload / 2;
    // With a cut, the boundary before the last one holds the count before the cut record. The
    // present bytes minus the first payload byte are added, for example 10000 − 1 = 9999 more.
    // Otherwise, the last boundary's count is the total.
    uint64_t total = c.cutLast ? boundaries[boundaries.size() - 2].count + cutPresent - 1 : boundaries.back().count;
    EXPECT_EQ(scanned.total, total);
    ExpectIndexOf(scanned.index, boundaries, fileSize);
    std::vector<IndexSlot> slots = SlotsOf(scanned.index);
    for (size_t i = 1; i < slots.size(); i++)
        EXPECT_GE(slots[i].position, slots[i - 1].position + INDEX_SPACING) << "slot " << i;
    // Integer division gives the most slots the file's size permits.
    EXPECT_LE(slots.size(), fileSize / INDEX_SPACING);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, SlotPlaces,
    ::testing::Values(SlotCase{"dense_audio", 1 << 20, 9, (1 << 20) - 2000, 1000, 400, false},
                      SlotCase{"audio_sparser_than_the_spacing", 1 << 21, 9, (1 << 21) - 200000, 100000, 300, false},
                      SlotCase{"audio_only_at_the_start", 1 << 20, 9, 60000, 1000, 400, false},
                      SlotCase{"audio_only_at_the_end", 1 << 20, 900000, 1040000, 1000, 400, false},
                      SlotCase{"file_smaller_than_the_spacing", 30000, 9, 28000, 1000, 400, false},
                      SlotCase{"cut_last_record", 1 << 20, 9, 300000, 32000, 20000, true},
                      SlotCase{"records_larger_than_the_spacing", 1 << 21, 9, 1800000, 50000, 40000, false}),
    [](const ::testing::TestParamInfo<SlotCase> &info) { return info.param.name; });

// Two streams over different files each keep their own index: a scan never
// changes what another stream's index says.
TEST(Scan, EachScanFillsItsOwnIndex) {
    core::Layout a, b;
    // File a gets 300-byte audio records every 2000 bytes, and file b gets 500-byte records every
    // 45000 bytes. Their slot lists therefore differ.
    for (uint64_t at = 9; at < 400000; at += 2000) {
        a.FillTo(at);
        a.Add(fixture::AUDIO, 300, core::AudioPayload(300, (uint32_t)at));
    }
    for (uint64_t at = 9; at < 900000; at += 45000) {
        b.FillTo(at);
        b.Add(fixture::AUDIO, 500, core::AudioPayload(500, (uint32_t)at));
    }
    a.FillTo(500000 - 4);
    b.FillTo(1000000 - 4);
    auto fileA = core::WriteLayout(a, 500000);
    auto fileB = core::WriteLayout(b, 1000000);
    ScannedReader first(*fileA);
    // The first stream's slots are copied before the second scan, so any change the second scan
    // makes to them would show.
    std::vector<IndexSlot> before = SlotsOf(first.index);
    ScannedReader second(*fileB);
    ExpectIndexOf(first.index, a.boundaries, 500000);
    ExpectIndexOf(second.index, b.boundaries, 1000000);
    EXPECT_EQ(SlotsOf(first.index).size(), before.size());
    // Guards against an empty `before`, which would make the size comparison above prove nothing.
    EXPECT_FALSE(before.empty());
}

// ---- Files of any size ----

// Audio records before 2^31, across it, across 2^32 and after it, with
// holes as video payloads between them: every one is counted, indexed and
// read, and seeks land inside each.
TEST(Scan, AudioBeyond2To31And2To32IsCountedIndexedAndRead) {
    core::Layout layout;
    std::vector<std::pair<uint64_t, Bytes>> audio; // stream offset of each record's bytes
    uint64_t offset = 0;
    auto addAudio = [&](uint32_t size, uint32_t seed) {
        Bytes payload = core::AudioPayload(size, seed);
        layout.Add(fixture::AUDIO, size, payload);
        audio.push_back({offset, payload});
        // The stream offset advances by size − 1, because a record's first payload byte never
        // reaches the audio stream.
        offset += size - 1;
    };
    addAudio(50, 37);
    // Starting 500 bytes below 2^31, the next 1000-byte payload runs across it.
    layout.FillTo(0x80000000ull - 500);
    addAudio(1000, 38); // across 2^31
    layout.FillTo(0xC0000000ull);
    addAudio(60, 39);
    // Likewise 20 bytes below 2^32 for the 700-byte record, so 32-bit offsets would wrap inside
    // it.
    layout.FillTo(0x100000000ull - 20);
    addAudio(700, 40); // across 2^32
    layout.FillTo(0x140000000ull);
    addAudio(80, 41);
    uint64_t fileSize = layout.next + 4;
    auto file = core::WriteLayout(layout, fileSize);
    FlvStream *stream = core::AssembleStream(*file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->audioLength, offset);
    ExpectIndexOf(stream->index, layout.boundaries, fileSize);
    // Reads go in 333-byte pieces across a file of more than 5 GiB of layout.
    Bytes whole = core::ReadToEnd(stream, 333);
    ASSERT_EQ(whole.size(), offset);
    for (const auto &record : audio) {
        EXPECT_TRUE(std::equal(record.second.begin() + 1, record.second.end(), whole.begin() + (long)record.first))
            << "the record at stream offset " << record.first;
        // Half the payload size lands inside the record's bytes. For example, the 1000-byte record
        // contributes 999 bytes, and the seek lands 500 into them.
        uint64_t inside = record.first + record.second.size() / 2;
        // Each seek is followed by a one-byte read, compared against the bytes read in one pass
        // above.
        ASSERT_EQ(FlvFileSeek(inside, stream), 1) << "seek to " << inside;
        uint8_t byte = 0;
        ASSERT_EQ(FlvFileRead(&byte, 1, stream), 1u);
        EXPECT_EQ(byte, whole[inside]) << "after a seek to " << inside;
    }
    FlvFileClose(stream);
    FreeClosedStreams();
}

// ---- The scan's own window ----

TEST(Scan, AScanWindowThatCannotBeHadChangesNoResult) {
    Bytes bytes = fixture::FileBytes(AudioInEveryTwentieth());
    fixture::TempFile file(bytes);
    std::vector<core::Boundary> boundaries = core::BoundariesOfFile(bytes);
    // 1: widening to the scan window; 2: narrowing back afterwards.
    for (uint32_t n : {1u, 2u}) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        FlvReader *reader = OpenFlvReader(file.Utf16Path().c_str());
        ASSERT_NE(reader, nullptr);
        OsFailNthAllocation(n);
        // Even when the scan window cannot be allocated, the total must still match the last
        // boundary.
        EXPECT_EQ(ScanAudio(reader, nullptr, nullptr), boundaries.back().count);
        // Reset before the checks, so the peek below is not failed by the plan.
        OsFailNthAllocation(0);
        EXPECT_EQ(reader->recordPos, 9u);
        uint32_t type = 0;
        // The reader must still stand at a readable first record, which in this file is audio.
        ASSERT_EQ(PeekRecord(reader, &type, nullptr), 1);
        EXPECT_EQ(type, fixture::AUDIO);
        CloseFlvReader(reader);
    }
}

} // namespace
