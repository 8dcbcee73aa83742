// The stand-in host used from several threads at once: streams created, read
// and freed concurrently through the real add-on, each thread keeping its
// own error code; and a stream freed on one thread while another is inside
// one of its procedures.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "platform/library.h"
#include "standin/timb_standin.h"
#include "tests/support/flv_builder.h"

namespace {

typedef HostStream(TIMBAPI *CreateFileProc)(Bool32 memory, const void *file, uint64_t offset, uint64_t length,
                                            uint32_t flags);

TEST(StandinThreads, StreamsOnSeveralThreadsDeliverTheirOwnAudioAndErrorCodes) {
    uint32_t plugin = TimbPluginLoad(TIMB_FLV_LIBRARY);
    ASSERT_NE(plugin, 0u);
    void *library = OsLoadLibrary(TIMB_FLV_LIBRARY);
    ASSERT_NE(library, nullptr);
    CreateFileProc createFile = (CreateFileProc)OsLibrarySymbol(library, "TIMB_FLV_StreamCreateFile");
    ASSERT_NE(createFile, nullptr);

    const int threads = 4, rounds = 15;
    std::vector<std::vector<fixture::Tag>> tags;
    std::vector<std::unique_ptr<fixture::TempFile>> files;
    for (int t = 0; t < threads; t++) {
        std::mt19937 random(100 + t);
        tags.push_back(fixture::RandomTags(random, 80, 2000));
        files.push_back(std::make_unique<fixture::TempFile>(fixture::FileBytes(tags.back())));
    }
    fixture::TempFile notFlv(fixture::Bytes{'N', 'O', 'T', 1, 0, 0, 0, 0, 9});
    std::atomic<int> wrong{0};

    auto work = [&](int t) {
        fixture::Bytes audio = fixture::AudioStream(tags[t]);
        for (int round = 0; round < rounds; round++) {
            // Odd threads fail a creation between their streams; the even
            // threads' codes must not see it.
            if (t % 2 == 1 && createFile(0, notFlv.path.c_str(), 0, 0, 0) != 0)
                wrong++;
            if (t % 2 == 1 && TimbGetErrorCode() != 2)
                wrong++;
            HostStream stream = round % 2 == 0 ? createFile(0, files[t]->path.c_str(), 0, 0, 0)
                                               : TimbStreamCreateFile(files[t]->path.c_str(), 0);
            if (stream == 0 || TimbGetErrorCode() != 0) {
                wrong++;
                continue;
            }
            fixture::Bytes got(audio.size());
            for (size_t at = 0; at < got.size();)
                at += TimbStreamRead(stream, got.data() + at, (uint32_t)std::min<size_t>(777, got.size() - at));
            if (got != audio)
                wrong++;
            size_t middle = audio.size() / 2;
            uint8_t byte = 0;
            if (!TimbStreamSeek(stream, middle) || TimbStreamRead(stream, &byte, 1) != 1 || byte != audio[middle])
                wrong++;
            if (!TimbStreamFree(stream))
                wrong++;
        }
    };
    std::vector<std::thread> running;
    for (int t = 0; t < threads; t++)
        running.emplace_back(work, t);
    for (std::thread &thread : running)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(TimbOpenStreamCount(), 0u);
    EXPECT_EQ(TimbOpenSourceCount(), 0u);
    EXPECT_EQ(TimbBadHandleCount(), 0u);
    OsUnloadLibrary(library);
    EXPECT_EQ(TimbPluginFree(plugin), 1);
    EXPECT_EQ(TimbSettingsProcCount(), 0u);
}

// A stream whose read procedure holds until the test lets it go, so a free
// can be started while a read is certainly in flight.
struct HeldRead {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<int> reads{0};
    std::atomic<int> closes{0};
    std::atomic<bool> reading{false};
    std::atomic<bool> closedDuringRead{false};
    uint32_t streamsSeenInside = 0;
};

uint32_t TIMBAPI HeldReadRead(void *buffer, uint32_t length, void *user) {
    HeldRead *held = (HeldRead *)user;
    held->reads++;
    held->reading = true;
    std::unique_lock<std::mutex> guard(held->lock);
    held->entered = true;
    held->changed.notify_all();
    held->changed.wait(guard, [held] { return held->released; });
    guard.unlock();
    // Back into the host while a free of this stream waits: it must not be
    // holding the host's lock.
    held->streamsSeenInside = TimbOpenStreamCount();
    memset(buffer, 0x5A, length);
    held->reading = false;
    return length;
}

void TIMBAPI HeldReadClose(void *user) {
    HeldRead *held = (HeldRead *)user;
    if (held->reading)
        held->closedDuringRead = true;
    held->closes++;
}

uint64_t TIMBAPI HeldReadLength(void *) { return 1000; }

TEST(StandinThreads, AFreeWaitsForTheReadInFlightAndRefusesNewCalls) {
    HeldRead held;
    const FileProcTable procs = {HeldReadClose, HeldReadLength, HeldReadRead, nullptr};
    HostStream stream = TIMB_StreamCreateFileUser(0, 0, &procs, &held);
    ASSERT_NE(stream, 0u);
    uint32_t badBefore = TimbBadHandleCount();

    uint32_t delivered = 0;
    std::thread reader([&] {
        uint8_t bytes[16];
        delivered = TimbStreamRead(stream, bytes, sizeof bytes);
    });
    {
        std::unique_lock<std::mutex> guard(held.lock);
        held.changed.wait(guard, [&] { return held.entered; });
    }
    Bool32 freed = 0;
    std::thread freer([&] { freed = TimbStreamFree(stream); });
    // Once the free has begun, the stream answers nothing more.
    while (TimbStreamLength(stream) != 0)
        std::this_thread::yield();
    uint8_t byte = 0;
    EXPECT_EQ(TimbStreamRead(stream, &byte, 1), 0u);
    EXPECT_EQ(held.reads.load(), 1) << "a read after the free began reached the procedure";
    EXPECT_EQ(held.closes.load(), 0) << "closed while a read was in flight";
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.released = true;
        held.changed.notify_all();
    }
    reader.join();
    freer.join();
    EXPECT_EQ(delivered, 16u);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(held.closes.load(), 1);
    EXPECT_FALSE(held.closedDuringRead.load());
    EXPECT_EQ(held.streamsSeenInside, 1u) << "the stream is listed until its free ends";
    EXPECT_EQ(TimbOpenStreamCount(), 0u);
    EXPECT_EQ(TimbStreamFree(stream), 0) << "freed once only";
    EXPECT_GT(TimbBadHandleCount(), badBefore);
}

// Through the real add-on: one thread reads a stream in small pieces while
// another frees it, directly or by unloading the plugin that made it. Every
// read either delivers the right bytes or, once the free has begun, is
// refused; none runs into the closing stream or the unloaded library.
TEST(StandinThreads, AStreamFreedDuringReadsOnAnotherThreadDeliversOnlyItsOwnBytes) {
    uint32_t plugin = TimbPluginLoad(TIMB_FLV_LIBRARY);
    ASSERT_NE(plugin, 0u);
    std::mt19937 random(31);
    std::vector<fixture::Tag> tags = fixture::RandomTags(random, 60, 3000);
    fixture::TempFile file(fixture::FileBytes(tags));
    fixture::Bytes audio = fixture::AudioStream(tags);
    ASSERT_GT(audio.size(), 20000u);

    const int rounds = 60;
    int wrong = 0, refusedEarly = 0;
    for (int round = 0; round < rounds; round++) {
        HostStream stream = TimbStreamCreateFile(file.path.c_str(), 0);
        ASSERT_NE(stream, 0u);
        std::atomic<int> reads{0};
        std::atomic<int> mismatches{0};
        std::thread reader([&] {
            const size_t piece = 61;
            uint8_t bytes[piece];
            for (size_t at = 0; at < audio.size(); at += piece) {
                uint32_t want = (uint32_t)std::min(piece, audio.size() - at);
                uint32_t got = TimbStreamRead(stream, bytes, want);
                if (got == 0)
                    return; // refused: the free has begun
                if (got != want || memcmp(bytes, audio.data() + at, want) != 0)
                    mismatches++;
                reads++;
            }
        });
        // Free at a different point in each round.
        while (reads.load() < round % 20)
            std::this_thread::yield();
        bool byUnload = round % 3 == 2;
        if (!(byUnload ? TimbPluginFree(plugin) : TimbStreamFree(stream)))
            wrong++;
        reader.join();
        if (byUnload) {
            plugin = TimbPluginLoad(TIMB_FLV_LIBRARY);
            ASSERT_NE(plugin, 0u);
        }
        wrong += mismatches.load();
        if ((size_t)reads.load() * 61 < audio.size())
            refusedEarly++;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(refusedEarly, 0) << "no free overlapped the reads";
    EXPECT_EQ(TimbOpenStreamCount(), 0u);
    EXPECT_EQ(TimbOpenSourceCount(), 0u);
    EXPECT_EQ(TimbPluginFree(plugin), 1);
}

} // namespace
