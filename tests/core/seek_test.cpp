// Seeking in the audio byte stream, with and without the position index.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "flv/records.h"
#include "flv/scan.h"
#include "plugin/stream.h"
#include "platform/platform.h"
#include "tests/core/core_support.h"
#include "tests/support/recording_host.h"

namespace {

using core::Bytes;
using fixture::Tag;

using core::sentinel;

// Audio of varied sizes all along a file of some 400 KiB, so that its index
// has slots, with video, script, one-byte and empty audio records between,
// some larger than the window.
std::vector<Tag> IndexedTags() {
    std::vector<Tag> tags;
    for (uint32_t i = 0; i < 400; i++) {
        uint32_t size = 20 + (i * 37) % 300;
        if (i % 11 == 5)
            size = 1500 + i;
        uint8_t type = i % 4 == 1 ? fixture::VIDEO : i % 9 == 7 ? fixture::SCRIPT : fixture::AUDIO;
        if (type == fixture::VIDEO)
            size = 2000 + (i * 53) % 3000;
        if (i % 97 == 50)
            size = 40000 + i;
        if (i % 13 == 3)
            size = i % 2;
        tags.push_back({type, core::AudioPayload(size, 100 + i)});
    }
    return tags;
}

struct SeekTest : core::StreamProcTest {
    // Reads the rest of the stream in pieces and checks every byte.
    void ExpectRestFrom(FlvStream *stream, core::StreamModel &model, uint32_t chunk = 500) {
        for (int reads = 0; model.position < model.audio.size() && reads < 100000; reads++)
            if (Read(stream, model, chunk) == 0 || HasFailure())
                return;
        EXPECT_EQ(model.position, model.audio.size());
    }

    bool IsZeroFill(FlvStream *stream, uint32_t length) {
        Bytes buffer(length, sentinel);
        if (FlvFileRead(buffer.data(), length, stream) != length)
            return false;
        return std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
    }
};

// ---- Where seeks land ----

// Every stream seeks from its own index: the newest, and one created before
// another stream over another file.
enum Who { NEWEST, OLDER_STREAM };

using Slots = std::vector<IndexSlot>;

struct SeekCase {
    const char *name;
    // The offset, given the stream's length and its index.
    uint64_t (*offset)(uint64_t length, const Slots &index, const std::vector<core::Boundary> &boundaries);
};

void PrintTo(const SeekCase &c, std::ostream *out) { *out << c.name; }

// The count before the first audio record, past the middle, that holds bytes.
uint64_t RecordStart(uint64_t, const Slots &, const std::vector<core::Boundary> &b) {
    for (size_t i = b.size() / 2; i + 1 < b.size(); i++)
        if (b[i + 1].count > b[i].count + 5)
            return b[i].count;
    return 0;
}

std::vector<SeekCase> SeekCases() {
    return {
        {"zero", [](uint64_t, const Slots &, const std::vector<core::Boundary> &) -> uint64_t { return 0; }},
        {"one", [](uint64_t, const Slots &, const std::vector<core::Boundary> &) -> uint64_t { return 1; }},
        {"last_byte", [](uint64_t l, const Slots &, const std::vector<core::Boundary> &) { return l - 1; }},
        {"record_start", RecordStart},
        {"inside_a_record",
         [](uint64_t l, const Slots &i, const std::vector<core::Boundary> &b) { return RecordStart(l, i, b) + 3; }},
        {"below_slot_0",
         [](uint64_t, const Slots &i, const std::vector<core::Boundary> &) -> uint64_t { return i[0].count - 1; }},
        {"at_slot_0",
         [](uint64_t, const Slots &i, const std::vector<core::Boundary> &) -> uint64_t { return i[0].count; }},
        {"at_a_middle_slot",
         [](uint64_t, const Slots &i, const std::vector<core::Boundary> &) -> uint64_t {
             return i[i.size() / 2].count;
         }},
        {"just_below_a_middle_slot",
         [](uint64_t, const Slots &i, const std::vector<core::Boundary> &) -> uint64_t {
             return i[i.size() / 2].count - 1;
         }},
        {"at_the_last_slot",
         [](uint64_t, const Slots &i, const std::vector<core::Boundary> &) -> uint64_t { return i.back().count; }},
        {"above_the_last_slot",
         [](uint64_t l, const Slots &i, const std::vector<core::Boundary> &) -> uint64_t {
             return (i.back().count + l) / 2;
         }},
        {"length", [](uint64_t l, const Slots &, const std::vector<core::Boundary> &) { return l; }},
        {"length_plus_one", [](uint64_t l, const Slots &, const std::vector<core::Boundary> &) { return l + 1; }},
        {"high_half_set",
         [](uint64_t, const Slots &, const std::vector<core::Boundary> &) -> uint64_t { return 1ull << 32; }},
        {"high_half_set_low_half_small",
         [](uint64_t, const Slots &, const std::vector<core::Boundary> &) -> uint64_t { return (1ull << 32) + 5; }},
        {"largest", [](uint64_t, const Slots &, const std::vector<core::Boundary> &) -> uint64_t { return ~0ull; }},
    };
}

struct Seeks : SeekTest, ::testing::WithParamInterface<std::tuple<SeekCase, Who>> {};

TEST_P(Seeks, LandOnTheOffsetOrChangeNothing) {
    const SeekCase &c = std::get<0>(GetParam());
    Who who = std::get<1>(GetParam());
    std::vector<Tag> tags = IndexedTags();
    Bytes bytes = fixture::FileBytes(tags);
    fixture::TempFile file(bytes), other(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    Slots index = core::SlotsOf(stream);
    FlvStream *newer = nullptr;
    if (who == OLDER_STREAM) {
        newer = core::OpenStream(other);
        ASSERT_NE(newer, nullptr);
    }
    core::StreamModel model{fixture::AudioStream(tags)};
    ASSERT_GE(index.size(), 4u) << "the file should give the index slots";
    ASSERT_GT(index[0].count, 0u) << "the file should put bytes before slot 0";
    uint64_t offset = c.offset(model.audio.size(), index, core::BoundariesOfFile(bytes));
    // Stand somewhere in the middle of a record first.
    Read(stream, model, 1234);
    // Every offset below the length is taken, none other.
    bool accepted = offset < model.audio.size();
    ASSERT_EQ(FlvFileSeek(offset, stream), accepted ? 1 : 0) << "offset " << offset;
    if (accepted)
        model.position = offset;
    ExpectRestFrom(stream, model, 333);
    EXPECT_TRUE(IsZeroFill(stream, 10));
    FlvFileClose(stream);
    if (newer != nullptr)
        FlvFileClose(newer);
}

INSTANTIATE_TEST_SUITE_P(Seek, Seeks,
                         ::testing::Combine(::testing::ValuesIn(SeekCases()), ::testing::Values(NEWEST, OLDER_STREAM)),
                         [](const ::testing::TestParamInfo<std::tuple<SeekCase, Who>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == NEWEST ? "_newest" : "_older_stream");
                         });

// An offset that is the first audio byte of a record: the reader stops at
// the record, nothing is loaded or allocated, and the next read begins there.
TEST_F(SeekTest, AnOffsetAtARecordStartLoadsNothingDuringTheSeek) {
    std::vector<Tag> tags = IndexedTags();
    Bytes bytes = fixture::FileBytes(tags);
    fixture::TempFile file(bytes);
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    std::vector<core::Boundary> boundaries = core::BoundariesOfFile(bytes);
    core::StreamModel model{fixture::AudioStream(tags)};
    Read(stream, model, 700);
    uint64_t offset = RecordStart(0, core::SlotsOf(stream), boundaries);
    uint64_t recordStart = 0;
    for (const core::Boundary &b : boundaries)
        if (b.count == offset)
            recordStart = b.end; // the last boundary with that count: the audio record follows
    OsFailNthAllocation(1);
    ASSERT_EQ(FlvFileSeek(offset, stream), 1);
    EXPECT_TRUE(core::AllocationFaultPending(1)) << "the seek allocated";
    EXPECT_EQ(stream->held, 0u);
    uint32_t type = 0;
    ASSERT_EQ(PeekRecord(stream->reader, &type, nullptr), 1);
    EXPECT_EQ(type, fixture::AUDIO);
    EXPECT_GE(stream->reader->recordPos, recordStart);
    model.position = offset;
    Read(stream, model, 1);
    EXPECT_GT(stream->reader->recordPos, recordStart);
    FlvFileClose(stream);
}

TEST_F(SeekTest, AnOffsetInsideARecordDiscardsTheBytesBeforeIt) {
    std::vector<Tag> tags = {{fixture::AUDIO, core::AudioPayload(50, 1)},
                             {fixture::VIDEO, core::NonZeroPattern(70, 2)},
                             {fixture::AUDIO, core::AudioPayload(200, 3)}};
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    for (uint64_t offset : {49u + 120u, 48u, 50u, 1u, 49u + 198u}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        ASSERT_EQ(FlvFileSeek(offset, stream), 1);
        // The record holding the offset is loaded, its bytes before it passed.
        EXPECT_EQ(stream->reader->recordPos, offset < 49 ? 9u + 65u : 9u + 65u + 85u + 215u);
        EXPECT_EQ(stream->consumed, offset < 49 ? offset : offset - 49);
        model.position = offset;
        Read(stream, model, 2);
    }
    FlvFileClose(stream);
}

TEST_F(SeekTest, AStreamWithoutAudioRefusesEverySeek) {
    fixture::TempFile file(fixture::FileBytes({{fixture::VIDEO, core::NonZeroPattern(50, 4)}}));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FlvFileSeek(0, stream), 0);
    EXPECT_EQ(FlvFileSeek(1, stream), 0);
    FlvFileClose(stream);
    EXPECT_EQ(FlvFileSeek(0, stream), 0);
}

TEST_F(SeekTest, SeekingBackAfterTheEnd) {
    std::vector<Tag> tags = IndexedTags();
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    ExpectRestFrom(stream, model, 4096);
    EXPECT_TRUE(IsZeroFill(stream, 100));
    for (uint64_t offset : {model.audio.size() - 1, (uint64_t)0, model.audio.size() / 3}) {
        ASSERT_EQ(FlvFileSeek(offset, stream), 1);
        model.position = offset;
        ExpectRestFrom(stream, model, 1000);
    }
    FlvFileClose(stream);
}

// ---- The index as the seek uses it ----

// The walk starts at the last slot of the stream's own index whose count
// does not exceed the offset, for every stream.
TEST_F(SeekTest, StartingPointIsTheLastSlotNotBeyondTheOffset) {
    std::vector<Tag> tags = IndexedTags();
    fixture::TempFile a(fixture::FileBytes(tags)), b(fixture::FileBytes(tags));
    FlvStream *older = core::OpenStream(a);
    FlvStream *newest = core::OpenStream(b);
    ASSERT_TRUE(older != nullptr && newest != nullptr);
    for (FlvStream *stream : {older, newest}) {
        Slots index = core::SlotsOf(stream);
        ASSERT_FALSE(index.empty());
        for (uint32_t offset = 0; offset < stream->audioLength + 50; offset += 7) {
            IndexSlot expected = FirstRecordSlot();
            for (const IndexSlot &slot : index)
                if (slot.count <= offset)
                    expected = slot;
            IndexSlot start = IndexStartingPoint(stream->index, offset);
            ASSERT_TRUE(start.position == expected.position && start.count == expected.count) << "offset " << offset;
        }
    }
    FlvFileClose(older);
    FlvFileClose(newest);
}

// Seeks walk from the slot: with everything before a slot's position
// destroyed after the scan, seeks past it still land exactly, on the newest
// stream and on one created before it.
TEST_F(SeekTest, EveryStreamWalksFromItsIndexedBoundary) {
    std::vector<Tag> tags = IndexedTags();
    Bytes bytes = fixture::FileBytes(tags);
    fixture::TempFile file(bytes), other(bytes);
    FlvStream *older = core::OpenStream(file);
    ASSERT_NE(older, nullptr);
    FlvStream *newest = core::OpenStream(other);
    ASSERT_NE(newest, nullptr);
    for (FlvStream *stream : {older, newest}) {
        Slots index = core::SlotsOf(stream);
        ASSERT_GE(index.size(), 3u);
        IndexSlot slot = index[index.size() / 2];
        {
            std::fstream out(stream == older ? file.path : other.path, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(9);
            Bytes garbage(slot.position - 9, 0x08);
            out.write((const char *)garbage.data(), (std::streamsize)garbage.size());
        }
        core::StreamModel model{fixture::AudioStream(tags)};
        for (uint64_t offset : {(uint64_t)slot.count, (uint64_t)slot.count + 17, model.audio.size() - 2}) {
            ASSERT_EQ(FlvFileSeek(offset, stream), 1);
            model.position = offset;
            Read(stream, model, 200);
        }
    }
    FlvFileClose(older);
    FlvFileClose(newest);
}

// The record at a slot's position is itself audio: an offset inside it is
// found in it.
TEST_F(SeekTest, TheRecordAtTheStartingSlotCanHoldTheOffset) {
    std::vector<Tag> tags;
    for (uint32_t i = 0; i < 2000; i++)
        tags.push_back({fixture::AUDIO, core::AudioPayload(101, i)});
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    Slots index = core::SlotsOf(stream);
    ASSERT_GE(index.size(), 4u);
    core::StreamModel model{fixture::AudioStream(tags)};
    for (size_t s : {(size_t)0, index.size() / 3, index.size() - 1}) {
        for (uint32_t into : {0u, 1u, 57u, 99u}) {
            uint64_t offset = index[s].count + into;
            ASSERT_EQ(IndexStartingPoint(stream->index, offset).position, index[s].position);
            ASSERT_EQ(FlvFileSeek(offset, stream), 1);
            model.position = offset;
            Read(stream, model, 150);
        }
    }
    FlvFileClose(stream);
}

// Streams over different files seek in turn, each from its own index: every
// seek reads at most 64 KiB beyond the start of the record holding its
// target, whatever the other stream did before it.
TEST_F(SeekTest, StreamsThatSeekInTurnEachReadLittle) {
    const uint64_t bound = 64 * 1024;
    const uint64_t fileSize = 3100000;
    // Audio alone, records of 415 bytes; audio between video records of 4 to
    // 30 KB, records of 395 bytes.
    core::Layout layouts[2];
    Bytes audio[2];
    const uint32_t payloads[2] = {400, 380};
    auto addAudio = [&](int which, uint32_t seed) {
        Bytes payload = core::AudioPayload(payloads[which], seed);
        layouts[which].Add(fixture::AUDIO, payloads[which], payload);
        audio[which].insert(audio[which].end(), payload.begin() + 1, payload.end());
    };
    for (uint32_t i = 0; layouts[0].next < fileSize - 1000; i++)
        addAudio(0, i);
    for (uint32_t i = 0; layouts[1].next < fileSize - 40000; i++) {
        addAudio(1, i);
        layouts[1].Add(fixture::VIDEO, 4000 + (i * 7919) % 26000);
    }
    std::unique_ptr<fixture::TempFile> files[2];
    FlvStream *streams[2];
    for (int which = 0; which < 2; which++) {
        layouts[which].FillTo(fileSize - 4);
        files[which] = core::WriteLayout(layouts[which], fileSize);
        streams[which] = core::OpenStream(*files[which]);
        ASSERT_NE(streams[which], nullptr);
        ASSERT_EQ(streams[which]->audioLength, audio[which].size());
    }
    std::mt19937_64 random(20261213);
    OsCountReads(1);
    for (int seek = 0; seek < 200; seek++) {
        int which = seek % 2;
        FlvStream *stream = streams[which];
        uint64_t offset = std::uniform_int_distribution<uint64_t>(0, stream->audioLength - 1)(random);
        uint64_t bytesBefore, callsBefore, bytesAfter, callsAfter;
        OsReadStatistics(&bytesBefore, &callsBefore);
        ASSERT_EQ(FlvFileSeek(offset, stream), 1) << "seek " << seek;
        OsReadStatistics(&bytesAfter, &callsAfter);
        EXPECT_LE(bytesAfter - bytesBefore, bound + FLV_RECORD_OVERHEAD + payloads[which])
            << (which == 0 ? "audio-only" : "audio and video") << " file, seek " << seek << " to " << offset;
        uint8_t byte = 0;
        ASSERT_EQ(FlvFileRead(&byte, 1, stream), 1u);
        ASSERT_EQ(byte, audio[which][offset]) << "seek " << seek << " to " << offset;
    }
    OsCountReads(0);
    FlvFileClose(streams[0]);
    FlvFileClose(streams[1]);
}

// ---- Seeks that cannot reach their target ----

// Whatever keeps a seek from reaching the offset, no later read delivers a
// byte from another place: the seek reports failure and reads find the end
// until the next seek.
struct FailedSeek : SeekTest {
    void ExpectFailedSeekThenRecovery(FlvStream *stream, core::StreamModel &model, uint64_t offset) {
        EXPECT_EQ(FlvFileSeek(offset, stream), 0);
        OsFailNthAllocation(0);
        OsFailNthRead(0);
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(IsZeroFill(stream, 64));
        ASSERT_EQ(FlvFileSeek(offset, stream), 1);
        model.position = offset;
        ExpectRestFrom(stream, model);
    }
};

// The offset lies in a record larger than any loaded before it.
struct LargerRecordAhead {
    std::vector<Tag> tags = {{fixture::AUDIO, core::AudioPayload(100, 5)},
                             {fixture::AUDIO, core::AudioPayload(40000, 6)}};
    fixture::TempFile file{fixture::FileBytes(tags)};
};

TEST_F(FailedSeek, WhenThePayloadBufferCannotGrowForTheRecord) {
    LargerRecordAhead records;
    FlvStream *stream = core::OpenStream(records.file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(records.tags)};
    Read(stream, model, 10);
    OsFailNthAllocation(1);
    ExpectFailedSeekThenRecovery(stream, model, 99 + 10);
    FlvFileClose(stream);
}

TEST_F(FailedSeek, WhenTheRecordHoldingTheOffsetCannotBeRead) {
    LargerRecordAhead records;
    FlvStream *stream = core::OpenStream(records.file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(records.tags)};
    Read(stream, model, 10);
    // 1: the refill at the first record; 2: the record's bytes past the window.
    OsFailNthRead(2);
    ExpectFailedSeekThenRecovery(stream, model, 99 + 2000);
    FlvFileClose(stream);
}

TEST_F(FailedSeek, WhenAReadFailsDuringTheWalk) {
    std::vector<Tag> tags;
    // Records of 127 bytes: the 259th header straddles the end of the window.
    for (uint32_t i = 0; i < 300; i++)
        tags.push_back({i % 3 ? fixture::AUDIO : fixture::VIDEO, core::AudioPayload(112, i)});
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    std::vector<IndexSlot> index = core::SlotsOf(stream);
    ASSERT_FALSE(index.empty());
    core::StreamModel model{fixture::AudioStream(tags)};
    Read(stream, model, 5);
    // Below the first slot the walk starts at the first record. 1: the refill
    // there; 2: the look at the 259th record.
    OsFailNthRead(2);
    ExpectFailedSeekThenRecovery(stream, model, index[0].count - 5);
    FlvFileClose(stream);
}

} // namespace
