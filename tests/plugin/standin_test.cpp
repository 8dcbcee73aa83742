// End to end: the real libtimb_flv loaded beside the stand-in host, as a
// plugin and through its own exports. Every road must deliver exactly the
// audio byte stream computed from the file, seek anywhere in it, and leave
// no source or stream behind once freed.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>

#include "platform/library.h"
#include "standin/timb_standin.h"
#include "tests/support/flv_builder.h"

namespace {

using fixture::Bytes;

// Signatures of the add-on's own exports, looked up by name in SetUp so they can be called without
// going through the host's plugin path.
typedef HostStream(TIMBAPI *CreateFileProc)(Bool32 memory, const void *file, uint64_t offset, uint64_t length,
                                            uint32_t flags);
typedef HostStream(TIMBAPI *CreateUrlProc)(const char *url, uint32_t offset, uint32_t flags, DownloadProc proc,
                                           void *user);
typedef HostStream(TIMBAPI *CreateUserProc)(uint32_t system, uint32_t flags, const FileProcTable *procs, void *user);

// A caller's own file for the user-procedure road: the FLV bytes in memory.
struct MemoryFile {
    // The caller's bytes, not owned; the fixture keeps them alive.
    const Bytes *bytes;
    // Next offset to read; reads advance it and seeks set it.
    uint64_t at;
};
void TIMBAPI MemoryClose(void *) {}
uint64_t TIMBAPI MemoryLength(void *user) { return ((MemoryFile *)user)->bytes->size(); }
// Copies at most what remains, so a read at the end answers 0.
uint32_t TIMBAPI MemoryRead(void *buffer, uint32_t length, void *user) {
    MemoryFile *file = (MemoryFile *)user;
    uint64_t left = file->bytes->size() - file->at;
    uint32_t count = (uint32_t)std::min<uint64_t>(length, left);
    memcpy(buffer, file->bytes->data() + file->at, count);
    file->at += count;
    return count;
}
Bool32 TIMBAPI MemorySeek(uint64_t offset, void *user) {
    MemoryFile *file = (MemoryFile *)user;
    // An offset equal to the size is accepted and places the position at the end; only offsets
    // beyond it are refused.
    if (offset > file->bytes->size())
        return 0;
    file->at = offset;
    return 1;
}
const FileProcTable memoryProcs = {MemoryClose, MemoryLength, MemoryRead, MemorySeek};

// A stream's own file the way the add-on answers: past its length a read
// delivers zeros with the full count; a seek reaches offsets below the
// length only.
struct ZeroFillingFile {
    uint64_t length;
    uint64_t at;
    // Counts procedure calls, so a test can tell whether the host reached the procedure once at
    // the end.
    uint32_t reads;
};
void TIMBAPI ZeroFillingClose(void *) {}
uint64_t TIMBAPI ZeroFillingLength(void *user) { return ((ZeroFillingFile *)user)->length; }
uint32_t TIMBAPI ZeroFillingRead(void *buffer, uint32_t length, void *user) {
    ZeroFillingFile *file = (ZeroFillingFile *)user;
    file->reads++;
    uint8_t *bytes = (uint8_t *)buffer;
    for (uint32_t i = 0; i < length; i++, file->at++)
        bytes[i] = file->at < file->length ? (uint8_t)(file->at % 251 + 1) : 0;
    return length;
}
Bool32 TIMBAPI ZeroFillingSeek(uint64_t offset, void *user) {
    ZeroFillingFile *file = (ZeroFillingFile *)user;
    // Unlike MemorySeek, the length itself is refused.
    if (offset >= file->length)
        return 0;
    file->at = offset;
    return 1;
}
const FileProcTable zeroFillingProcs = {ZeroFillingClose, ZeroFillingLength, ZeroFillingRead, ZeroFillingSeek};

// Reads until a read answers 0, as application loops do; the bytes it got,
// or stops after `limit` bytes so that a host that never ends cannot hang.
uint64_t ReadUntilZero(HostStream stream, uint32_t piece, uint64_t limit) {
    std::vector<uint8_t> buffer(piece);
    uint64_t total = 0;
    // The limit stops the loop even if reads never answer 0.
    while (total < limit) {
        uint32_t got = TimbStreamRead(stream, buffer.data(), piece);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// The host ends reads at the stream's length whatever the read procedure
// answers past it: from the start, after seeks that succeed or fail, in
// pieces that do and do not divide the length.
TEST(StandinReads, AReadLoopEndsAtTheLength) {
    struct Case {
        const char *what;
        uint64_t length;
        uint64_t seekTo; // UINT64_MAX: no seek
        bool seekSucceeds;
        uint32_t piece;
        uint64_t expected;
    } cases[] = {
        {"whole stream, pieces dividing it", 4096, UINT64_MAX, false, 512, 4096},
        {"whole stream, pieces that overshoot", 1000, UINT64_MAX, false, 333, 1000},
        {"one piece larger than the stream", 10, UINT64_MAX, false, 65536, 10},
        {"empty stream", 0, UINT64_MAX, false, 100, 0},
        {"after a seek into the middle", 1000, 600, true, 128, 400},
        {"after a seek to the last byte", 1000, 999, true, 7, 1},
        {"a refused seek keeps the position", 1000, 5000, false, 256, 1000},
    };
    // Traces: 1000 in pieces of 333 reads 333, 333, 333 and 1; a seek to 600 leaves 400; a refused
    // seek to 5000 keeps position 0, so all 1000 come back.
    for (const Case &c : cases) {
        ZeroFillingFile file = {c.length, 0, 0};
        HostStream stream = TIMB_StreamCreateFileUser(0, 0, &zeroFillingProcs, &file);
        ASSERT_NE(stream, 0u) << c.what;
        if (c.seekTo != UINT64_MAX) {
            EXPECT_EQ(TimbStreamSeek(stream, c.seekTo), c.seekSucceeds ? 1 : 0) << c.what;
        }
        EXPECT_EQ(ReadUntilZero(stream, c.piece, 1u << 20), c.expected) << c.what;
        // At the end the host must answer 0 without writing the buffer or calling the procedure,
        // so the call count must not move.
        uint32_t readsAtTheEnd = file.reads;
        uint8_t byte = 0xEE;
        EXPECT_EQ(TimbStreamRead(stream, &byte, 1), 0u) << c.what << ": a read at the end";
        EXPECT_EQ(byte, 0xEE) << c.what << ": a read at the end wrote to the buffer";
        EXPECT_EQ(file.reads, readsAtTheEnd) << c.what << ": a read at the end reached the procedure";
        // The raw read goes straight to the procedure, which answers its full count even past the
        // length.
        EXPECT_EQ(TimbStreamReadRaw(stream, &byte, 1), 1u) << c.what << ": the procedure's own answer";
        EXPECT_EQ(TimbStreamFree(stream), 1) << c.what;
    }
}

TEST(StandinReads, ASeekBackAfterTheEndReadsAgain) {
    ZeroFillingFile file = {300, 0, 0};
    HostStream stream = TIMB_StreamCreateFileUser(0, 0, &zeroFillingProcs, &file);
    ASSERT_NE(stream, 0u);
    // All 300 bytes first, so the seek back below starts from the end state.
    EXPECT_EQ(ReadUntilZero(stream, 64, 1u << 20), 300u);
    ASSERT_EQ(TimbStreamSeek(stream, 100), 1);
    uint8_t bytes[8];
    ASSERT_EQ(TimbStreamRead(stream, bytes, sizeof bytes), 8u);
    EXPECT_EQ(bytes[0], 100 % 251 + 1) << "the read starts where the seek put it";
    // 300 - 108 = 192 remain after the seek to 100 and the 8-byte read.
    EXPECT_EQ(ReadUntilZero(stream, 64, 1u << 20), 192u);
    EXPECT_EQ(TimbStreamFree(stream), 1);
}

class ThroughStandin : public ::testing::Test {
  protected:
    void SetUp() override {
        // The add-on is loaded twice: as a plugin through the host, and directly to reach its
        // exports.
        plugin = TimbPluginLoad(TIMB_FLV_LIBRARY);
        ASSERT_NE(plugin, 0u);
        library = OsLoadLibrary(TIMB_FLV_LIBRARY);
        ASSERT_NE(library, nullptr);
        createFile = (CreateFileProc)OsLibrarySymbol(library, "TIMB_FLV_StreamCreateFile");
        createUrl = (CreateUrlProc)OsLibrarySymbol(library, "TIMB_FLV_StreamCreateURL");
        createUser = (CreateUserProc)OsLibrarySymbol(library, "TIMB_FLV_StreamCreateFileUser");
        ASSERT_TRUE(createFile && createUrl && createUser);
        // A fixed seed keeps the random tags the same in every run.
        std::mt19937 random(7);
        tags = fixture::RandomTags(random, 200, 5000);
        bytes = fixture::FileBytes(tags);
        audio = fixture::AudioStream(tags);
        // Checks the fixture itself: audio computed from the tags must equal audio parsed from the
        // bytes, so a later mismatch points at the add-on.
        ASSERT_EQ(fixture::AudioStreamOfFile(bytes), audio);
        file = std::make_unique<fixture::TempFile>(bytes);
        // Rewound in each SetUp; the user road reads the in-memory bytes through it.
        memoryFile = {&bytes, 0};
    }
    void TearDown() override {
        // Clears any name a road arranged before the counts are checked and the libraries
        // released.
        TimbArrangeSourceName(nullptr);
        EXPECT_EQ(TimbOpenStreamCount(), 0u);
        EXPECT_EQ(TimbOpenSourceCount(), 0u);
        EXPECT_EQ(TimbBadHandleCount(), 0u) << "a source or stream was used after it was closed";
        // The direct load is released first, then the host frees its plugin load, which must
        // succeed.
        OsUnloadLibrary(library);
        EXPECT_EQ(TimbPluginFree(plugin), 1);
    }

    struct Road {
        const char *name;
        std::function<HostStream(const std::string &path, uint32_t flags)> create;
    };

    // The roads; `arrange` false leaves memory, URL and user sources nameless.
    std::vector<Road> Roads(bool arrange) {
        // With arrange true the host is told the file's path before a memory, URL or user source
        // is created; with false it is given null, leaving those sources nameless.
        auto name = [arrange](const std::string &path) { TimbArrangeSourceName(arrange ? path.c_str() : nullptr); };
        return {
            {"file",
             [this](const std::string &path, uint32_t flags) { return createFile(0, path.c_str(), 0, 0, flags); }},
            {"memory",
             [this, name](const std::string &path, uint32_t flags) {
                 name(path);
                 // The bytes in memory, from offset 0 for their full length.
                 return createFile(1, bytes.data(), 0, bytes.size(), flags);
             }},
            {"url",
             [this, name](const std::string &path, uint32_t flags) {
                 name(path);
                 // Offset 0, no download procedure and no user data.
                 return createUrl("http://example.invalid/clip.flv", 0, flags, nullptr, nullptr);
             }},
            {"user",
             [this, name](const std::string &path, uint32_t flags) {
                 name(path);
                 // The caller's own procedures reading the in-memory bytes through memoryFile.
                 return createUser(0, flags, &memoryProcs, &memoryFile);
             }},
            {"plugin",
             [](const std::string &path, uint32_t flags) { return TimbStreamCreateFile(path.c_str(), flags); }},
        };
    }

    // Reads the stream from where it stands to its end in pieces of the
    // sizes given in turn, and checks every byte against the audio.
    void ExpectReadsFrom(HostStream stream, uint64_t from, const std::vector<uint32_t> &pieces, const char *road) {
        std::vector<uint8_t> buffer;
        uint64_t at = from;
        // Piece sizes cycle and each is clipped to what remains; from 0 with sizes 1 and 4096 the
        // reads ask 1, 4096, 1, 4096 and so on until the last asks only the remainder.
        for (size_t i = 0; at < audio.size(); i++) {
            uint32_t want = (uint32_t)std::min<uint64_t>(pieces[i % pieces.size()], audio.size() - at);
            buffer.assign(want, 0xEE);
            uint32_t got = TimbStreamRead(stream, buffer.data(), want);
            // A read may answer fewer bytes than asked, but never zero before the end, or the loop
            // would not finish.
            ASSERT_GT(got, 0u) << road << ": read at audio byte " << at;
            ASSERT_LE(got, want);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, audio.begin() + (long)at))
                << road << ": wrong bytes in a read of " << want << " at audio byte " << at;
            at += got;
        }
        // At the end the host answers 0 and leaves the buffer alone; the
        // read procedure itself answers zeros and the full count.
        buffer.assign(100, 0xEE);
        EXPECT_EQ(TimbStreamRead(stream, buffer.data(), 100), 0u) << road;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), 100) << road;
        EXPECT_EQ(TimbStreamReadRaw(stream, buffer.data(), 100), 100u) << road;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 100) << road;
    }

    uint32_t plugin = 0;
    void *library = nullptr;
    CreateFileProc createFile = nullptr;
    CreateUrlProc createUrl = nullptr;
    CreateUserProc createUser = nullptr;
    std::vector<fixture::Tag> tags;
    Bytes bytes, audio;
    std::unique_ptr<fixture::TempFile> file;
    MemoryFile memoryFile;
};

TEST_F(ThroughStandin, EveryRoadDeliversTheAudioSeeksAndFrees) {
    // More than 10000 bytes, so the larger pieces and the random offsets span many tags.
    ASSERT_GT(audio.size(), 10000u);
    for (const Road &road : Roads(true)) {
        // Cleared before each road so the check below sees only this creation's code.
        TimbClearErrorCode();
        HostStream stream = road.create(file->path, 0);
        ASSERT_NE(stream, 0u) << road.name;
        EXPECT_EQ(TimbGetErrorCode(), 0) << road.name;
        EXPECT_NE(TimbStreamSource(stream), 0u) << road.name << ": the source is bound to the stream";
        EXPECT_EQ(TimbOpenSourceCount(), 1u) << road.name;
        EXPECT_EQ(TimbStreamLength(stream), audio.size()) << road.name;
        ExpectReadsFrom(stream, 0, {1, 4096, 7, 333, 65536}, road.name);

        std::mt19937 random(11);
        // Both ends and the middle, then eight offsets from a seeded generator.
        std::vector<uint64_t> offsets = {0, 1, audio.size() / 2, audio.size() - 1};
        for (int i = 0; i < 8; i++)
            offsets.push_back(random() % audio.size());
        for (uint64_t offset : offsets) {
            ASSERT_EQ(TimbStreamSeek(stream, offset), 1) << road.name << " " << offset;
            uint8_t piece[200];
            // Near the end the read asks only what remains, e.g. 1 byte at audio.size() - 1.
            uint32_t want = (uint32_t)std::min<uint64_t>(sizeof piece, audio.size() - offset);
            uint32_t got = TimbStreamRead(stream, piece, want);
            ASSERT_EQ(got, want) << road.name << ": read after seeking to " << offset;
            EXPECT_TRUE(std::equal(piece, piece + got, audio.begin() + (long)offset))
                << road.name << ": wrong bytes after seeking to " << offset;
        }
        // Positions below the length only: the length itself and 1 << 32 are refused.
        EXPECT_EQ(TimbStreamSeek(stream, audio.size()), 0) << road.name;
        EXPECT_EQ(TimbStreamSeek(stream, 1ull << 32), 0) << road.name;
        // A seek after the refusals must still work, and reading from 5 to the end shows the
        // position was not disturbed.
        ASSERT_EQ(TimbStreamSeek(stream, 5), 1);
        ExpectReadsFrom(stream, 5, {1000}, road.name);

        EXPECT_EQ(TimbStreamFree(stream), 1) << road.name;
        EXPECT_EQ(TimbOpenStreamCount(), 0u) << road.name;
        EXPECT_EQ(TimbOpenSourceCount(), 0u) << road.name << ": freeing the stream closes its source";
    }
}

TEST_F(ThroughStandin, SourcesWithoutALocalNameFailWithErrorTwo) {
    for (const Road &road : Roads(false)) {
        // The file and plugin roads always carry a path, so only the other three can be nameless.
        if (strcmp(road.name, "file") == 0 || strcmp(road.name, "plugin") == 0)
            continue;
        TimbClearErrorCode();
        EXPECT_EQ(road.create(file->path, 0), 0u) << road.name;
        EXPECT_EQ(TimbGetErrorCode(), 2) << road.name;
        EXPECT_EQ(TimbOpenSourceCount(), 0u) << road.name << ": the exported function closes the source";
    }
}

TEST_F(ThroughStandin, APathWithCyrillicCjkAndAnEmojiOpens) {
    fixture::TempFile named(bytes, "_\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xE6\xBC\xA2\xE5\xAD\x97_"
                                   "\xF0\x9F\x8E\xB5.flv"); // _Привет_漢字_🎵.flv
    for (const Road &road : Roads(true)) {
        HostStream stream = road.create(named.path, 0);
        ASSERT_NE(stream, 0u) << road.name << ": " << named.path;
        EXPECT_EQ(TimbStreamLength(stream), audio.size());
        ExpectReadsFrom(stream, 0, {10000}, road.name);
        EXPECT_EQ(TimbStreamFree(stream), 1);
    }
}

TEST_F(ThroughStandin, FailuresLeaveNoSourceOpen) {
    // Bytes the add-on does not accept as its format.
    fixture::TempFile notFlv(Bytes{'F', 'L', 'V', 2, 5, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::string missing = file->path + ".missing";
    for (const Road &road : Roads(true)) {
        bool plugin = strcmp(road.name, "plugin") == 0;
        TimbClearErrorCode();
        EXPECT_EQ(road.create(notFlv.path, 0), 0u) << road.name;
        // The plugin road reports the host's format error; the exported roads report 2.
        EXPECT_EQ(TimbGetErrorCode(), plugin ? TIMB_STANDIN_ERROR_FORMAT : 2) << road.name;
        EXPECT_EQ(TimbOpenSourceCount(), 0u) << road.name;

        TimbClearErrorCode();
        // The host refuses the next stream asked for, so creation fails after the source has been
        // opened, and the source must still be closed.
        TimbRefuseNextStream();
        EXPECT_EQ(road.create(file->path, 0), 0u) << road.name << ": TIMB refuses the stream";
        EXPECT_EQ(TimbGetErrorCode(), plugin ? TIMB_STANDIN_ERROR_FORMAT : 2) << road.name;
        EXPECT_EQ(TimbOpenSourceCount(), 0u) << road.name;
        EXPECT_EQ(TimbOpenStreamCount(), 0u) << road.name;
    }
    // A file the host cannot open: its own code stands.
    TimbClearErrorCode();
    // When the host cannot open the file, its own source error is left in place rather than 2,
    // both through the export and through the host.
    EXPECT_EQ(createFile(0, missing.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(TimbGetErrorCode(), TIMB_STANDIN_ERROR_SOURCE);
    TimbClearErrorCode();
    EXPECT_EQ(TimbStreamCreateFile(missing.c_str(), 0), 0u);
    EXPECT_EQ(TimbGetErrorCode(), TIMB_STANDIN_ERROR_SOURCE);
}

TEST_F(ThroughStandin, FlagsReachTheStreamAndBitOneSetsTheSourceParameter) {
    for (const Road &road : Roads(true)) {
        // All flag bits set; the test expects the stream to carry 0x3F34019D and source parameter
        // 409600 to read as 0.
        HostStream stream = road.create(file->path, 0xFFFFFFFF);
        ASSERT_NE(stream, 0u) << road.name;
        EXPECT_EQ(TimbStreamFlags(stream), 0x3F34019Du) << road.name;
        uint32_t value = 0xDEAD;
        EXPECT_EQ(TimbSourceParameter(TimbStreamSource(stream), 409600, &value), 1) << road.name;
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(TimbStreamFree(stream), 1);

        // Bit 0x1 clear: the flags pass through unchanged and the parameter query is refused, so
        // it was never set.
        stream = road.create(file->path, 0x3F24019C);
        ASSERT_NE(stream, 0u) << road.name;
        EXPECT_EQ(TimbStreamFlags(stream), 0x3F24019Cu) << road.name;
        EXPECT_EQ(TimbSourceParameter(TimbStreamSource(stream), 409600, &value), 0) << road.name;
        EXPECT_EQ(TimbStreamFree(stream), 1);
    }
}

TEST_F(ThroughStandin, PluginRecordAndSettingsReachTheHost) {
    const PluginInfo *info = TimbPluginGetInfo(plugin);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x02040000u);
    ASSERT_EQ(info->formatCount, 1u);
    EXPECT_EQ(info->formats[0].type, 0x13000u);
    EXPECT_STREQ(info->formats[0].name, "FLV AudioStream");
    EXPECT_STREQ(info->formats[0].filter, "*.flv");
    EXPECT_EQ(TimbSettingsProcCount(), 1u) << "loaded twice, attached once";

    // The host's config calls reach the add-on's settings procedure; option 0x11001 is saved, set
    // to 6 and restored.
    uint32_t first = 0, second = 0;
    ASSERT_EQ(TimbGetConfig(0x11000, &first), 1);
    ASSERT_EQ(TimbGetConfig(0x11001, &second), 1);
    EXPECT_EQ(TimbSetConfig(0x11001, 6), 1);
    uint32_t value = 0;
    EXPECT_EQ(TimbGetConfig(0x11001, &value), 1);
    EXPECT_EQ(value, 6u);
    value = 123;
    // An unknown option is refused and the value left as it was.
    EXPECT_EQ(TimbGetConfig(0x11002, &value), 0);
    EXPECT_EQ(value, 123u);
    EXPECT_EQ(TimbSetConfig(0x11002, 1), 0);
    EXPECT_EQ(TimbSetConfig(0x11001, second), 1);
    // The test expects option 0x11000 to hold 44100 when read here.
    EXPECT_EQ(first, 44100u);
}

} // namespace
