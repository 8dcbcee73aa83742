// The sparse file of about 5 GiB on Windows: timb_flv.dll loaded as a
// plugin of the stand-in TIMB.dll, a stream created over the file, its
// length, whole stream and a seek into each record held against the
// reference, which reads the same file through the C++ library's 64-bit
// positions. Run under Wine; the file's holes stay holes on the Linux side.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "standin/timb_standin.h"
#include "tests/damage/sparse_layout.h"
#include "tests/support/flv_builder.h"

namespace {

std::string AddOnPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1) + "timb_flv.dll";
}

// Raw reads: the check holds the read procedure's answers past the end too.
check::StreamCalls CallsOf(HostStream stream) {
    return {[stream](void *buffer, uint32_t length) { return TimbStreamReadRaw(stream, buffer, length); },
            [stream](uint64_t offset) { return TimbStreamSeek(stream, offset); },
            [stream]() { return TimbStreamLength(stream); }};
}

TEST(SparseFile, FiveGiBWithAudioAcrossTwoAndFourGiB) {
    uint32_t plugin = TimbPluginLoad(AddOnPath().c_str());
    ASSERT_NE(plugin, 0u) << AddOnPath();
    sparse::Layout layout = sparse::FiveGiBLayout();
    fixture::TempFile file({});
    ASSERT_TRUE(sparse::WriteLayout(file.path, layout));
    ASSERT_EQ(std::filesystem::file_size(file.path), layout.size);
    reference::Description expected = reference::DescribeFile(file.path);
    ASSERT_TRUE(expected.readable && expected.opens && expected.stretches.empty());
    std::vector<uint64_t> audio;
    for (const reference::Record &record : expected.records)
        if (record.type == 8)
            audio.push_back(record.position);
    ASSERT_EQ(audio, layout.audioRecords) << "the reference walks the layout as laid out";

    HostStream older = TimbStreamCreateFile(file.path.c_str(), 0);
    HostStream owner = TimbStreamCreateFile(file.path.c_str(), 0);
    ASSERT_TRUE(older != 0 && owner != 0);
    EXPECT_EQ(sparse::CheckSparseStream(CallsOf(owner), expected), "") << "the index's owner";
    EXPECT_EQ(sparse::CheckSparseStream(CallsOf(older), expected), "") << "an older stream";
    EXPECT_TRUE(TimbStreamFree(older));
    EXPECT_TRUE(TimbStreamFree(owner));
    EXPECT_TRUE(TimbPluginFree(plugin));
}

} // namespace
