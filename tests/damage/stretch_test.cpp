// Damaged stretches: zero-filled gaps, garbage, a size field that was hit,
// a record of an unknown type, damage that runs to the end of the file, a
// writer whose trailers are off by four. Each file is AAC (its config
// before the damage, frames on both sides, video between them), so a seek
// past the damage must also know the config in force; two are Flash ADPCM,
// whose records are decoded, and two Speex, paged in Ogg. Every answer of the newest stream and of an
// older stream is held against the reference, with seeks landing in each
// record before, at and after the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/damage/damage_support.h"
#include "tests/support/flv_builder.h"
#include "tests/support/speex_bits.h"

namespace {

using damage::Bytes;
using fixture::Tag;

Bytes Be32(uint32_t value) {
    return {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8), (uint8_t)value};
}

// Records one after the other, each with the previous one's size + 11
// (+ `offBy` for every record after the first) in front.
Bytes Records(const std::vector<Tag> &tags, uint32_t previousSize, uint32_t offBy = 0) {
    Bytes out;
    for (size_t i = 0; i < tags.size(); i++) {
        Bytes record =
            fixture::RecordBytes(tags[i], i == 0 ? previousSize : (uint32_t)tags[i - 1].payload.size() + 11 + offBy);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// `count` records of patterned payloads of `smallest` to `smallest + spread
// - 1` bytes, every third one video; the audio ones begin with `head`.
std::vector<Tag> AudioAndVideo(uint32_t seed, size_t count, uint32_t smallest, uint32_t spread, const Bytes &head) {
    std::mt19937 random(seed);
    std::vector<Tag> tags;
    for (size_t i = 0; i < count; i++) {
        Bytes payload = fixture::Pattern(smallest + random() % spread, seed * 1000 + (uint32_t)i);
        if (i % 3 == 2) {
            tags.push_back({fixture::VIDEO, payload});
            continue;
        }
        std::copy(head.begin(), head.end(), payload.begin());
        tags.push_back({fixture::AUDIO, payload});
    }
    return tags;
}

std::vector<Tag> AacAndVideo(uint32_t seed, size_t count, bool withConfig) {
    std::vector<Tag> tags;
    if (withConfig)
        tags.push_back({fixture::AUDIO, {0xAF, 0x00, 0x11, 0x90}}); // LC, 48000 Hz, stereo
    std::vector<Tag> records = AudioAndVideo(seed, count, 50, 700, {0xAF, 0x01});
    tags.insert(tags.end(), records.begin(), records.end());
    return tags;
}

struct DamagedFile {
    Bytes bytes;
    // The stretch the walk must pass over, as built; none when start == resume.
    uint64_t start = 0;
    uint64_t resume = 0;
};

// The records before, the damage, the records after and a trailer (none
// when there are none after). The first record after the damage says
// `firstPrevious` in front of it; `afterOffBy` is added to every trailer
// after that.
DamagedFile Assemble(const std::vector<Tag> &before, const Bytes &damage, const std::vector<Tag> &after,
                     uint32_t afterOffBy = 0, uint32_t firstPrevious = 0) {
    DamagedFile file;
    file.bytes = fixture::Join({fixture::HeaderBytes(), Records(before, 0)});
    file.start = file.bytes.size();
    file.bytes.insert(file.bytes.end(), damage.begin(), damage.end());
    file.resume = file.bytes.size();
    if (!after.empty())
        file.bytes = fixture::Join({file.bytes, Records(after, firstPrevious, afterOffBy),
                                    Be32((uint32_t)after.back().payload.size() + 11 + afterOffBy)});
    return file;
}

// AAC records, the damage, AAC records.
DamagedFile Around(const Bytes &damage, bool recordsAfter = true, uint32_t afterOffBy = 0, uint32_t firstPrevious = 0) {
    std::vector<Tag> after = recordsAfter ? AacAndVideo(2, 24, false) : std::vector<Tag>();
    return Assemble(AacAndVideo(1, 24, true), damage, after, afterOffBy, firstPrevious);
}

// Bytes of no record: a pattern strewn with the bytes 8, 9 and 18, whose
// would-be records find no fitting trailer.
Bytes Garbage(size_t size) {
    Bytes bytes = fixture::Pattern(size, 77);
    const uint8_t strays[] = {8, 9, 18};
    for (size_t i = 6; i < size; i += 7)
        bytes[i] = strays[i % 3];
    bytes[4] = 0x40; // the type byte of the first would-be record
    return bytes;
}

// The file with the payload size of the record at `at` set to `size`; the
// walk lands inside what follows and takes up again at the first record
// after that.
DamagedFile WithSizeField(size_t recordIndex, int32_t change) {
    DamagedFile file = Around({}, true);
    std::vector<size_t> starts;
    for (size_t at = 9; at + 16 <= file.bytes.size();
         at += 15 + ((size_t)file.bytes[at + 5] << 16 | (size_t)file.bytes[at + 6] << 8 | file.bytes[at + 7]))
        starts.push_back(at);
    size_t at = starts[recordIndex];
    uint32_t size = ((uint32_t)file.bytes[at + 5] << 16 | (uint32_t)file.bytes[at + 6] << 8 | file.bytes[at + 7]) +
                    (uint32_t)change;
    file.bytes[at + 5] = (uint8_t)(size >> 16);
    file.bytes[at + 6] = (uint8_t)(size >> 8);
    file.bytes[at + 7] = (uint8_t)size;
    file.start = at + 15 + size;
    file.resume = *std::upper_bound(starts.begin(), starts.end(), file.start);
    return file;
}

// Flash ADPCM records (stereo 22.05 kHz, every code size, up to a few
// blocks each) with video between them, around the damage: the stream is a
// WAV file whose header the first record brings.
std::vector<Tag> AdpcmAndVideo(uint32_t seed, size_t count) { return AudioAndVideo(seed, count, 3, 6000, {0x1B}); }

// Speex records of one to three frames and video on both sides of the
// damage: past it, a seek must know the Ogg pages and frames paged before.
std::vector<Tag> SpeexAndVideo(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::vector<Tag> tags;
    for (size_t i = 0; i < count; i++) {
        if (i % 3 == 2) {
            tags.push_back({fixture::VIDEO, fixture::Pattern(50 + random() % 700, seed * 1000 + (uint32_t)i)});
            continue;
        }
        std::vector<speex::Bits> frames;
        for (size_t f = 0, frameCount = 1 + random() % 3; f < frameCount; f++)
            frames.push_back(random() % 3 == 0 ? speex::Frame(0, 0, 0) : speex::Frame(6, 3, (uint32_t)(i * 3 + f)));
        Bytes payload = speex::Packet(frames);
        payload.insert(payload.begin(), 0xB2);
        tags.push_back({fixture::AUDIO, payload});
    }
    return tags;
}

DamagedFile AdpcmAround(const Bytes &damage) { return Assemble(AdpcmAndVideo(3, 24), damage, AdpcmAndVideo(4, 24)); }

DamagedFile SpeexAround(const Bytes &damage) { return Assemble(SpeexAndVideo(3, 24), damage, SpeexAndVideo(4, 24)); }

struct Case {
    const char *name;
    DamagedFile file;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

std::vector<Case> Cases() {
    Bytes unknown = fixture::RecordBytes({0x0F, fixture::Pattern(300, 5)}, 0);
    std::vector<Case> cases = {
        {"ZeroGapOfFifteenBytes", Around(Bytes(15, 0))},
        {"ZeroGapOf3000Bytes", Around(Bytes(3000, 0))},
        {"ZeroGapOf3001Bytes", Around(Bytes(3001, 0))},
        {"ZeroGapOf232063Bytes", Around(Bytes(232063, 0))},
        {"GarbageWithStrayEightNineAndEighteen", Around(Garbage(2500))},
        {"GapAtTheVeryEnd", Around(Bytes(5000, 0), false)},
        {"TrailersOffByFourAfterAGap", Around(Bytes(100, 0), true, 4)},
        {"SizeFieldOfAVideoRecordTooLarge", WithSizeField(21, 1000)},
        {"SizeFieldOfAnAudioRecordTooSmall", WithSizeField(13, -30)},
        {"AdpcmAroundAZeroGap", AdpcmAround(Bytes(3000, 0))},
        {"AdpcmAroundGarbage", AdpcmAround(Garbage(2500))},
    };
    cases.push_back({"SpeexAroundAZeroGap", SpeexAround(Bytes(3000, 0))});
    cases.push_back({"SpeexAroundGarbage", SpeexAround(Garbage(2500))});
    // A record of a type nobody knows whose trailer says 300 + 11: a record,
    // passed over like video.
    DamagedFile passedOver = Around(unknown, true, 0, 300 + 11);
    passedOver.resume = passedOver.start;
    cases.push_back({"UnknownTypeWithFittingTrailer", passedOver});
    return cases;
}

class DamagedStretch : public ::testing::TestWithParam<Case> {};

// A seek into the middle of each record's contribution and of each header
// the stream makes, and to each record's first byte, with a read after it.
std::string SeekIntoEachRecord(const check::StreamCalls &calls, const reference::Description &expected) {
    std::vector<uint64_t> offsets;
    for (const reference::Record &record : expected.records)
        if (record.contributed > 0) {
            offsets.push_back(record.streamStart);
            offsets.push_back(record.streamStart + record.contributed / 2);
        }
    for (const reference::Made &made : expected.made)
        offsets.push_back(made.offset + made.length / 2);
    std::mt19937 random(5);
    std::shuffle(offsets.begin(), offsets.end(), random);
    reference::Cursor cursor{&expected};
    std::string wrong;
    for (size_t i = 0; wrong.empty() && i < offsets.size(); i++) {
        wrong = check::CheckSeek(calls, cursor, offsets[i]);
        if (wrong.empty())
            wrong = check::CheckRead(calls, cursor, 1 + (uint32_t)(random() % 1500));
    }
    return wrong;
}

TEST_P(DamagedStretch, IsPassedOverByOwnerAndOlderStream) {
    const DamagedFile &file = GetParam().file;
    reference::Description expected = reference::Describe(file.bytes);
    if (file.start == file.resume) {
        ASSERT_TRUE(expected.stretches.empty()) << "the file is built as intended";
    } else {
        ASSERT_EQ(expected.stretches.size(), 1u) << "the file is built as intended";
        EXPECT_EQ(expected.stretches[0].start, file.start);
        EXPECT_EQ(expected.stretches[0].resume, file.resume);
    }
    fixture::TempFile onDisk(file.bytes);
    auto [older, newest] = damage::CreateOlderAndNewest(onDisk.path);
    ASSERT_TRUE(older != 0 && newest != 0);
    for (HostStream stream : {newest, older}) {
        const char *role = stream == newest ? "the newest stream" : "an older stream";
        EXPECT_EQ(check::CheckWholeStream(damage::CallsOf(stream), expected, 3, 8), "") << role;
        EXPECT_EQ(SeekIntoEachRecord(damage::CallsOf(stream), expected), "") << role;
    }
    damage::CloseAndForget(older);
    damage::CloseAndForget(newest);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedStretch, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
