// Files of any size: a sparse file of about 5 GiB (holes as video
// payloads) with audio records on both sides of 2^31 and 2^32 and across
// each; its length, its whole stream, a seek into each record and the index
// each stream's scan leaves, on the newest stream and on an older one. And a file
// ending in a long zero-filled hole, a damaged stretch the walk steps
// through to the end of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/damage/damage_support.h"
#include "tests/damage/sparse_layout.h"
#include "tests/support/flv_builder.h"

namespace {

using damage::Bytes;

// Long enough to cross several twentieths of the file and many windows,
// short enough for a byte-by-byte search in unoptimised sanitizer builds.
const uint64_t zeroHoleSize = 48ull << 20;

std::string CheckSlots(HostStream stream, const reference::Description &expected) {
    std::vector<reference::Boundary> slots = damage::SlotsOf(stream);
    std::vector<reference::Boundary> wanted = reference::ExpectedSlots(expected);
    if (slots.size() != wanted.size())
        return std::to_string(slots.size()) + " slots, not " + std::to_string(wanted.size());
    for (size_t i = 0; i < slots.size(); i++)
        if (slots[i].position != wanted[i].position || slots[i].count != wanted[i].count)
            return "slot " + std::to_string(i) + " holds (" + std::to_string(slots[i].position) + ", " +
                   std::to_string(slots[i].count) + "), not (" + std::to_string(wanted[i].position) + ", " +
                   std::to_string(wanted[i].count) + ")";
    return "";
}

// Two streams over one file, each with its own index: both must answer as
// the reference says.
void CheckOlderAndNewest(const std::string &path, const reference::Description &expected,
                         std::string (*check)(const check::StreamCalls &, const reference::Description &)) {
    auto [older, newest] = damage::CreateOlderAndNewest(path);
    ASSERT_TRUE(older != 0 && newest != 0);
    EXPECT_EQ(CheckSlots(older, expected), "") << "an older stream's index";
    EXPECT_EQ(CheckSlots(newest, expected), "") << "the newest stream's index";
    EXPECT_EQ(check(damage::CallsOf(newest), expected), "") << "the newest stream";
    EXPECT_EQ(check(damage::CallsOf(older), expected), "") << "an older stream";
    damage::CloseAndForget(older);
    damage::CloseAndForget(newest);
}

TEST(SparseFile, FiveGiBWithAudioAcrossTwoAndFourGiB) {
    sparse::Layout layout = sparse::FiveGiBLayout();
    fixture::TempFile file({});
    if (!sparse::WriteLayout(file.path, layout) || std::filesystem::file_size(file.path) != layout.size)
        GTEST_SKIP() << "cannot write a sparse file of " << layout.size << " bytes here";
    reference::Description expected = reference::DescribeFile(file.path);
    ASSERT_TRUE(expected.readable && expected.opens);
    ASSERT_TRUE(expected.stretches.empty());
    std::vector<uint64_t> audio;
    for (const reference::Record &record : expected.records)
        if (record.type == 8)
            audio.push_back(record.position);
    ASSERT_EQ(audio, layout.audioRecords) << "the reference walks the layout as laid out";
    CheckOlderAndNewest(file.path, expected, sparse::CheckSparseStream);
}

std::string WholeStream(const check::StreamCalls &calls, const reference::Description &expected) {
    return check::CheckWholeStream(calls, expected, 17, 6);
}

TEST(SparseFile, ZeroHoleToTheEndIsOneDamagedStretch) {
    std::vector<fixture::Tag> tags = {{fixture::AUDIO, fixture::Pattern(500, 1)},
                                      {fixture::VIDEO, fixture::Pattern(2000, 2)},
                                      {fixture::AUDIO, fixture::Pattern(300, 3)}};
    Bytes start = fixture::FileBytes(tags, fixture::Header(), false);
    fixture::TempFile file(start);
    std::error_code error;
    std::filesystem::resize_file(file.path, zeroHoleSize, error);
    ASSERT_FALSE(error) << error.message();
    reference::Description expected = reference::DescribeFile(file.path);
    ASSERT_EQ(expected.stretches.size(), 1u);
    EXPECT_EQ(expected.stretches[0].start, start.size());
    EXPECT_EQ(expected.stretches[0].resume, zeroHoleSize);
    EXPECT_EQ(expected.stream, reference::Describe(start).stream) << "the hole adds nothing";
    CheckOlderAndNewest(file.path, expected, WholeStream);
}

} // namespace
