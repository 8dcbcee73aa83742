#!/usr/bin/env bash
# flvaudio extract over a folder of 200 small recordings, one file at a time
# (-j 1) and two at a time (-j 2), timed side by side in one run, and the
# ratio bench/README.md records.
#
#   bench/parallel.sh BUILD_DIR [--keep]
#
# BUILD_DIR is a build configured with -DTIMB_FLV_BENCH=ON and built (it
# needs make_flv and flvaudio). Two folders of recordings are generated into
# BUILD_DIR/bench-parallel (BENCH_DATA=FOLDER puts them in
# FOLDER/bench-parallel, on another file system): microphone recordings (AAC
# audio alone, which the stream frames as ADTS) and webcam recordings (MP3
# audio with video), 200 of each, of 1.5 to 2.5 MiB. Each round extracts a
# folder with -j 1 and then with -j 2 into a new output folder, after a
# sync, on a warm file cache; the figure is the median of the rounds (7, and
# 21 for the webcam recordings, whose runs are short). For what the machine
# itself gives, each round also runs two flvaudio -j 1 processes side by
# side, each on half of the folder (hard links to its files), into one
# output folder. Outputs are removed only after the last round: a file
# system reuses the room of files deleted a moment ago slowly, which no real
# run meets. The outputs of both are held against each other byte for byte.
# Removed at the end unless --keep.
set -euo pipefail

build=${1:?usage: bench/parallel.sh BUILD_DIR [--keep]}
keep=${2:-}
build=$(cd "$build" && pwd)
data=${BENCH_DATA:-$build}/bench-parallel
count=200

for program in make_flv flvaudio; do
  [ -x "$build/$program" ] || { echo "parallel.sh: $build/$program is missing; build with -DTIMB_FLV_BENCH=ON" >&2; exit 1; }
done

rm -rf "$data"
mkdir -p "$data"
cleanup() { [ "$keep" = --keep ] || rm -rf "$data"; }
trap cleanup EXIT

# name kind codec rounds: more rounds for the set whose runs are short, whose
# times a busy machine upsets more
sets=("microphone audio aac 7" "webcam av mp3 21")
for entry in "${sets[@]}"; do
  read -r name kind codec rounds <<<"$entry"
  mkdir -p "$data/$name"
  mkdir -p "$data/$name-half-1" "$data/$name-half-2"
  for i in $(seq -w 1 $count); do
    bytes=$((1536 * 1024 + 10#$i * 5 * 1024))
    "$build/make_flv" "$kind" "$bytes" "$data/$name/r$i.flv" "$codec" >/dev/null
    ln "$data/$name/r$i.flv" "$data/$name-half-$((10#$i % 2 + 1))/r$i.flv"
  done
done

# Extracts folder $1 with -j $2 into the new folder $3 and prints the
# seconds it took and the processors it kept busy meanwhile ((user + system)
# / elapsed: near 2 when -j 2 had two).
timed_run() {
  sync
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$build/flvaudio" extract -q -j "$2" "$1" -d "$3" 2>/dev/null; } 2>&1)
  read -r real user system <<<"$times"
  echo "$real $(echo "($user + $system) / $real" | bc -l)"
}

# Extracts the halves $1-half-1 and $1-half-2 by two processes side by side
# into the one new folder $2, as -j 2 writes into one, and prints the
# seconds it took.
timed_halves() {
  sync
  local TIMEFORMAT='%3R'
  { time {
    "$build/flvaudio" extract -q -j 1 "$1-half-1" -d "$2" 2>/dev/null &
    "$build/flvaudio" extract -q -j 1 "$1-half-2" -d "$2" 2>/dev/null
    wait
  }; } 2>&1
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| Recordings | files | MiB | -j 1 (s) | -j 2 (s) | -j 1 / -j 2 | processors busy, -j 1 / -j 2 | two processes (s) | -j 1 / two processes |"
echo "|---|---|---|---|---|---|---|---|---|"
for entry in "${sets[@]}"; do
  read -r name kind codec rounds <<<"$entry"
  folder=$data/$name
  cat "$folder"/*.flv >/dev/null
  : >"$data/times-1"
  : >"$data/times-2"
  : >"$data/times-halves"
  for round in $(seq $rounds); do
    timed_run "$folder" 1 "$data/out-$name-1-$round" >>"$data/times-1"
    timed_run "$folder" 2 "$data/out-$name-2-$round" >>"$data/times-2"
    timed_halves "$folder" "$data/out-$name-halves-$round" >>"$data/times-halves"
  done
  diff -r "$data/out-$name-1-1" "$data/out-$name-2-$rounds" >/dev/null ||
    { echo "parallel.sh: -j 2 wrote other bytes than -j 1" >&2; exit 1; }
  rm -rf "$data"/out-*
  m1=$(cut -d' ' -f1 "$data/times-1" | median)
  m2=$(cut -d' ' -f1 "$data/times-2" | median)
  b1=$(cut -d' ' -f2 "$data/times-1" | median)
  b2=$(cut -d' ' -f2 "$data/times-2" | median)
  mh=$(median <"$data/times-halves")
  mib=$(du -sm --apparent-size "$folder" | cut -f1)
  printf '| %s (%s, %s) | %d | %d | %.3f | %.3f | %.2f | %.2f / %.2f | %.3f | %.2f |\n' "$name" "$kind" "$codec" \
    $count "$mib" "$m1" "$m2" "$(echo "$m1 / $m2" | bc -l)" "$b1" "$b2" "$mh" "$(echo "$m1 / $mh" | bc -l)"
done
