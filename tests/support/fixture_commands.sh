# What the ffmpeg fixture scripts share, sourced by each: a fresh fixture
# folder with its record of commands, ffmpeg run quietly and recorded, and
# the synthetic sources the fixtures are made from.

# start_fixture_folder SCRIPT FOLDER: makes FOLDER the working folder, its
# READY mark removed and COMMANDS.txt started; stops SCRIPT when ffmpeg is
# missing.
start_fixture_folder() {
  command -v ffmpeg >/dev/null || { echo "$1: ffmpeg is missing; run scripts/install-deps.sh" >&2; exit 1; }
  mkdir -p "$2"
  rm -f "$2/READY"
  cd "$2"
  : > COMMANDS.txt
}

run() {
  echo "ffmpeg $*" >> COMMANDS.txt
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

tone() { echo "sine=frequency=${2:-440}:sample_rate=$1:duration=${3:-3}"; }
# Two channels that differ, so a swap or a lost channel shows.
two_tones() { echo "aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=$1:d=${2:-3}"; }
picture="testsrc=size=160x120:rate=15:duration=3"
