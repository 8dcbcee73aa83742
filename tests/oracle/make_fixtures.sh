#!/usr/bin/env bash
# Generates the oracle's fixtures into FOLDER: FLV files ffmpeg writes from
# synthetic sources (lavfi sine, aevalsrc, testsrc) with ffmpeg's own
# extraction of their audio beside them; elementary streams ffmpeg encodes
# (ADTS AAC, MP3, AC-3, E-AC-3, native FLAC, Ogg Opus); the enhanced FLV
# files MAKE_ENHANCED_FLV builds from those streams; and the Speex FLV files
# MAKE_SPEEX_FLV (beside MAKE_ENHANCED_FLV unless named) joins from the Ogg
# Speex files speexenc writes. Every command run is recorded in
# FOLDER/COMMANDS.txt; nothing here is committed.
set -euo pipefail

folder=${1:?usage: make_fixtures.sh FOLDER MAKE_ENHANCED_FLV}
make_enhanced_flv=${2:?usage: make_fixtures.sh FOLDER MAKE_ENHANCED_FLV}
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_commands.sh"
make_enhanced_flv=$(realpath "$make_enhanced_flv")
[ -x "$make_enhanced_flv" ] || { echo "make_fixtures.sh: $make_enhanced_flv is not a program" >&2; exit 1; }
start_fixture_folder make_fixtures.sh "$folder"

mux() {
  echo "make_enhanced_flv . $1" >> COMMANDS.txt
  "$make_enhanced_flv" . "$1"
}

# FLV files as ffmpeg's FLV muxer writes them (legacy audio tags).
run -f lavfi -i "$(tone 44100)" -f lavfi -i "$picture" -c:a aac -b:a 64k -c:v libx264 -preset ultrafast legacy_aac_mono_h264.flv
run -f lavfi -i "$(two_tones 48000)" -c:a aac -b:a 96k legacy_aac_stereo.flv
run -f lavfi -i "$(tone 44100)" -f lavfi -i "$picture" -c:a libmp3lame -b:a 64k -c:v flv legacy_mp3_h263.flv
run -f lavfi -i "$(tone 22050 660)" -c:a libmp3lame -b:a 32k legacy_mp3.flv
run -f lavfi -i "$(two_tones 44100)" -f lavfi -i "$picture" -c:a pcm_s16le -c:v flv legacy_pcm_s16le_h263.flv
run -f lavfi -i "$(tone 22050)" -c:a pcm_u8 legacy_pcm_u8.flv
run -f lavfi -i "$(two_tones 11025)" -c:a pcm_u8 legacy_pcm_u8_stereo_11025.flv
run -f lavfi -i "$(tone 8000)" -f lavfi -i "$picture" -c:a pcm_alaw -c:v flv legacy_alaw_h263.flv
run -f lavfi -i "$(tone 8000 660)" -c:a pcm_mulaw legacy_mulaw.flv

# ffmpeg's own extraction: what the stream must equal byte for byte (MP3,
# ADTS, the canonical WAV ffmpeg writes for PCM), or after the WAV header
# (G.711, whose WAV ffmpeg writes with a longer fmt chunk and a fact chunk).
for name in legacy_aac_mono_h264 legacy_aac_stereo; do
  run -i $name.flv -map 0:a -c copy -f adts $name.ffmpeg.adts
done
for name in legacy_mp3_h263 legacy_mp3; do
  run -i $name.flv -map 0:a -c copy -f mp3 -write_xing 0 -id3v2_version 0 -write_id3v1 0 $name.ffmpeg.mp3
done
for name in legacy_pcm_s16le_h263 legacy_pcm_u8 legacy_pcm_u8_stereo_11025; do
  run -i $name.flv -map 0:a -c copy -fflags +bitexact -map_metadata -1 -f wav $name.ffmpeg.wav
done
run -i legacy_alaw_h263.flv -map 0:a -c copy -f alaw legacy_alaw_h263.ffmpeg.alaw
run -i legacy_mulaw.flv -map 0:a -c copy -f mulaw legacy_mulaw.ffmpeg.mulaw

# Elementary streams for the enhanced files.
run -f lavfi -i "$(tone 44100)" -c:a aac -b:a 64k -f adts aac_44100_mono.adts
run -f lavfi -i "$(two_tones 48000)" -c:a aac -b:a 96k -f adts aac_48000_stereo.adts
run -f lavfi -i "$(tone 22050 330)" -c:a aac -b:a 32k -f adts aac_22050_mono.adts
run -f lavfi -i "$(two_tones 44100)" -c:a libmp3lame -b:a 128k -f mp3 -write_xing 0 -id3v2_version 0 -write_id3v1 0 mp3_44100_stereo.mp3
run -f lavfi -i "$(tone 22050 660 4)" -c:a libmp3lame -b:a 32k -f mp3 -write_xing 0 -id3v2_version 0 -write_id3v1 0 mp3_22050_mono_long.mp3
run -f lavfi -i "$(tone 44100 550)" -c:a ac3 -b:a 96k -f ac3 ac3_44100_mono.ac3
run -f lavfi -i "$(two_tones 48000)" -c:a eac3 -b:a 192k -f eac3 eac3_48000_stereo.eac3
run -f lavfi -i "$(two_tones 44100)" -c:a flac -f flac flac_44100_stereo.flac
run -f lavfi -i "$(two_tones 48000)" -c:a libopus -b:a 96k -f ogg opus_48000_stereo.opus
run -f lavfi -i "$(tone 48000 330)" -c:a libopus -application voip -frame_duration 60 -b:a 24k -f ogg opus_48000_mono_60ms.opus

variants=$("$make_enhanced_flv" --list)
for variant in $variants; do
  mux "$variant"
done

# Speex: ffmpeg's FLV files (libspeex, one and three frames a tag), and the
# Ogg Speex files speexenc writes (one frame a packet) that make_speex_flv
# joins into FLV tags.
make_speex_flv=$(realpath "${3:-$(dirname "$make_enhanced_flv")/make_speex_flv}")
command -v speexenc >/dev/null || { echo "make_fixtures.sh: speexenc is missing; run scripts/install-deps.sh" >&2; exit 1; }
speexenc_run() {
  echo "speexenc $*" >> COMMANDS.txt
  speexenc "$@" 2>/dev/null
}
speech_and_silence="aevalsrc=0.5*sin(440*2*PI*t)*mod(floor(t*2)\\,2):s=16000:d=3"
run -f lavfi -i "$(tone 16000)" -c:a libspeex speex_ffmpeg.flv
run -f lavfi -i "$speech_and_silence" -f lavfi -i "$picture" -c:a libspeex -frames_per_packet 3 -vad 1 -dtx 1 \
    -c:v flv speex_ffmpeg_three_frames.flv
run -f lavfi -i "$speech_and_silence" -c:a pcm_s16le speech_and_silence.wav
speexenc_run -w --vbr --dtx speech_and_silence.wav speex_dtx.spx
speexenc_run -w --quality 4 --vad --dtx speech_and_silence.wav speex_vad_q4.spx
speexenc_run -w --quality 4 --vad --dtx --nframes 3 speech_and_silence.wav speex_vad_q4_n3.spx
for variant in $("$make_speex_flv" --list); do
  echo "make_speex_flv . $variant" >> COMMANDS.txt
  "$make_speex_flv" . "$variant"
done
touch READY
