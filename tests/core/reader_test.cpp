// The FLV record reader: opening, the window, peeking, copying and
// stepping over records, finding them again after damage, at the edges of
// sizes, positions and files.
#include <gtest/gtest.h>

#include <string.h>

#include "flv/reader.h"
#include "flv/records.h"
#include "plugin/stream.h"
#include "platform/platform.h"
#include "tests/core/core_support.h"

namespace {

using fixture::Join;

using core::Bytes;
using fixture::Tag;

// Put into out-parameters before a call so the test can tell a value left alone from one that was
// written: when PeekRecord finds no record it leaves the type at this value but sets the size to
// 0.
const uint32_t untouched = 0xC0FFEE;

// Every test closes its readers through this one function, whether it holds them in an
// OpenedReader or opened them by hand.
void ReleaseReader(FlvReader *reader) { CloseFlvReader(reader); }

// A reader over a file on disk, released at the end of the test.
struct OpenedReader {
    // Declared before `reader` so that it is built first: members are initialised in declaration
    // order, so the file exists on disk when OpenFlvReader runs in the initialiser list below.
    fixture::TempFile file;
    FlvReader *reader;
    // Opening may fail, for example on a header that is not FLV version 1. In that case `reader`
    // is null, and the test compares it with what it expected.
    explicit OpenedReader(const Bytes &bytes) : file(bytes), reader(OpenFlvReader(file.Utf16Path().c_str())) {}
    // Runs before the members are destroyed, so the reader is closed while its file still exists.
    // The null check covers opens that were expected to fail.
    ~OpenedReader() {
        if (reader != nullptr)
            ReleaseReader(reader);
    }
};

// The first `count` bytes. `count` must not exceed `bytes.size()`. The cases use it to cut headers
// and records short at exact byte counts.
Bytes Prefix(const Bytes &bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + (long)count); }

// Base fixture for tests that inject system failures. Passing 0 disarms both kinds of fault, as
// AFailedAllocationDoesNotOpen also does by hand. Doing it in TearDown means a test that stops
// early on a failed ASSERT cannot leave a fault armed for the next test.
struct FaultsOff : ::testing::Test {
    void TearDown() override {
        OsFailNthAllocation(0);
        OsFailNthRead(0);
    }
};

// ---- Opening ----

struct OpenCase {
    // Used as the gtest suffix, so each name must be unique and made only of letters, digits and
    // underscores.
    const char *name;
    Bytes bytes;
    // Whether OpenFlvReader is expected to return a reader rather than null.
    bool opens;
};

// Lets gtest name a failing case instead of dumping its byte vector.
void PrintTo(const OpenCase &c, std::ostream *out) { *out << c.name; }

// Defaults give a header that opens (version 1). Each case changes only the field it tests.
fixture::Header WithSignature(const char *signature, uint8_t version = 1, uint8_t flags = 5) {
    fixture::Header header;
    // Copies exactly three bytes, so the string's terminator never reaches the signature.
    memcpy(header.signature, signature, 3);
    header.version = version;
    header.flags = flags;
    return header;
}

// The table pins the opening rule down. The signature must be exactly "FLV", which is
// case-sensitive. The version must be exactly 1, and any flags byte is accepted. A file as short
// as four bytes (signature plus version) opens, while three bytes do not.
std::vector<OpenCase> OpenCases() {
    // A complete one-record file, the plain case that must open.
    Bytes audio = fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(20, 1)}});
    Bytes header = fixture::HeaderBytes();
    return {
        {"flv_version_1", audio, true},
        {"flags_0", fixture::HeaderBytes(WithSignature("FLV", 1, 0)), true},
        {"flags_ff", fixture::HeaderBytes(WithSignature("FLV", 1, 0xFF)), true},
        {"version_0", fixture::HeaderBytes(WithSignature("FLV", 0)), false},
        {"version_2", fixture::HeaderBytes(WithSignature("FLV", 2)), false},
        {"version_ff", fixture::HeaderBytes(WithSignature("FLV", 0xFF)), false},
        {"signature_flw", fixture::HeaderBytes(WithSignature("FLW")), false},
        {"signature_glv", fixture::HeaderBytes(WithSignature("GLV")), false},
        {"signature_lowercase", fixture::HeaderBytes(WithSignature("flv")), false},
        {"signature_with_records_after", Join({fixture::HeaderBytes(WithSignature("FLX")), Prefix(audio, 9)}), false},
        {"empty_file", Bytes(), false},
        {"one_byte", Prefix(header, 1), false},
        {"two_bytes", Prefix(header, 2), false},
        // The version byte was never read: it must not count as 1.
        {"signature_only", Prefix(header, 3), false},
        {"four_bytes", Prefix(header, 4), true},
        {"five_bytes", Prefix(header, 5), true},
        {"eight_bytes", Prefix(header, 8), true},
        {"four_bytes_version_2", Bytes{'F', 'L', 'V', 2}, false},
        {"header_only", header, true},
        {"header_and_15_bytes", Join({header, Bytes(15, 0x11)}), true},
    };
}

struct OpenFlvReaderCases : ::testing::TestWithParam<OpenCase> {};

// Right after opening, the window is allocated but empty (cursor and valid are 0), at the default
// capacity of 1024. Nothing has been read beyond the header.
TEST_P(OpenFlvReaderCases, OpensOnlyFlvVersion1) {
    const OpenCase &c = GetParam();
    OpenedReader opened(c.bytes);
    ASSERT_EQ(opened.reader != nullptr, c.opens);
    if (!c.opens)
        return;
    FlvReader *reader = opened.reader;
    EXPECT_EQ(reader->cursor, 0u);
    EXPECT_EQ(reader->valid, 0u);
    EXPECT_EQ(reader->capacity, 1024u);
    EXPECT_EQ(reader->version, 1u);
    EXPECT_NE(reader->window, nullptr);
    // Only a file with the full 9-byte header has a flags byte and a data offset to compare
    // against. Shorter files that open are checked only for the fields above.
    if (c.bytes.size() >= 9) {
        EXPECT_EQ(reader->flags, c.bytes[4]);
        // Before any refill, the record position is the raw data offset taken from the header.
        EXPECT_EQ(reader->recordPos, reader->dataOffset);
    }
}

// The generator turns each case's name into the test name, for example
// OpensOnlyFlvVersion1/four_bytes.
INSTANTIATE_TEST_SUITE_P(Reader, OpenFlvReaderCases, ::testing::ValuesIn(OpenCases()),
                         [](const ::testing::TestParamInfo<OpenCase> &info) { return info.param.name; });

// Files that open but hold no record: positioned at the first record there
// is nothing to peek, read or skip.
TEST(Reader, ShortAndHeaderOnlyFilesHaveNoRecords) {
    // The 0x44 filler is there so that longer sizes have bytes after the header. Up to 24 bytes,
    // at most 15 of them follow the 9-byte header: enough for a record's framing, but not for the
    // payload its size field claims.
    Bytes header = fixture::HeaderBytes();
    for (size_t size : {4, 5, 6, 7, 8, 9, 10, 24}) {
        Bytes bytes = Prefix(Join({header, Bytes(20, 0x44)}), size);
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        OpenedReader opened(bytes);
        ASSERT_NE(opened.reader, nullptr);
        // Every test positions the reader with RefillWindow before it peeks. Opening alone leaves
        // the window empty.
        RefillWindow(opened.reader, FLV_FIRST_RECORD);
        // Called size_out because `size` is already the loop variable.
        uint32_t type = untouched, size_out = untouched;
        EXPECT_EQ(PeekRecord(opened.reader, &type, &size_out), 0);
        EXPECT_EQ(type, untouched);
        EXPECT_EQ(size_out, 0u);
        // With no record found, there is nothing to step over either.
        EXPECT_EQ(SkipRecord(opened.reader), 0);
    }
}

TEST(Reader, PathsThatDoNotOpen) {
    EXPECT_EQ(OpenFlvReader(nullptr), nullptr);
    // A directory that does not exist: the open call fails rather than creating anything.
    EXPECT_EQ(OpenFlvReader(fixture::Utf16("/nonexistent/folder/file.flv").c_str()), nullptr);
    fixture::TempFile file(fixture::HeaderBytes());
    // The file exists, so only the path can make this open fail. A lone high surrogate (0xD800) at
    // the end is not valid UTF-16, and the path's conversion is expected to reject it.
    std::u16string unpaired = file.Utf16Path();
    unpaired.push_back(0xD800);
    EXPECT_EQ(OpenFlvReader(unpaired.c_str()), nullptr);
}

TEST(Reader, DataOffsetIsKeptUntilTheFirstRepositioning) {
    // Includes 0, values that are negative as signed 32-bit, and the largest 32-bit value. Each
    // must be stored unchanged and never used as the place of the first record.
    for (uint32_t dataOffset : {0u, 17u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("data offset " + std::to_string(dataOffset));
        fixture::Header header;
        header.dataOffset = dataOffset;
        Bytes payload = core::AudioPayload(30, 2);
        OpenedReader opened(fixture::FileBytes({{fixture::AUDIO, payload}}, header));
        ASSERT_NE(opened.reader, nullptr);
        EXPECT_EQ(opened.reader->dataOffset, dataOffset);
        // Until the first refill, recordPos holds the header's offset even when that offset lies
        // far past the file's end.
        EXPECT_EQ(opened.reader->recordPos, dataOffset);
        // The first record is found at 9 whatever the header says.
        RefillWindow(opened.reader, FLV_FIRST_RECORD);
        uint32_t type = 0, size = 0;
        ASSERT_EQ(PeekRecord(opened.reader, &type, &size), 1);
        EXPECT_EQ(type, fixture::AUDIO);
        EXPECT_EQ(size, 30u);
    }
}

// ---- Copying payload bytes ----

struct PayloadCase {
    // The payload size of a video record placed first, where 0 means there is none. It moves the
    // audio record to a later place relative to the window.
    const char *name;
    uint32_t before; // a record ahead of it, so it does not start the window
    uint32_t payload;
    // The first payload byte to copy, counted from the start of the payload.
    uint32_t offset;
    uint32_t count;
};

void PrintTo(const PayloadCase &c, std::ostream *out) { *out << c.name; }

// Combines fault reset with the parameter, although these cases arm no fault themselves.
struct PayloadCopies : FaultsOff, ::testing::WithParamInterface<PayloadCase> {};

TEST_P(PayloadCopies, CopyTheAskedBytesWithoutGrowingTheWindowOrMoving) {
    const PayloadCase &c = GetParam();
    std::vector<Tag> tags;
    if (c.before != 0)
        tags.push_back({fixture::VIDEO, core::NonZeroPattern(c.before, 3)});
    tags.push_back({fixture::AUDIO, core::AudioPayload(c.payload, 4)});
    tags.push_back({fixture::VIDEO, core::NonZeroPattern(20, 5)});
    OpenedReader opened(fixture::FileBytes(tags));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    // After skipping the leading record, if there is one, the reader stands at the audio record
    // whose payload is copied.
    RefillWindow(reader, FLV_FIRST_RECORD);
    if (c.before != 0) {
        ASSERT_EQ(SkipRecord(reader), 1);
    }
    // ReadPayload must copy without moving this.
    uint64_t start = reader->recordPos;
    ASSERT_EQ(PeekRecord(reader, nullptr, nullptr), 1);
    // One extra sentinel byte past `count` catches a copy that writes beyond what was asked.
    Bytes destination(c.count + 1, 0xEE);
    ASSERT_EQ(ReadPayload(reader, c.offset, destination.data(), c.count), c.count);
    // The audio payload sits at index 1 when a leading video record was pushed, and at index 0
    // otherwise.
    const Bytes &payload = tags[c.before != 0 ? 1 : 0].payload;
    EXPECT_TRUE(std::equal(payload.begin() + c.offset, payload.begin() + c.offset + c.count, destination.begin()));
    EXPECT_EQ(destination[c.count], 0xEE) << "wrote past the bytes asked for";
    EXPECT_EQ(reader->recordPos, start);
    // Even for the 16 MB payload, the window keeps its 1024 bytes. Bytes beyond it must be copied
    // without growing it.
    EXPECT_EQ(reader->capacity, 1024u);
    // The window's invariant: cursor <= valid <= capacity.
    EXPECT_LE(reader->cursor, reader->valid);
    EXPECT_LE(reader->valid, reader->capacity);
    // The record can still be stepped over, to the one after it.
    ASSERT_EQ(SkipRecord(reader), 1);
    uint32_t type = 0, size = 0;
    ASSERT_EQ(PeekRecord(reader, &type, &size), 1);
    EXPECT_EQ(type, fixture::VIDEO);
    EXPECT_EQ(size, 20u);
}

// the_largest_record_that_fits is 1009 payload bytes plus 15 framing bytes, which is exactly the
// 1024-byte window. the_largest_payload is 16777215, the largest value the record's 24-bit size
// field can hold.
INSTANTIATE_TEST_SUITE_P(Reader, PayloadCopies,
                         ::testing::Values(PayloadCase{"first_bytes", 0, 300, 0, 4},
                                           PayloadCase{"whole_record_in_the_window", 0, 300, 1, 299},
                                           PayloadCase{"nothing", 0, 300, 10, 0},
                                           PayloadCase{"framing_bytes_past_the_window_end", 990, 300, 2, 10},
                                           PayloadCase{"the_largest_record_that_fits", 0, 1009, 0, 1009},
                                           PayloadCase{"larger_than_the_window", 100, 5000, 1, 4999},
                                           PayloadCase{"tail_of_a_large_record", 0, 70000, 65000, 5000},
                                           PayloadCase{"the_largest_payload", 7, 16777215, 1, 16777214}),
                         [](const ::testing::TestParamInfo<PayloadCase> &info) { return info.param.name; });

// A record with no payload still takes its 15 framing bytes. After skipping the script record at
// 9, the next record is at 9 + 15 = 24.
TEST(Reader, EmptyPayloadIsFifteenBytesLong) {
    Bytes after = core::AudioPayload(5, 5);
    OpenedReader opened(fixture::FileBytes({{fixture::SCRIPT, {}}, {fixture::AUDIO, after}}));
    ASSERT_NE(opened.reader, nullptr);
    RefillWindow(opened.reader, FLV_FIRST_RECORD);
    // Set to untouched so the check below shows PeekRecord really wrote 0.
    uint32_t type = 0, size = untouched;
    ASSERT_EQ(PeekRecord(opened.reader, &type, &size), 1);
    EXPECT_EQ(type, fixture::SCRIPT);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(SkipRecord(opened.reader), 1);
    EXPECT_EQ(opened.reader->recordPos, 9u + 15u);
    ASSERT_EQ(PeekRecord(opened.reader, &type, &size), 1);
    EXPECT_EQ(type, fixture::AUDIO);
    uint8_t destination[5];
    ASSERT_EQ(ReadPayload(opened.reader, 0, destination, 5), 5u);
    EXPECT_EQ(Bytes(destination, destination + 5), after);
}

// ---- Records cut short by the end of the file ----

struct CutCase {
    const char *name;
    // Bytes appended after a valid 9-byte header.
    Bytes tail; // what follows the header
    // The expected return of the first PeekRecord.
    int peek;
    uint32_t present;  // payload bytes the file holds
    int peekAfterSkip; // -1: skip is not tried
};

void PrintTo(const CutCase &c, std::ostream *out) { *out << c.name; }

// `record` is 15 framing bytes plus a 100-byte payload, so Prefix(record, 15 + 50) keeps 50
// payload bytes. An empty record that ends the file is not found, but one more byte after it makes
// it a record. A record cut at 10 bytes lacks its framing.
std::vector<CutCase> CutCases() {
    Bytes payload = core::AudioPayload(100, 11);
    Bytes record = fixture::RecordBytes({fixture::AUDIO, payload});
    Bytes empty = fixture::RecordBytes({fixture::AUDIO, {}});
    return {
        {"payload_cut_in_the_middle", Prefix(record, 15 + 50), 1, 50, 0},
        {"payload_missing_its_last_byte", Prefix(record, 15 + 99), 1, 99, 0},
        {"one_payload_byte", Prefix(record, 16), 1, 1, 0},
        {"file_ends_right_after_the_payload", record, 1, 100, 0},
        {"one_byte_after_the_payload", Join({record, {0}}), 1, 100, 0},
        {"empty_payload_at_the_end", empty, 0, 0, -1},
        {"empty_payload_and_one_byte", Join({empty, {0}}), 1, 0, 0},
        {"header_cut", Prefix(record, 10), 0, 0, -1},
    };
}

struct CutRecords : ::testing::TestWithParam<CutCase> {};

TEST_P(CutRecords, HoldWhatTheFileHolds) {
    const CutCase &c = GetParam();
    // The tail goes straight after the header, so the record always starts at 9.
    OpenedReader opened(Join({fixture::HeaderBytes(), c.tail}));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    RefillWindow(reader, FLV_FIRST_RECORD);
    uint32_t type = untouched, size = untouched;
    ASSERT_EQ(PeekRecord(reader, &type, &size), c.peek);
    if (c.peek == 1) {
        EXPECT_EQ(type, fixture::AUDIO);
        // PayloadBytesPresent counts how much of the declared size the file really holds.
        // ReadPayload returns that count rather than the size it was asked for. The 200-byte
        // destination leaves room for the full 100 bytes.
        EXPECT_EQ(PayloadBytesPresent(reader, size), c.present);
        Bytes destination(200, 0xEE);
        EXPECT_EQ(ReadPayload(reader, 0, destination.data(), size), c.present);
        // The payload begins 15 bytes into the record, after its framing.
        EXPECT_TRUE(std::equal(c.tail.begin() + 15, c.tail.begin() + 15 + c.present, destination.begin()));
        EXPECT_EQ(reader->recordPos, 9u);
    }
    if (c.peekAfterSkip >= 0) {
        // Skipping a cut record still succeeds. What comes after it is the end of the file, or a
        // single byte that holds no record.
        EXPECT_EQ(SkipRecord(reader), 1);
        EXPECT_EQ(PeekRecord(reader, nullptr, nullptr), c.peekAfterSkip);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, CutRecords, ::testing::ValuesIn(CutCases()),
                         [](const ::testing::TestParamInfo<CutCase> &info) { return info.param.name; });

// ---- Stepping over records ----

TEST(Reader, SkipRecordStepsOverRecordsLargerThanTheWindowWithoutGrowingIt) {
    // The 5000-byte record is far larger than the 1024-byte window. Stepping over it must move the
    // position without reading it all into the window.
    std::vector<Tag> tags = {{fixture::VIDEO, core::NonZeroPattern(10, 12)},
                             {fixture::VIDEO, core::NonZeroPattern(5000, 13)},
                             {fixture::AUDIO, core::AudioPayload(1000, 14)},
                             {fixture::SCRIPT, core::NonZeroPattern(2, 15)}};
    OpenedReader opened(fixture::FileBytes(tags));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    RefillWindow(reader, FLV_FIRST_RECORD);
    // Each record starts 15 + payload bytes after the one before it, beginning at 9.
    uint64_t position = 9;
    for (const Tag &tag : tags) {
        uint32_t type = 0, size = 0;
        ASSERT_EQ(PeekRecord(reader, &type, &size), 1);
        EXPECT_EQ(type, tag.type);
        EXPECT_EQ(size, tag.payload.size());
        EXPECT_EQ(reader->recordPos, position);
        // A well-formed file never passes a damaged stretch.
        EXPECT_EQ(reader->passedStretch, 0);
        ASSERT_EQ(SkipRecord(reader), 1);
        position += tag.payload.size() + 15;
        EXPECT_EQ(reader->recordPos, position);
        EXPECT_EQ(reader->capacity, 1024u);
    }
    // After the last record, both peek and skip report that there is nothing more.
    EXPECT_EQ(PeekRecord(reader, nullptr, nullptr), 0);
    EXPECT_EQ(SkipRecord(reader), 0);
}

// ---- Where records are after damage ----

uint32_t BigEndian32At(const Bytes &bytes, size_t at) {
    // A big-endian 32-bit value. Four bytes from `at` must lie inside `bytes`.
    return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
}

// A record whose previous-tag-size field is `previous`, as a writer put it.
Bytes RecordAfter(uint8_t type, const Bytes &payload, uint32_t previous) {
    // The closing field of the record before it, which the record's first four bytes carry. The
    // cases choose it to make a trailer fit or not.
    return fixture::RecordBytes({type, payload}, previous);
}

struct StretchCase {
    const char *name;
    Bytes file;
    // Found records, each identified by its first byte: the previous-tag-size field.
    std::vector<uint64_t> records;   // where PeekRecord finds each record, in order
    std::vector<uint64_t> stretches; // where each damaged stretch passed over began, in order
};

void PrintTo(const StretchCase &c, std::ostream *out) { *out << c.name; }

// Two good records with `between` after the first; the second's trailer
// (the closing field) says its size + 11.
StretchCase AroundAGap(const char *name, const Bytes &between) {
    // A complete file with a 40-byte audio record.
    Bytes first = fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(40, 20)}}, fixture::Header(), false);
    Bytes second = fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(30, 21)}});
    // Dropping the second file's 9-byte header leaves only its record, which is joined after the
    // gap.
    second.erase(second.begin(), second.begin() + 9);
    Bytes file = Join({first, between, second});
    // The first record is at 9 and the second begins where the gap ends. The single stretch begins
    // right after the first file's bytes.
    return {name, file, {9, first.size() + between.size()}, {first.size()}};
}

// NonZeroPattern filler in which every 8, 9 or 18 (the audio, video and script type values, which
// the check in the walk test also accepts) is turned into 0x33. The only known type byte left is
// `stray`, placed at `strayAt`, so exactly one misleading candidate appears inside the garbage.
Bytes Garbage(size_t count, uint8_t stray, size_t strayAt) {
    Bytes bytes = core::NonZeroPattern(count, 99);
    for (uint8_t &b : bytes)
        if (b == 8 || b == 9 || b == 18)
            b = 0x33;
    bytes[strayAt] = stray;
    return bytes;
}

std::vector<StretchCase> StretchCases() {
    // A 40-byte MP3 audio payload, the record found after the damage in the hand-built cases.
    Bytes mp3 = core::AudioPayload(40, 30);
    // The zero gaps range from exactly one record's framing (15 bytes) up to gaps far longer than
    // any window.
    std::vector<StretchCase> cases = {
        AroundAGap("zero_gap_of_15", Bytes(15, 0)),
        AroundAGap("zero_gap_of_16", Bytes(16, 0)),
        AroundAGap("zero_gap_of_31", Bytes(31, 0)),
        AroundAGap("zero_gap_of_45", Bytes(45, 0)),
        AroundAGap("zero_gap_longer_than_the_window", Bytes(5000, 0)),
        AroundAGap("zero_gap_of_232063", Bytes(232063, 0)),
        AroundAGap("garbage_with_a_stray_audio_type", Garbage(300, 8, 100)),
        AroundAGap("garbage_with_a_stray_video_type", Garbage(300, 9, 7)),
        AroundAGap("garbage_with_a_stray_script_type", Garbage(300, 18, 250)),
    };
    // An unknown tag type whose trailer fits is a record, as it always was.
    Bytes unknown = Join({fixture::HeaderBytes(),
                          RecordAfter(0x20, core::NonZeroPattern(25, 31), 0),
                          RecordAfter(fixture::AUDIO, mp3, 25 + 11),
                          {0, 0, 0, 40 + 11}});
    // The unknown record spans 15 + 25 = 40 bytes, so the audio record follows at 49. The audio
    // record's first field, 25 + 11, matches the unknown record, so no stretch is reported.
    cases.push_back({"unknown_type_with_a_fitting_trailer", unknown, {9, 9 + 40}, {}});
    // The same record with a trailer that does not fit starts a stretch, and
    // the walk finds the audio record after it.
    Bytes misfit = unknown;
    // The low byte of the closing field after the unknown record, at 9 + 40 + 3. Changing it makes
    // the field no longer equal 25 + 11.
    misfit[9 + 40 + 3] = 0x77;
    cases.push_back({"unknown_type_with_a_wrong_trailer", misfit, {9 + 40}, {9}});
    // After damage a candidate whose trailer is off by four (size + 15) fits.
    Bytes offByFour = Join({fixture::HeaderBytes(), Bytes(20, 0), RecordAfter(fixture::AUDIO, mp3, 0)});
    // Closes the audio record with 40 + 15 instead of 40 + 11.
    offByFour = Join({offByFour, {0, 0, 0, 40 + 15}});
    // The 20 zero bytes put the audio record at 29, and the stretch begins at 9, where the zero
    // bytes start.
    cases.push_back({"candidate_off_by_four", offByFour, {9 + 20}, {9}});
    // ... and so does one that ends exactly at the end of the file, with or
    // without the closing field.
    Bytes atEnd = Join({fixture::HeaderBytes(), Bytes(20, 0), RecordAfter(fixture::AUDIO, mp3, 0)});
    // The audio record's payload runs to the last byte of the file, with no closing field after
    // it.
    cases.push_back({"candidate_ending_the_file", atEnd, {9 + 20}, {9}});
    // Four closing bytes that do not fit the record still let it be found, because it ends exactly
    // at the end of the file.
    cases.push_back({"candidate_ending_the_file_but_its_closing_field", Join({atEnd, {1, 2, 3, 4}}), {9 + 20}, {9}});
    // A single extra byte neither fits as a closing field nor ends the file on the record. So no
    // record is found, but the stretch at 9 is still reported.
    cases.push_back({"candidate_with_one_byte_more", Join({atEnd, {1}}), {}, {9}});
    // A gap at the very end: the walk ends there.
    Bytes first = fixture::FileBytes({{fixture::AUDIO, mp3}});
    // The walk stands at the closing field of the last record: the stretch begins there.
    cases.push_back({"gap_at_the_very_end", Join({first, Bytes(4000, 0)}), {9}, {first.size() - 4}});
    // Each case's `records` also fixes how many records the walk may find.
    return cases;
}

struct DamagedStretches : ::testing::TestWithParam<StretchCase> {};

// The walk reports positions only through recordPos, passedStretch and stretchStart. This checks
// them against the hand-derived lists. A record counts as described by the file when its type byte
// is 8, 9 or 18, or when the 32-bit value right after its payload equals its size plus 11.
TEST_P(DamagedStretches, TheWalkGoesOnAtTheFirstRecordThatFits) {
    const StretchCase &c = GetParam();
    OpenedReader opened(c.file);
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    RefillWindow(reader, FLV_FIRST_RECORD);
    std::vector<uint64_t> records, stretches;
    // passedStretch is read after each successful peek, so it tells whether a damaged stretch lay
    // just before the record found.
    while (PeekRecord(reader, nullptr, nullptr)) {
        if (reader->passedStretch)
            stretches.push_back(reader->stretchStart);
        records.push_back(reader->recordPos);
        ASSERT_EQ(SkipRecord(reader), 1);
    }
    // A stretch that runs to the end of the file has no record after it, so it can only be seen
    // once the loop has ended.
    if (reader->passedStretch)
        stretches.push_back(reader->stretchStart);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(stretches, c.stretches);
    // Each record found is one the file's bytes describe.
    for (uint64_t at : records)
        EXPECT_TRUE(c.file[at + 4] == 8 || c.file[at + 4] == 9 || c.file[at + 4] == 18 ||
                    BigEndian32At(c.file, at + 15 + (BigEndian32At(c.file, at + 4) & 0xFFFFFF)) ==
                        (BigEndian32At(c.file, at + 4) & 0xFFFFFF) + 11);
}

INSTANTIATE_TEST_SUITE_P(Reader, DamagedStretches, ::testing::ValuesIn(StretchCases()),
                         [](const ::testing::TestParamInfo<StretchCase> &info) { return info.param.name; });

// The scan's wide window and playback's narrow one find the same records.
TEST(Reader, AStretchIsPassedTheSameWayInAnyWindow) {
    // 70000 bytes of garbage are longer than both window sizes, and the stray audio type byte sits
    // at 33333.
    StretchCase c = AroundAGap("gap", Garbage(70000, 8, 33333));
    for (uint32_t capacity : {1024u, 32768u}) {
        OpenedReader opened(c.file);
        ASSERT_NE(opened.reader, nullptr);
        // Resized before the first refill, so the walk runs in the larger window from its start.
        ASSERT_EQ(ResizeWindow(opened.reader, capacity), 1);
        RefillWindow(opened.reader, FLV_FIRST_RECORD);
        ASSERT_EQ(SkipRecord(opened.reader), 1);
        ASSERT_EQ(PeekRecord(opened.reader, nullptr, nullptr), 1);
        // records[1] is where the second good record begins. Both windows must find it there.
        EXPECT_EQ(opened.reader->recordPos, c.records[1]) << "window of " << capacity;
    }
}

// ---- Files of any size ----

TEST(Reader, RecordsPast2To31And2To32AreFound) {
    // The marks fall just below 2^31, just above 2^32, and at 5 * 2^30, so record positions need
    // the full 64 bits.
    core::Layout layout;
    layout.Add(fixture::AUDIO, 20, core::AudioPayload(20, 40));
    std::vector<uint64_t> starts = {9};
    for (uint64_t mark : {0x80000000ull - 7, 0x100000000ull + 3, 0x140000000ull}) {
        layout.FillTo(mark);
        // Each record's last payload argument is seeded from its mark, so the four audio records
        // hold different bytes.
        starts.push_back(layout.Add(fixture::AUDIO, 30, core::AudioPayload(30, (uint32_t)mark)));
    }
    // Four bytes past the last record leave room for its closing field. The reader's fileSize must
    // report this 64-bit size exactly.
    auto file = core::WriteLayout(layout, layout.next + 4);
    FlvReader *reader = OpenFlvReader(file->Utf16Path().c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->fileSize, layout.next + 4);
    RefillWindow(reader, FLV_FIRST_RECORD);
    std::vector<uint64_t> audio;
    uint32_t type = 0, size = 0;
    while (PeekRecord(reader, &type, &size)) {
        if (type == fixture::AUDIO) {
            audio.push_back(reader->recordPos);
            uint8_t tagByte = 0;
            // Reading the first payload byte at each far position proves the data comes from that
            // offset and not from a truncated one.
            EXPECT_EQ(ReadPayload(reader, 0, &tagByte, 1), 1u);
            EXPECT_EQ(tagByte, core::mp3TagByte);
        }
        ASSERT_EQ(SkipRecord(reader), 1);
    }
    EXPECT_EQ(audio, starts);
    ReleaseReader(reader);
}

TEST_F(FaultsOff, TheEndOfDataIsReachedWithoutTouchingTheFile) {
    OpenedReader opened(fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(50, 16)}}));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    // Arms a failure for the next file read. If the refill below reads nothing, the fault is still
    // pending afterwards.
    OsFailNthRead(1);
    // Positioned at the end of the data, the window stays empty, so neither peek nor skip has a
    // record to work on.
    RefillWindow(reader, FLV_END_OF_DATA);
    EXPECT_EQ(reader->valid, 0u);
    EXPECT_EQ(PeekRecord(reader, nullptr, nullptr), 0);
    EXPECT_EQ(SkipRecord(reader), 0);
    EXPECT_TRUE(core::ReadFaultPending(1)) << "the end of the data was read";
    // Refilling at the first record must still lead PeekRecord to the record.
    RefillWindow(reader, FLV_FIRST_RECORD);
    EXPECT_EQ(PeekRecord(reader, nullptr, nullptr), 1);
}

TEST(Reader, APositionBeyondTheFileIsTheEnd) {
    OpenedReader opened(fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(50, 17)}}));
    ASSERT_NE(opened.reader, nullptr);
    // Positions just below 2^31, at 2^32 - 1, and above 2^32 all lie past this small file, and
    // each leaves the window empty.
    for (uint64_t position : {0x7FFFFFFFull, 0xFFFFFFFFull, 0x123456789ull}) {
        RefillWindow(opened.reader, position);
        EXPECT_EQ(opened.reader->valid, 0u);
        EXPECT_EQ(PeekRecord(opened.reader, nullptr, nullptr), 0);
    }
}

// ---- Failures of the system ----

TEST_F(FaultsOff, AFailedHeaderReadDoesNotOpen) {
    fixture::TempFile file(fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(50, 18)}}));
    // The fault hits the first open's header read. The second open succeeds, so the fault fires
    // only once.
    OsFailNthRead(1);
    EXPECT_EQ(OpenFlvReader(file.Utf16Path().c_str()), nullptr);
    FlvReader *reader = OpenFlvReader(file.Utf16Path().c_str());
    ASSERT_NE(reader, nullptr);
    ReleaseReader(reader);
}

// Allocations 1 to 3 are the path conversion, the reader record and its window. A failure in any
// of them must make the open return null.
TEST_F(FaultsOff, AFailedAllocationDoesNotOpen) {
    fixture::TempFile file(fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(50, 19)}}));
    // The path's conversion, the reader record and its window.
    for (uint32_t n = 1; n <= 3; n++) {
        OsFailNthAllocation(n);
        EXPECT_EQ(OpenFlvReader(file.Utf16Path().c_str()), nullptr) << "allocation " << n;
    }
    // TearDown also disarms faults, but this one is cleared here before the file is removed.
    OsFailNthAllocation(0);
}

// The 1000-byte payload plus its 15-byte framing fills the window from 9 to 1024. This puts the
// second record's framing past the end of the window.
TEST_F(FaultsOff, AReadErrorInARefillReadsAsTheEndAndPasses) {
    // A 1000-byte audio payload and a 50-byte video payload. The second record is the one whose
    // refill is made to fail below.
    Bytes first = core::AudioPayload(1000, 20), second = core::NonZeroPattern(50, 23);
    OpenedReader opened(fixture::FileBytes({{fixture::AUDIO, first}, {fixture::VIDEO, second}}));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    OsFailNthRead(1);
    RefillWindow(reader, FLV_FIRST_RECORD);
    // A failed read leaves the window empty, as if the file had ended, but the position does not
    // move.
    EXPECT_EQ(reader->valid, 0u);
    EXPECT_EQ(reader->recordPos, 9u);
    // The next look refills at the same record, and the file is there again.
    ASSERT_EQ(PeekRecord(reader, nullptr, nullptr), 1);
    // The whole first payload must come back intact after the earlier failure.
    Bytes destination(1000);
    ASSERT_EQ(ReadPayload(reader, 0, destination.data(), 1000), 1000u);
    EXPECT_EQ(destination, first);
    ASSERT_EQ(SkipRecord(reader), 1);
    // The second record's header lies beyond the window: the peek refills.
    OsFailNthRead(1);
    // Set to untouched so the check below shows that a failed peek writes size 0.
    uint32_t size = untouched;
    EXPECT_EQ(PeekRecord(reader, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    // The failed peek leaves the reader at the second record, 9 + 1015, so the next peek can try
    // again from there.
    EXPECT_EQ(reader->recordPos, 9u + 1015u);
    EXPECT_EQ(PeekRecord(reader, nullptr, &size), 1);
    EXPECT_EQ(size, 50u);
}

// The 5000-byte payload exceeds the window, so the copy has to read from the file, and that read
// is made to fail.
TEST_F(FaultsOff, AReadErrorWhileCopyingGivesFewerBytes) {
    Bytes payload = core::AudioPayload(5000, 24);
    OpenedReader opened(fixture::FileBytes({{fixture::AUDIO, payload}}));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    RefillWindow(reader, FLV_FIRST_RECORD);
    ASSERT_EQ(PeekRecord(reader, nullptr, nullptr), 1);
    Bytes destination(5000);
    OsFailNthRead(1);
    // A failed copy returns fewer bytes than asked. ReadPayload takes its offset every time, so
    // the retry below starts again from 0.
    EXPECT_LT(ReadPayload(reader, 0, destination.data(), 5000), 5000u);
    EXPECT_EQ(ReadPayload(reader, 0, destination.data(), 5000), 5000u);
    EXPECT_EQ(destination, payload);
}

// The window is refilled first, so there are valid bytes whose count must survive both the failed
// resize and the successful one.
TEST_F(FaultsOff, ResizeWindowThatFailsKeepsTheOldWindow) {
    OpenedReader opened(fixture::FileBytes({{fixture::AUDIO, core::AudioPayload(50, 22)}}));
    ASSERT_NE(opened.reader, nullptr);
    FlvReader *reader = opened.reader;
    RefillWindow(reader, FLV_FIRST_RECORD);
    uint32_t valid = reader->valid;
    OsFailNthAllocation(1);
    // The failed allocation is the new window's. The old window keeps its capacity and its valid
    // bytes.
    EXPECT_EQ(ResizeWindow(reader, 32768), 0);
    EXPECT_EQ(reader->capacity, 1024u);
    EXPECT_EQ(reader->valid, valid);
    EXPECT_EQ(ResizeWindow(reader, 32768), 1);
    EXPECT_EQ(reader->capacity, 32768u);
    // A successful resize moves neither the position nor the count of valid bytes.
    EXPECT_EQ(reader->recordPos, 9u);
    EXPECT_EQ(reader->valid, valid);
}

} // namespace
