#!/usr/bin/env bash
# Measures the add-on against the physical limit and against ffmpeg, and
# prints the table bench/README.md holds.
#
#   bench/compare.sh BUILD_DIR [--keep]
#
# BUILD_DIR is a build configured with -DTIMB_FLV_BENCH=ON (a release build:
# RelWithDebInfo or Release) and built. The FLV files are generated into
# BUILD_DIR/bench-data (about 3.6 GB on disk, 8.6 GB as files: one is a
# sparse 5 GiB recording) and removed at the end unless --keep. Every figure
# is taken in this one run, on a warm file cache.
set -euo pipefail

build=${1:?usage: bench/compare.sh BUILD_DIR [--keep]}
keep=${2:-}
build=$(cd "$build" && pwd)
data=$build/bench-data
runs=5

for program in make_flv flv_bench flv_extract; do
  [ -x "$build/$program" ] || { echo "compare.sh: $build/$program is missing; build with -DTIMB_FLV_BENCH=ON" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "compare.sh: ffmpeg is not installed" >&2; exit 1; }

mkdir -p "$data"
cleanup() { [ "$keep" = --keep ] || rm -rf "$data"; }
trap cleanup EXIT

# name kind bytes codec
files=(
  "av_1g.flv av 1073741824 mp3"
  "av_aac_1g.flv av 1073741824 aac"
  "av_adpcm_1g.flv av 1073741824 adpcm"
  "audio_256m.flv audio 268435456 aac"
  "huge_256m.flv huge 268435456 aac"
  "sparse_5g.flv sparse 5368709120 aac"
  "av_speex_1g.flv av 1073741824 speex"
  "av_opus_1g.flv av 1073741824 opus"
  "audio_speex_256m.flv audio 268435456 speex"
  "audio_opus_256m.flv audio 268435456 opus"
  "audio_speex1_256m.flv audio 268435456 speex1"
)
paths=()
for entry in "${files[@]}"; do
  read -r name kind bytes codec <<<"$entry"
  "$build/make_flv" "$kind" "$bytes" "$data/$name" "$codec" >"$data/$name.largest"
  echo "$codec" >"$data/$name.codec"
  paths+=("$data/$name")
done

warm() { cat "$@" >/dev/null; }

warm "${paths[@]}"
"$build/flv_bench" --benchmark_filter='^(RawRead|LeastWalk|LeastCopy|Create|Extract|SeekNewest|SeekOlder)/' \
  --benchmark_out="$data/bench.json" --benchmark_out_format=json "${paths[@]}" >&2
# Speex beside Opus: the two audio-only files in one process, their runs
# interleaved, so that the machine's drift falls on both alike.
pair=("$data/audio_speex_256m.flv" "$data/audio_opus_256m.flv")
warm "${pair[@]}"
"$build/flv_bench" --benchmark_filter='^(Create|Extract)/' --benchmark_repetitions=15 \
  --benchmark_enable_random_interleaving=true --benchmark_out="$data/pair.json" --benchmark_out_format=json \
  "${pair[@]}" >&2
# Peak memory over the baseline of a process that has done nothing else.
for path in "${paths[@]}"; do
  warm "$path"
  "$build/flv_bench" --benchmark_filter='^Memory/' --benchmark_out="$path.memory.json" \
    --benchmark_out_format=json "$path" >&2
done

python3 - "$build" "$data" "$runs" "${paths[@]}" <<'PY'
import json, os, platform, statistics, subprocess, sys, time

build, data, runs, paths = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]

def load(path):
    return {b["name"]: b for b in json.load(open(path))["benchmarks"]}

bench = load(os.path.join(data, "bench.json"))

def find(prefix, name):
    for key, value in bench.items():
        if key.startswith(prefix + "/" + name):
            return value
    raise SystemExit("compare.sh: no %s figure for %s" % (prefix, name))

def wall(command):
    """Median wall time of a whole process, warm cache."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

def mib(n):
    return "%.2f MiB" % (n / 1048576)

def kib(n):
    return "%.1f KiB" % (n / 1024)

def verdict(ok):
    return "met" if ok else "**not met**"

# Targets by kind of file and codec: the audio-only AAC recording must be
# scanned and read as fast as the file itself; the 1 GB MP3 and AAC
# recordings must stay as fast as 1.1.0 made them (0.22 of the raw read);
# the large-record files keep their earlier targets. The ADPCM, Speex and
# Opus variants are held to their own targets below the table: an hour of
# ADPCM, Speex's cost per byte beside Opus's.
targets = {
    ("av", "mp3"): {"create": 0.22, "extract": 0.23},
    ("av", "aac"): {"create": 0.22, "extract": 0.23},
    ("audio", "aac"): {"create": 1.0, "extract": 1.2},
    ("huge", "aac"): {"create": 1.0, "extract": 0.5},
    ("sparse", "aac"): {"create": 1.0, "extract": 0.5},
}

def kind_of(name):
    return name.split("_")[0]

def ratio_row(label, what, measured, raw, limit):
    if limit is None:
        return (label, what, "%.1f ms / %.1f ms" % (measured, raw), "%.2f" % (measured / raw), "", "")
    return (label, what, "%.1f ms / %.1f ms" % (measured, raw), "%.2f" % (measured / raw), "<= %.2f" % limit,
            verdict(measured <= limit * raw))

def seek_rows(label, figures, limit):
    return [
        ("", label + " seek: bytes read, mean / most",
         "%s / %s" % (kib(figures["bytes_per_seek"]), kib(figures["most_bytes_per_seek"])),
         "%.2f of limit" % (figures["most_bytes_per_seek"] / limit), "most <= %s" % kib(limit),
         verdict(figures["most_bytes_per_seek"] <= limit)),
        ("", label + " seek: time, read calls",
         "%.3f ms, %.1f calls" % (figures["real_time"] / 100, figures["reads_per_seek"]), "", "", ""),
    ]

rows, reads, per_audio_byte = [], [], []
for path in paths:
    name = os.path.basename(path)
    size = os.path.getsize(path)
    largest = int(open(path + ".largest").read().split()[1])
    raw = find("RawRead", name)["real_time"]
    create = find("Create", name)
    extract = find("Extract", name)
    newest = find("SeekNewest", name)
    older = find("SeekOlder", name)
    memory = next(iter(load(path + ".memory.json").values()))
    codec = open(path + ".codec").read().strip()
    target = targets.get((kind_of(name), codec), {"create": None, "extract": None})

    raw_process = wall(["dd", "if=" + path, "of=/dev/null", "bs=32K", "status=none"])
    ours_process = wall([os.path.join(build, "flv_extract"), path, "/dev/null"])
    # What a user would otherwise run: a copy of the frames (Speex as raw
    # packets), or for ADPCM, which no container carries, a decode to WAV.
    # ffmpeg reads no enhanced FLV, so there is none for Opus.
    ffmpeg_output = {"mp3": ["-c", "copy", "-f", "mp3"], "aac": ["-c", "copy", "-f", "adts"],
                     "adpcm": ["-c:a", "pcm_s16le", "-f", "wav"], "speex": ["-c", "copy", "-f", "data"],
                     "speex1": ["-c", "copy", "-f", "data"]}.get(codec)
    ffmpeg_label = "ffmpeg -c:a pcm_s16le -f wav" if codec == "adpcm" else "ffmpeg -c copy"
    ffmpeg_process = wall(["ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", path, "-map", "0:a"] +
                          ffmpeg_output + ["-y", "/dev/null"]) if ffmpeg_output else None

    # A seek reads at most 64 KiB beyond the start of the record that holds
    # its target, and that record.
    seek_limit = 65536 + newest["largest_audio_payload"] + 15
    index_bytes = newest["index_bytes"]
    memory_limit = 524288 + index_bytes
    label = "%s (%s, largest record %s)" % (name, mib(size), mib(largest))
    rows += [
        ratio_row(label, "creation (whole scan) / raw 32 KiB read", create["real_time"], raw, target["create"]),
        ratio_row("", "extraction via FlvFileRead / raw read", extract["real_time"], raw, target["extract"]),
        ("", "whole process: flv_extract / dd bs=32K", "%.0f ms / %.0f ms" % (ours_process * 1e3, raw_process * 1e3),
         "%.2f" % (ours_process / raw_process), "<= 2", verdict(ours_process <= 2 * raw_process)),
        ("", "whole process: flv_extract / " + ffmpeg_label, "%.0f ms / %.0f ms" % (ours_process * 1e3, ffmpeg_process * 1e3),
         "%.2f" % (ours_process / ffmpeg_process), "< 1", verdict(ours_process < ffmpeg_process)) if ffmpeg_process else
        ("", "whole process: flv_extract / ffmpeg -c copy", "%.0f ms / (ffmpeg reads no enhanced FLV)" % (ours_process * 1e3),
         "", "", ""),
    ]
    rows += seek_rows("newest stream", newest, seek_limit)
    rows += seek_rows("older stream", older, seek_limit)
    rows += [
        ("", "the stream's index: slots, memory", "%.0f slots, %s" % (newest["index_slots"], kib(index_bytes)),
         "%.3f %% of the file" % (100.0 * index_bytes / size), "<= 0.1 %", verdict(index_bytes <= size / 1000)),
        ("", "peak memory over baseline (largest record %s)" % mib(largest), mib(memory["peak_over_baseline"]),
         "%.2f of limit" % (memory["peak_over_baseline"] / memory_limit), "<= 0.50 MiB + index",
         verdict(memory["peak_over_baseline"] <= memory_limit)),
    ]
    if kind_of(name) == "audio":
        # What no walk over this file can beat with reads: the record headers
        # stepped over, and each audio payload copied out besides.
        rows += [
            ratio_row("", "the least walk (headers only) / raw read", find("LeastWalk", name)["real_time"], raw, None),
            ratio_row("", "the least extraction (headers, payloads copied) / raw read",
                      find("LeastCopy", name)["real_time"], raw, None),
        ]
    if codec == "adpcm":
        # The stream's 16-bit samples, 44.1 kHz stereo: what an hour of them costs.
        audio_seconds = (extract["bytes_per_second"] * extract["real_time"] / 1e3 - 44) / (44100 * 4)
        hour = 3600 / audio_seconds
        rows += [
            ("", "an hour of 44.1 kHz stereo ADPCM (%.0f s here): extraction via FlvFileRead" % audio_seconds,
             "%.2f s" % (extract["real_time"] / 1e3 * hour), "%.0fx real time" % (audio_seconds / (extract["real_time"] / 1e3)),
             "< 3.6 s", verdict(extract["real_time"] / 1e3 * hour < 3.6)),
            ("", "an hour: whole process flv_extract, the file read included", "%.2f s" % (ours_process * hour),
             "%.0fx real time" % (audio_seconds / ours_process), "< 3.6 s", verdict(ours_process * hour < 3.6)),
        ]
    reads.append((name, "%.3f" % create["read_bytes_per_file_byte"], "%.0f" % create["read_calls"],
                  "%.3f" % extract["read_bytes_per_file_byte"], "%.0f" % extract["read_calls"]))
    audio = extract["bytes_per_second"] * extract["real_time"] / 1e3  # real_time in ms
    per_audio_byte.append((name, codec, mib(audio), "%.2f" % (create["real_time"] * 1e6 / audio),
                           "%.2f" % (extract["real_time"] * 1e6 / audio)))

# The interleaved runs of one figure. Their median is what the target is
# held to: on a shared machine a rare run can be far faster than the rest
# (a third, against a spread of a few per cent), so the best of them says
# more about that run than about the code. The best is shown beside it.
def pair_runs(name):
    return [b["real_time"] for b in json.load(open(os.path.join(data, "pair.json")))["benchmarks"]
            if b["name"] == name and b.get("run_type") == "iteration"]

audio_bytes = {row[0]: float(row[2].split()[0]) * 1048576 for row in per_audio_byte}
pair_rows = []
for figure, prefix in (("creation", "Create"), ("extraction", "Extract")):
    cost = {}
    for codec in ("speex", "opus"):
        times = pair_runs("%s/audio_%s_256m.flv/real_time" % (prefix, codec))
        per_byte = 1e6 / audio_bytes["audio_%s_256m.flv" % codec]
        cost[codec] = (statistics.median(times) * per_byte, min(times) * per_byte)
    ratio = cost["speex"][0] / cost["opus"][0]
    pair_rows.append((figure, "%.2f (%.2f)" % cost["speex"], "%.2f (%.2f)" % cost["opus"], "%.2f (%.2f)" %
                      (ratio, cost["speex"][1] / cost["opus"][1]), "<= 1.00", verdict(ratio <= 1.0)))

def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
memory_total = next((l.split()[1] for l in open("/proc/meminfo") if l.startswith("MemTotal")), "0")
print("- Machine: %s, %d cores, %.0f GiB RAM, Linux %s" % (cpu, os.cpu_count(), int(memory_total) / 1048576, platform.release()))
print("- Date: %s" % time.strftime("%Y-%m-%d %H:%M %Z"))
print("- Whole-process times: median of %d runs; in-process: Google Benchmark real time." % runs)
print()
print_table(("File", "Figure", "Measured", "Ratio", "Target", ""), rows)
print()
print("Reads made (bytes read per byte of the file, read calls):")
print()
print_table(("File", "creation bytes/file", "creation calls", "extraction bytes/file", "extraction calls"), reads)
print()
print("Cost per byte of the audio stream (ns): what a codec's form costs, Speex beside Opus:")
print()
print_table(("File", "codec", "audio stream", "creation ns/byte", "extraction ns/byte"), per_audio_byte)
print()
print("Speex (as Flash writes it) beside Opus, the two audio-only files in one process, runs")
print("interleaved, median of 15 and in brackets the best (ns per byte of the audio stream):")
print()
print_table(("Figure", "Speex", "Opus", "Speex / Opus", "Target", ""), pair_rows)
PY
