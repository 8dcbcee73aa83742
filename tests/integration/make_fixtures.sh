#!/usr/bin/env bash
# Generates the integration fixtures into FOLDER with ffmpeg from synthetic
# sources (lavfi sine and testsrc), and beside each file ffmpeg's own view of
# its audio, the reference the tests compare against: its extraction (MP3,
# ADTS, or the raw packets of codecs with no file form of their own) or its
# decoded samples (PCM, G.711 and ADPCM, which come out as WAV).
# Every command run is recorded in FOLDER/COMMANDS.txt.
set -euo pipefail

folder=${1:?usage: make_fixtures.sh FOLDER}
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture_commands.sh"
start_fixture_folder make_fixtures.sh "$folder"

# Full-range noise costs a lossless encoder about 1.4 MiB a frame.
noise="nullsrc=size=1280x720:rate=2:duration=2,geq=lum='random(1)*255':cb=128:cr=128"

run -f lavfi -i "$(tone 44100)" -f lavfi -i "$picture" -c:a libmp3lame -b:a 64k -c:v flv mp3_h263.flv
run -f lavfi -i "$(tone 22050 660)" -c:a libmp3lame -b:a 32k mp3_only.flv
run -f lavfi -i "$(tone 44100)" -f lavfi -i "$picture" -c:a aac -b:a 64k -c:v libx264 -preset ultrafast aac_h264.flv
run -f lavfi -i "$(tone 48000 330)" -ac 2 -c:a aac -b:a 96k aac_stereo_only.flv
run -f lavfi -i "$(tone 44100)" -c:a pcm_s16le pcm_s16le.flv
run -f lavfi -i "$(tone 22050)" -c:a pcm_u8 pcm_u8.flv
run -f lavfi -i "$(tone 8000)" -c:a pcm_alaw g711_alaw.flv
run -f lavfi -i "$(tone 8000 550)" -c:a pcm_mulaw g711_mulaw.flv
run -f lavfi -i "$(tone 22050)" -c:a adpcm_swf adpcm.flv
run -f lavfi -i "$(tone 16000)" -c:a nellymoser nellymoser.flv
run -f lavfi -i "$(tone 16000)" -c:a libspeex speex.flv
run -f lavfi -i "$(tone 44100 440 2)" -f lavfi -i "$noise" -c:a libmp3lame -b:a 64k \
    -c:v libx264 -preset ultrafast -qp 0 -g 2 mp3_large_keyframes.flv
run -f lavfi -i "$picture" -c:v flv video_only.flv

for name in mp3_h263 mp3_only mp3_large_keyframes; do
  run -i $name.flv -map 0:a -c copy -f mp3 -write_xing 0 -id3v2_version 0 -write_id3v1 0 $name.ffmpeg.mp3
done
for name in aac_h264 aac_stereo_only; do
  run -i $name.flv -map 0:a -c copy -f adts $name.ffmpeg.aac
done
for name in nellymoser speex; do
  run -i $name.flv -map 0:a -c copy -f data $name.ffmpeg.data
done
# ffmpeg's native Speex decoder differs from libspeex: the reference is libspeex's.
run -c:a libspeex -i speex.flv -map 0:a -c:a pcm_s16le -f s16le speex.libspeex.s16
for name in pcm_s16le pcm_u8 g711_alaw g711_mulaw adpcm; do
  run -i $name.flv -map 0:a -c:a pcm_s16le -f s16le $name.ffmpeg.s16
done
touch READY
