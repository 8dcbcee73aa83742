#!/usr/bin/env bash
# Generates the Flash ADPCM fixtures into FOLDER: FLV files ffmpeg's
# adpcm_swf encoder writes from synthetic sources (lavfi sine, aevalsrc,
# testsrc), and the files MAKE_ADPCM_FLV writes through the tests' own
# encoder, each with the samples it encoded beside it. Every command run is
# recorded in FOLDER/COMMANDS.txt; nothing here is committed.
set -euo pipefail

folder=${1:?usage: make_adpcm_fixtures.sh FOLDER MAKE_ADPCM_FLV}
make_adpcm_flv=${2:?usage: make_adpcm_fixtures.sh FOLDER MAKE_ADPCM_FLV}
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_commands.sh"
make_adpcm_flv=$(realpath "$make_adpcm_flv")
[ -x "$make_adpcm_flv" ] || { echo "make_adpcm_fixtures.sh: $make_adpcm_flv is not a program" >&2; exit 1; }
start_fixture_folder make_adpcm_fixtures.sh "$folder"

encode() {
  echo "make_adpcm_flv . $1" >> COMMANDS.txt
  "$make_adpcm_flv" . "$1"
}


# ffmpeg's own: 4-bit codes, one 4096-sample block a tag.
run -f lavfi -i "$(tone 11025)" -c:a adpcm_swf adpcm_ffmpeg_11025_mono.flv
run -f lavfi -i "$(two_tones 22050)" -c:a adpcm_swf adpcm_ffmpeg_22050_stereo.flv
run -f lavfi -i "$(tone 44100 550)" -f lavfi -i "$picture" -c:a adpcm_swf -c:v flv adpcm_ffmpeg_44100_mono_h263.flv
run -f lavfi -i "$(two_tones 44100)" -c:a adpcm_swf adpcm_ffmpeg_44100_stereo.flv

# The tests' own encoder: 2- to 5-bit codes, 5512 Hz, several blocks a tag.
for variant in $("$make_adpcm_flv" --list); do
  encode "$variant"
done
touch READY
