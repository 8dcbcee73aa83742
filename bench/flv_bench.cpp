// In-process figures for each FLV file named on the command line, all in
// one run so they can be set against each other:
//   RawRead     the file read front to back with 32 KiB reads: the limit
//   LeastWalk   the least any scan does: the file read into a 256 KiB
//               window, stepping from record header to record header
//   LeastCopy   the least any extraction does: LeastWalk, copying each
//               audio payload out 32 KiB at a time
//   Create      stream creation, which scans the whole file
//   Extract     the whole audio byte stream through FlvFileRead, 32 KiB a call
//   SeekNewest  100 random seeks on the stream created last
//   SeekOlder   the same on a stream created before another one; every
//               stream seeks from a position index of its own
//   Memory      peak resident memory over the baseline during create, read,
//               seek and close, against half a MiB whatever the video
// Bytes and read calls per seek come from /proc/self/io (every read(2) the
// process makes, file cache or not); memory from VmHWM after clear_refs.
//
//   flv_bench [--benchmark_...] FILE...
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_host.h"

namespace {

const uint32_t rawReadSize = 32768;
const uint32_t extractReadSize = 32768;
const int seeksPerRun = 100;
const uint32_t seekSeed = 20240611;
const uint64_t memoryLimit = 1 << 19; // the payload buffer holds audio only

// Reads of the process so far, from /proc/self/io. Reading that file is a
// read itself; Since() takes it out again.
struct IoSample {
    uint64_t bytes;
    uint64_t calls;
    uint64_t ownBytes; // what reading this sample returned
};

int ioFile = -1;

uint64_t IoField(const char *text, const char *name) {
    const char *at = strstr(text, name);
    return at == nullptr ? 0 : strtoull(at + strlen(name), nullptr, 10);
}

IoSample SampleIo() {
    if (ioFile < 0)
        ioFile = open("/proc/self/io", O_RDONLY);
    char text[512];
    ssize_t n = pread(ioFile, text, sizeof text - 1, 0);
    if (n <= 0) {
        fprintf(stderr, "flv_bench: /proc/self/io cannot be read\n");
        exit(1);
    }
    text[n] = 0;
    return {IoField(text, "rchar: "), IoField(text, "syscr: "), (uint64_t)n};
}

IoSample IoSince(const IoSample &before) {
    IoSample now = SampleIo();
    return {now.bytes - before.bytes - before.ownBytes, now.calls - before.calls - 1, 0};
}

uint64_t StatusKb(const char *field) {
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    uint64_t kb = 0;
    size_t length = strlen(field);
    while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, field, length) == 0 && line[length] == ':')
            kb = strtoull(line + length + 1, nullptr, 10);
    if (status != nullptr)
        fclose(status);
    return kb;
}

// Sets the high-water mark back to the present resident size.
void ResetPeakMemory() {
    FILE *refs = fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr || fputs("5", refs) < 0 || fclose(refs) != 0) {
        fprintf(stderr, "flv_bench: cannot reset the memory high-water mark\n");
        exit(1);
    }
}

// The largest payload in the file (of records of `type`, 0: any), by a
// plain walk over its record headers.
uint32_t LargestPayload(const std::string &path, uint8_t type = 0) {
    int file = open(path.c_str(), O_RDONLY);
    uint32_t largest = 0;
    uint8_t header[15];
    for (off_t at = 9; file >= 0 && pread(file, header, sizeof header, at) == (ssize_t)sizeof header;) {
        uint32_t size = (uint32_t)header[5] << 16 | (uint32_t)header[6] << 8 | header[7];
        if (size > largest && (type == 0 || header[4] == type))
            largest = size;
        at += size + 15;
    }
    if (file >= 0)
        close(file);
    return largest;
}

FlvStream *CreateOrDie(const std::string &path) {
    FlvStream *stream = benchhost::CreateStream(path);
    if (stream == nullptr) {
        fprintf(stderr, "flv_bench: no stream over %s\n", path.c_str());
        exit(1);
    }
    return stream;
}

uint64_t ReadAll(FlvStream *stream, std::vector<uint8_t> &buffer) {
    uint64_t delivered = 0;
    while (delivered < stream->audioLength) {
        uint32_t got = FlvFileRead(buffer.data(), (uint32_t)buffer.size(), stream);
        delivered += got;
        if (got < buffer.size())
            break;
    }
    return delivered;
}

std::vector<uint64_t> SeekOffsets(uint64_t audioLength) {
    std::mt19937_64 random(seekSeed);
    std::uniform_int_distribution<uint64_t> offset(0, audioLength - 1);
    std::vector<uint64_t> offsets;
    for (int i = 0; i < seeksPerRun; i++)
        offsets.push_back(offset(random));
    return offsets;
}

void RawRead(benchmark::State &state, std::string path) {
    std::vector<uint8_t> buffer(rawReadSize);
    uint64_t total = 0;
    for (auto _ : state) {
        int file = open(path.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(file, buffer.data(), buffer.size())) > 0)
            total += (uint64_t)n;
        close(file);
    }
    state.SetBytesProcessed((int64_t)total);
}

// The floor under the add-on's own walks: no framing, no damage rule, no
// index, just the record headers read through a window the size the
// add-on's walk grows to. `deliver` gets each audio payload in the window.
template <typename Deliver> uint64_t WalkHeaders(const std::string &path, Deliver deliver) {
    const size_t windowSize = 262144, headerSize = 15;
    static std::vector<uint8_t> window(windowSize);
    int file = open(path.c_str(), O_RDONLY);
    uint64_t position = 9, windowStart = 0, windowEnd = 0, audio = 0;
    for (;;) {
        if (position + headerSize > windowEnd) {
            ssize_t n = pread(file, window.data(), windowSize, (off_t)position);
            if (n < (ssize_t)headerSize)
                break;
            windowStart = position;
            windowEnd = position + (uint64_t)n;
        }
        const uint8_t *header = window.data() + (position - windowStart);
        uint32_t size = (uint32_t)header[5] << 16 | (uint32_t)header[6] << 8 | header[7];
        if (header[4] == 8 && size > 1) {
            uint64_t payloadEnd = position + headerSize + size;
            if (payloadEnd > windowEnd) // a payload past the window: the window moves to it
                windowEnd = 0;
            else
                deliver(header + headerSize + 1, size - 1);
            audio += size - 1;
        }
        position += headerSize + size;
    }
    close(file);
    return audio;
}

void LeastWalk(benchmark::State &state, std::string path) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkHeaders(path, [](const uint8_t *, uint32_t) {}));
}

void LeastCopy(benchmark::State &state, std::string path) {
    std::vector<uint8_t> out(extractReadSize);
    for (auto _ : state) {
        size_t filled = 0;
        WalkHeaders(path, [&](const uint8_t *payload, uint32_t size) {
            while (size > 0) {
                size_t part = std::min<size_t>(size, out.size() - filled);
                memcpy(out.data() + filled, payload, part);
                payload += part;
                size -= (uint32_t)part;
                filled = filled + part == out.size() ? 0 : filled + part;
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
}

// Bytes read per byte of the file, and read calls, for what `work` does.
template <typename Work> void CountReads(benchmark::State &state, const std::string &path, Work work) {
    struct stat info;
    stat(path.c_str(), &info);
    IoSample before = SampleIo();
    work();
    IoSample used = IoSince(before);
    state.counters["read_bytes_per_file_byte"] = (double)used.bytes / (double)info.st_size;
    state.counters["read_calls"] = (double)used.calls;
}

void Create(benchmark::State &state, std::string path) {
    CountReads(state, path, [&] { benchhost::CloseStream(CreateOrDie(path)); });
    for (auto _ : state) {
        FlvStream *stream = CreateOrDie(path);
        state.PauseTiming();
        benchhost::CloseStream(stream);
        state.ResumeTiming();
    }
}

void Extract(benchmark::State &state, std::string path) {
    std::vector<uint8_t> buffer(extractReadSize);
    FlvStream *counted = CreateOrDie(path);
    CountReads(state, path, [&] { ReadAll(counted, buffer); });
    benchhost::CloseStream(counted);
    uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FlvStream *stream = CreateOrDie(path);
        state.ResumeTiming();
        uint64_t delivered = ReadAll(stream, buffer);
        state.PauseTiming();
        bool whole = delivered == stream->audioLength;
        benchhost::CloseStream(stream);
        if (!whole) {
            state.SkipWithError("the stream ended before its length");
            break;
        }
        total += delivered;
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)total);
}

// Seeks `stream` to every offset once, measuring each seek's reads.
void CountSeekReads(benchmark::State &state, FlvStream *stream, const std::vector<uint64_t> &offsets) {
    uint64_t bytes = 0, calls = 0, mostBytes = 0;
    for (uint64_t offset : offsets) {
        IoSample before = SampleIo();
        if (!FlvFileSeek(offset, stream))
            state.SkipWithError("a seek inside the stream was refused");
        IoSample used = IoSince(before);
        bytes += used.bytes;
        calls += used.calls;
        if (used.bytes > mostBytes)
            mostBytes = used.bytes;
    }
    state.counters["bytes_per_seek"] = (double)bytes / (double)offsets.size();
    state.counters["most_bytes_per_seek"] = (double)mostBytes;
    state.counters["reads_per_seek"] = (double)calls / (double)offsets.size();
}

const uint8_t audioTag = 8;

void TimeSeeks(benchmark::State &state, FlvStream *stream, const std::vector<uint64_t> &offsets) {
    for (auto _ : state)
        for (uint64_t offset : offsets)
            benchmark::DoNotOptimize(FlvFileSeek(offset, stream));
    state.SetItemsProcessed((int64_t)(state.iterations() * offsets.size()));
}

// What the stream's own index costs while it is open.
void CountIndex(benchmark::State &state, const FlvStream *stream, const std::string &path) {
    struct stat info;
    stat(path.c_str(), &info);
    uint64_t bytes = stream->index == nullptr ? 0 : sizeof(FlvIndex) + stream->index->capacity * sizeof(IndexSlot);
    state.counters["index_bytes"] = (double)bytes;
    state.counters["index_bytes_per_mib"] = (double)bytes * 1048576.0 / (double)info.st_size;
    state.counters["index_slots"] = stream->index == nullptr ? 0.0 : (double)stream->index->used;
}

void SeekNewest(benchmark::State &state, std::string path) {
    FlvStream *stream = CreateOrDie(path);
    std::vector<uint64_t> offsets = SeekOffsets(stream->audioLength);
    CountSeekReads(state, stream, offsets);
    CountIndex(state, stream, path);
    state.counters["largest_audio_payload"] = (double)LargestPayload(path, audioTag);
    TimeSeeks(state, stream, offsets);
    benchhost::CloseStream(stream);
}

void SeekOlder(benchmark::State &state, std::string path) {
    FlvStream *older = CreateOrDie(path);
    FlvStream *newest = CreateOrDie(path);
    std::vector<uint64_t> offsets = SeekOffsets(older->audioLength);
    CountSeekReads(state, older, offsets);
    TimeSeeks(state, older, offsets);
    benchhost::CloseStream(newest);
    benchhost::CloseStream(older);
}

void Memory(benchmark::State &state, std::string path) {
    uint32_t largest = LargestPayload(path);
    std::vector<uint8_t> buffer(extractReadSize);
    uint64_t peak = 0;
    for (auto _ : state) {
        uint64_t baselineKb = StatusKb("VmRSS");
        ResetPeakMemory();
        FlvStream *stream = CreateOrDie(path);
        ReadAll(stream, buffer);
        for (uint64_t offset : SeekOffsets(stream->audioLength)) {
            FlvFileSeek(offset, stream);
            FlvFileRead(buffer.data(), (uint32_t)buffer.size(), stream);
        }
        benchhost::CloseStream(stream);
        peak = (StatusKb("VmHWM") - baselineKb) * 1024;
    }
    state.counters["peak_over_baseline"] = (double)peak;
    state.counters["largest_payload"] = (double)largest;
    state.counters["limit"] = (double)memoryLimit;
}

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The timed figures, each in milliseconds of real time, in the order they run.
const struct {
    const char *name;
    void (*run)(benchmark::State &state, std::string path);
} timedFigures[] = {
    {"RawRead", RawRead}, {"LeastWalk", LeastWalk},   {"LeastCopy", LeastCopy}, {"Create", Create},
    {"Extract", Extract}, {"SeekNewest", SeekNewest}, {"SeekOlder", SeekOlder},
};

void RegisterFor(const std::string &path) {
    std::string name = BaseName(path);
    for (const auto &figure : timedFigures)
        benchmark::RegisterBenchmark((std::string(figure.name) + "/" + name).c_str(), figure.run, path)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Memory/" + name).c_str(), Memory, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: flv_bench [--benchmark_...] FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; i++)
        RegisterFor(argv[i]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
