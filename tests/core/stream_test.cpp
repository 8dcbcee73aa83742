// The audio byte stream: read, length and close, and what a read does when
// the payload buffer cannot grow or a read fails.
#include <gtest/gtest.h>

#include <string.h>

#include "flv/scan.h"
#include "plugin/stream.h"
#include "platform/platform.h"
#include "tests/core/core_support.h"
#include "tests/support/recording_host.h"

namespace {

using core::Bytes;
using fixture::Tag;

using core::sentinel;

struct StreamTest : core::StreamProcTest {
    // The buffer starts full of sentinel bytes, so a byte the read leaves unwritten cannot pass
    // for zero fill; an answer shorter than `length` fails at once, before any byte is checked.
    bool IsZeroFill(FlvStream *stream, uint32_t length) {
        Bytes buffer(length, sentinel);
        if (FlvFileRead(buffer.data(), length, stream) != length)
            return false;
        return std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
    }
};

// Audio records lie between script and video records that the stream must skip, with two edge
// cases: an audio record of one byte and one with no payload. The audio payloads total 1674 bytes,
// so no chunk size used below is smaller than a record only by chance, and 5000 exceeds the whole
// stream.
std::vector<Tag> MixedTags() {
    auto payload = [](uint32_t size, uint32_t seed) { return core::AudioPayload(size, seed); };
    return {{fixture::SCRIPT, payload(30, 1)},
            {fixture::AUDIO, payload(100, 2)},
            {fixture::VIDEO, payload(400, 3)},
            {fixture::AUDIO, payload(1, 4)},
            {fixture::AUDIO, {}},
            {fixture::AUDIO, payload(7, 5)},
            {fixture::VIDEO, payload(2500, 6)},
            {fixture::AUDIO, payload(1500, 7)},
            {fixture::SCRIPT, payload(3, 8)},
            {fixture::AUDIO, payload(2, 9)},
            {fixture::AUDIO, payload(64, 10)}};
}

// ---- Reading ----

struct ChunkedReads : StreamTest, ::testing::WithParamInterface<uint32_t> {};

// Reads in chunks of the parameter's size while the model checks each answer and advances its
// position; the 10000-read cap stops a loop that never advances, and a zero answer or a failed
// check ends it early.
TEST_P(ChunkedReads, DeliverTheAudioRecordsBackToBackThenZeroFill) {
    std::vector<Tag> tags = MixedTags();
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    uint32_t chunk = GetParam();
    for (int reads = 0; model.position < model.audio.size() && reads < 10000; reads++)
        if (Read(stream, model, chunk) == 0 || HasFailure())
            break;
    EXPECT_EQ(model.position, model.audio.size());
    // The end: zero fill of the full length, every time, until a seek.
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(IsZeroFill(stream, chunk));
    // Every record in MixedTags is smaller than the 32 KiB window, so none is made in the payload
    // buffer.
    EXPECT_EQ(stream->payloadSize, 0u)
        << "payload bytes the window holds are delivered from it, and video never loaded";
    // A seek that is accepted answers 1 and ends the zero fill; one read of the whole length then
    // checks delivery from the start again.
    ASSERT_EQ(FlvFileSeek(0, stream), 1);
    model.position = 0;
    Read(stream, model, (uint32_t)model.audio.size());
    FlvFileClose(stream);
}

// Sizes range from one byte, which crosses every record boundary singly, to 5000, which is more
// than the whole stream in a single read.
INSTANTIATE_TEST_SUITE_P(Stream, ChunkedReads, ::testing::Values(1, 2, 7, 99, 100, 105, 1000, 1604, 1677, 5000));

TEST_F(StreamTest, AReadOfExactlyTheRestOfARecordLeavesItLoaded) {
    Bytes a = core::AudioPayload(11, 11), b = core::AudioPayload(6, 12);
    fixture::TempFile file(fixture::FileBytes({{fixture::AUDIO, a}, {fixture::VIDEO, b}, {fixture::AUDIO, b}}));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[16];
    // The first audio payload has 11 bytes and the stream gives all but its first byte, so 10
    // bytes is exactly the rest of the record.
    ASSERT_EQ(FlvFileRead(buffer, 10, stream), 10u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(a.begin() + 1, a.end()));
    EXPECT_EQ(stream->held, 10u);
    EXPECT_EQ(stream->consumed, 10u);
    // recordPos is 9 after opening, the FLV file header. It then moves past one record only: its
    // 11-byte tag header, its 11-byte payload and its 4-byte trailing size, which makes 9 + 26.
    EXPECT_EQ(stream->reader->recordPos, 9u + 26u) << "the next record was loaded early";
    // The video record between the two audio records adds nothing, so these 5 bytes are b without
    // its first byte.
    ASSERT_EQ(FlvFileRead(buffer, 5, stream), 5u);
    EXPECT_EQ(Bytes(buffer, buffer + 5), Bytes(b.begin() + 1, b.end()));
    FlvFileClose(stream);
}

TEST_F(StreamTest, AReadOfZeroBytesWritesAndLoadsNothing) {
    std::vector<Tag> tags = MixedTags();
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[4] = {sentinel, sentinel, sentinel, sentinel};
    EXPECT_EQ(FlvFileRead(buffer, 0, stream), 0u);
    EXPECT_EQ(buffer[0], sentinel);
    EXPECT_EQ(stream->held, 0u);
    EXPECT_EQ(stream->payloadSize, 0u);
    // Still at the first record after the FLV header: nothing was loaded.
    EXPECT_EQ(stream->reader->recordPos, 9u);
    // A zero length is answered before the buffer is touched, so even a null buffer is accepted.
    EXPECT_EQ(FlvFileRead(nullptr, 0, stream), 0u);

    core::StreamModel model{fixture::AudioStream(tags)};
    Read(stream, model, 50);
    // A snapshot mid-stream, to show that a zero-length read moves none of these positions.
    uint32_t held = stream->held, consumed = stream->consumed, position = stream->reader->recordPos;
    EXPECT_EQ(FlvFileRead(buffer, 0, stream), 0u);
    EXPECT_EQ(stream->held, held);
    EXPECT_EQ(stream->consumed, consumed);
    EXPECT_EQ(stream->reader->recordPos, position);
    Read(stream, model, 20); // continues where it was

    // Zero-length reads are also answered at the end of the stream and after close, and never
    // write to the buffer.
    core::ReadToEnd(stream, 512);
    EXPECT_EQ(FlvFileRead(buffer, 0, stream), 0u);
    FlvFileClose(stream);
    EXPECT_EQ(FlvFileRead(buffer, 0, stream), 0u);
    EXPECT_EQ(buffer[0], sentinel);
}

TEST_F(StreamTest, AFileWithoutAudioAnswersEveryReadWithZeroFill) {
    fixture::TempFile file(fixture::FileBytes(
        {{fixture::VIDEO, core::NonZeroPattern(300, 13)}, {fixture::SCRIPT, core::NonZeroPattern(9, 14)}}));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    // With no audio record the length is 0, and every read is zero fill of the full length
    // requested.
    EXPECT_EQ(FlvFileLength(stream), 0u);
    for (uint32_t length : {1u, 16u, 4096u})
        EXPECT_TRUE(IsZeroFill(stream, length)) << length;
    // Even offset 0 is refused when the stream has no audio.
    EXPECT_EQ(FlvFileSeek(0, stream), 0);
    FlvFileClose(stream);
}

TEST_F(StreamTest, APartialAnswerLeavesTheRestOfTheBufferAsItWas) {
    std::vector<Tag> tags = {{fixture::AUDIO, core::AudioPayload(40, 15)},
                             {fixture::AUDIO, core::AudioPayload(30, 16)}};
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    Read(stream, model, 10);
    // The two payloads give 39 + 29 = 68 bytes; 10 were read already, so asking for 500 gets the
    // remaining 58.
    EXPECT_EQ(Read(stream, model, 500), 68u - 10u);
    EXPECT_TRUE(IsZeroFill(stream, 500));
    FlvFileClose(stream);
}

// The buffer starts with 128 bytes but a capacity of 0. Payload bytes the
// window holds whole are delivered from the window and need no buffer; the
// first contribution made here (a record larger than the window, a made
// header) resizes it to exactly its bytes; video is never loaded, however
// large.
struct FirstLoadCase {
    // Used as the test's parameter name through the generator at the end of the instantiation.
    const char *name;
    std::vector<Tag> tags;
    // The payload buffer's size expected after the first one-byte read.
    uint32_t payloadSize;
};

// Lets gtest print a case by its name and not as raw bytes.
void PrintTo(const FirstLoadCase &c, std::ostream *out) { *out << c.name; }

struct FirstRead : StreamTest, ::testing::WithParamInterface<FirstLoadCase> {};

TEST_P(FirstRead, SizesThePayloadBufferOnlyForWhatIsMadeInIt) {
    const FirstLoadCase &c = GetParam();
    fixture::TempFile file(fixture::FileBytes(c.tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->payloadSize, 0u);
    core::StreamModel model{fixture::AudioStream(c.tags)};
    // A single byte is enough to make the stream load the first record.
    Read(stream, model, 1);
    EXPECT_EQ(stream->payloadSize, c.payloadSize);
    FlvFileClose(stream);
}

// A 20-byte record is delivered from the window (0). A 40000-byte record exceeds the 32 KiB
// window, so the buffer is sized to its 39999 delivered bytes; an empty record before it changes
// nothing. After 30000 bytes of video, a 4000-byte record runs past the window and takes 3999.
// After 90000 bytes of video, a 40-byte record still needs no buffer.
INSTANTIATE_TEST_SUITE_P(
    Stream, FirstRead,
    ::testing::Values(
        FirstLoadCase{"audio_of_20", {{fixture::AUDIO, core::AudioPayload(20, 17)}}, 0},
        FirstLoadCase{"audio_larger_than_the_window", {{fixture::AUDIO, core::AudioPayload(40000, 18)}}, 39999},
        FirstLoadCase{
            "empty_audio_first", {{fixture::AUDIO, {}}, {fixture::AUDIO, core::AudioPayload(40000, 19)}}, 39999},
        FirstLoadCase{
            "video_then_audio_past_the_window",
            {{fixture::VIDEO, core::NonZeroPattern(30000, 20)}, {fixture::AUDIO, core::AudioPayload(4000, 21)}},
            3999},
        FirstLoadCase{"video_larger_than_audio",
                      {{fixture::VIDEO, core::NonZeroPattern(90000, 22)}, {fixture::AUDIO, core::AudioPayload(40, 23)}},
                      0}),
    [](const ::testing::TestParamInfo<FirstLoadCase> &info) { return info.param.name; });

// A recording cut off by a crash: the last record adds what the file holds
// of it, the length says so, and no zero fill stands in for the rest.
TEST_F(StreamTest, ARecordCutByTheEndAddsWhatTheFileHolds) {
    Bytes a = core::AudioPayload(50, 24), b = core::AudioPayload(300, 25);
    Bytes bytes = fixture::FileBytes({{fixture::AUDIO, a}, {fixture::AUDIO, b}});
    // The 100 bytes cut are b's 4-byte trailing size and 96 bytes of its payload, so 204 of b's
    // 300 bytes remain and 203 of them are delivered.
    bytes.resize(bytes.size() - 100);
    fixture::TempFile file(bytes);
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FlvFileLength(stream), 49u + 203u);
    Bytes buffer(400, sentinel);
    ASSERT_EQ(FlvFileRead(buffer.data(), 400, stream), 49u + 203u);
    EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), buffer.begin()));
    EXPECT_TRUE(std::equal(b.begin() + 1, b.begin() + 204, buffer.begin() + 49));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(IsZeroFill(stream, 10));
    // Offset 251 is the last byte the file holds: it is b[203], so a read of 10 answers 1.
    ASSERT_EQ(FlvFileSeek(49 + 202, stream), 1);
    ASSERT_EQ(FlvFileRead(buffer.data(), 10, stream), 1u);
    EXPECT_EQ(buffer[0], b[203]);
    FlvFileClose(stream);
}

// ---- Length and close ----

TEST_F(StreamTest, LengthIsTheWholeAudioLength) {
    std::vector<Tag> tags = MixedTags();
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FlvFileLength(stream), fixture::AudioStream(tags).size());
    // audioLength is 64-bit and the length is passed on unchanged, beyond 32 bits too. The real
    // value is put back before close.
    uint64_t real = stream->audioLength;
    for (uint64_t length : {0x80000000ull, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABull}) {
        stream->audioLength = length;
        EXPECT_EQ(FlvFileLength(stream), length);
    }
    stream->audioLength = real;
    FlvFileClose(stream);
}

TEST_F(StreamTest, AClosedStreamIsAnsweredWithoutItsFile) {
    std::vector<Tag> tags = MixedTags();
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    Read(stream, model, 60);
    // Saved before close, because close sets source to 0.
    HostFile source = stream->source;
    FlvFileClose(stream);
    EXPECT_EQ(recording::CountCalls("CloseSource"), 1);
    // The close of the host file is the last call the host recorded, and it carries the handle the
    // stream held.
    EXPECT_EQ(recording::Calls().back(), (recording::Call{"CloseSource", {source}}));
    EXPECT_EQ(stream->reader, nullptr);
    EXPECT_EQ(stream->source, 0u);
    // A closed stream still answers: zero fill for reads, 0 for the length, and every seek
    // refused.
    for (uint32_t length : {1u, 40u, 3000u})
        EXPECT_TRUE(IsZeroFill(stream, length));
    EXPECT_EQ(FlvFileLength(stream), 0u);
    EXPECT_EQ(FlvFileSeek(0, stream), 0);
    EXPECT_EQ(FlvFileSeek(10, stream), 0);
    // A second close does not close the host file again.
    FlvFileClose(stream);
    EXPECT_EQ(recording::CountCalls("CloseSource"), 1);
}

TEST_F(StreamTest, CloseFreesThePayloadBufferAtOnce) {
    std::vector<Tag> tags = {{fixture::AUDIO, core::AudioPayload(100000, 26)}};
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    Read(stream, model, 10);
    // The 100000-byte record exceeds the window, so after a 10-byte read the buffer holds the
    // whole record except its first byte.
    ASSERT_EQ(stream->payloadSize, 99999u);
    size_t before = core::HeapInUse();
    FlvFileClose(stream);
    size_t after = core::HeapInUse();
    // The payload buffer and the window, which never grows beyond 32 KiB.
    EXPECT_GE(before - std::min(before, after), 99999u + 32768u);
}

// ---- When memory runs out or a read fails in a read ----

// A first record that fits the window, a second that may run beyond it.
struct GrowingRecords {
    // Declared before file, so the tags already exist when file is built from them.
    std::vector<Tag> tags;
    fixture::TempFile file;
    explicit GrowingRecords(uint32_t second)
        : tags{{fixture::AUDIO, core::AudioPayload(1000, 27)}, {fixture::AUDIO, core::AudioPayload(second, 28)}},
          file(fixture::FileBytes(tags)) {}
};

TEST_F(StreamTest, AReadErrorEndsTheReadWithNothingUnloadedDelivered) {
    GrowingRecords records(40000);
    FlvStream *stream = core::OpenStream(records.file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(records.tags)};
    // 999 bytes is the whole first record (1000 minus its first byte).
    ASSERT_EQ(Read(stream, model, 999), 999u);
    // The second record's bytes run past the window and are read straight
    // into the payload buffer: that read fails.
    OsFailNthRead(1);
    // Lets Read accept a short answer while the fault is in effect.
    model.faultsAllowed = true;
    Read(stream, model, 10);
    ASSERT_FALSE(core::ReadFaultPending(1)) << "the copy did not fail";
    // The failed read leaves nothing held, and the model's position shows that no byte of the
    // second record was delivered.
    EXPECT_EQ(stream->held, 0u);
    EXPECT_EQ(model.position, 999u);
    model.faultsAllowed = false;
    // The stream recovers: the next read delivers the whole second record, 39999 bytes.
    EXPECT_EQ(Read(stream, model, 39999), 39999u);
    FlvFileClose(stream);
}

// Records larger than the window are made in the payload buffer.
TEST_F(StreamTest, APayloadBufferThatCannotGrowEndsTheReadAndStaysUsable) {
    std::vector<Tag> tags = {{fixture::AUDIO, core::AudioPayload(40000, 27)},
                             {fixture::AUDIO, core::AudioPayload(50000, 28)}};
    fixture::TempFile file(fixture::FileBytes(tags));
    FlvStream *stream = core::OpenStream(file);
    ASSERT_NE(stream, nullptr);
    core::StreamModel model{fixture::AudioStream(tags)};
    model.faultsAllowed = true;

    // At the first record of a new stream: nothing delivered, zero fill.
    OsFailNthAllocation(1);
    EXPECT_TRUE(IsZeroFill(stream, 50));
    ASSERT_FALSE(core::AllocationFaultPending(1));
    EXPECT_EQ(stream->held, 0u);
    EXPECT_EQ(Read(stream, model, 89), 89u);
    // 89 + 39900 = 39989 bytes, which leaves 10 bytes of the first record's 39999.
    EXPECT_EQ(Read(stream, model, 39900), 39900u);

    // Inside a read: what came before is delivered, the rest left as it was.
    OsFailNthAllocation(1);
    // Those 10 bytes come out, then growing the buffer for the 50000-byte record fails, so the
    // read ends there and the old 39999-byte buffer is kept.
    EXPECT_EQ(Read(stream, model, 100), 10u);
    ASSERT_FALSE(core::AllocationFaultPending(1));
    EXPECT_EQ(stream->payloadSize, 39999u);
    EXPECT_EQ(Read(stream, model, 100), 100u);

    // Seeking and reading on go as ever.
    ASSERT_EQ(FlvFileSeek(5, stream), 1);
    model.position = 5;
    model.faultsAllowed = false;
    Read(stream, model, 900);
    FlvFileClose(stream);
}

} // namespace
