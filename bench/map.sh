#!/usr/bin/env bash
# What drawing a file's map costs next to describing it: flvaudio info FILE
# and flvaudio info --map OUT.svg FILE, each the median of 5 runs on a warm
# file cache, on a 1 GB recording and on a sparse 5 GiB one, with the size of
# the picture.
#
#   bench/map.sh BUILD_DIR [--keep]
#
# BUILD_DIR is a build configured with -DTIMB_FLV_BENCH=ON and built (it
# needs make_flv and flvaudio). The files go to BUILD_DIR/bench-map (1 GB on
# disk) and are removed at the end unless --keep.
set -euo pipefail

build=${1:?usage: bench/map.sh BUILD_DIR [--keep]}
keep=${2:-}
build=$(cd "$build" && pwd)
data=$build/bench-map
runs=5

for program in make_flv flvaudio; do
  [ -x "$build/$program" ] || { echo "map.sh: $build/$program is missing; build with -DTIMB_FLV_BENCH=ON" >&2; exit 1; }
done
mkdir -p "$data"
cleanup() { [ "$keep" = --keep ] || rm -rf "$data"; }
trap cleanup EXIT

# name kind bytes codec
files=("av_1g.flv av 1073741824 mp3" "sparse_5g.flv sparse 5368709120 aac")

milliseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| File | info | info --map | ratio | picture |"
echo "|---|---|---|---|---|"
for entry in "${files[@]}"; do
  read -r name kind bytes codec <<<"$entry"
  file=$data/$name
  [ -f "$file" ] || "$build/make_flv" "$kind" "$bytes" "$file" "$codec" >/dev/null
  cat "$file" >/dev/null
  plain=() mapped=()
  for run in $(seq $runs); do
    plain+=("$(milliseconds "$build/flvaudio" info -q "$file")")
    mapped+=("$(milliseconds "$build/flvaudio" info -q --map "$data/map.svg" -y "$file")")
  done
  p=$(printf '%s\n' "${plain[@]}" | median)
  m=$(printf '%s\n' "${mapped[@]}" | median)
  printf '| %s | %d ms | %d ms | %.2f | %d KiB |\n' "$name" "$p" "$m" "$(echo "$m / $p" | bc -l)" \
    $(($(stat -c %s "$data/map.svg") / 1024))
done
