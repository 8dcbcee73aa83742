#!/usr/bin/env python3
"""Every JSON key `flvaudio info` prints is documented in the README's key
table and in `flvaudio --help`, and every key they document is printed.

  check_json_keys.py --flvaudio PROGRAM --readme README.md --sample FILE.flv
                     --work DIR

flvaudio describes the sample (MP3), and FLV files built here: AAC with its
sequence header, Flash ADPCM, Speex, one with a damaged stretch between two
tags, and a file that does not exist. A key is named by its path: `audio_format.aac.rate`,
`index[].count`. Prints FAILED lines and exits 1 for each key printed but
not documented, or documented but never printed.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys

AUDIO = 8
README_TABLE = "<!-- table info-json-keys -->"
HELP_HEADING = "JSON keys of info"


def tag(kind, timestamp, payload):
    """An FLV tag and the previous-tag-size field after it."""
    head = bytes([kind]) + len(payload).to_bytes(3, "big") + (timestamp & 0xFFFFFF).to_bytes(3, "big")
    head += bytes([timestamp >> 24]) + b"\0\0\0"
    return head + payload + struct.pack(">I", 11 + len(payload))


def flv(tags):
    return b"FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00" + b"".join(tags)


def aac_file():
    """Legacy AAC tags: the sequence header (LC, 44.1 kHz, stereo), then
    raw frames."""
    config = tag(AUDIO, 0, bytes([0xAF, 0x00, 0x12, 0x10]))
    frames = [tag(AUDIO, 23 * n, bytes([0xAF, 0x01]) + bytes(range(40))) for n in range(1, 6)]
    return flv([config] + frames)


def adpcm_file():
    """A Flash ADPCM tag of 3-bit codes (22.05 kHz, mono)."""
    return flv([tag(AUDIO, 0, bytes([0x1A, 0x40]) + bytes(range(1, 21)))])


def speex_file():
    """Speex tags of one and two frames: narrowband mode 1 (43 bits) under a
    wideband layer of submode 1 (36 bits) each, then mode 15 to end."""
    def packet(frames):
        bits = ""
        for _ in range(frames):
            bits += "0" + "0001" + "1" * 38 + "1" + "001" + "0" * 32
        bits += "01111"
        bits += "0" + "1" * ((8 - len(bits) % 8) % 8 - 1) if len(bits) % 8 else ""
        return int(bits, 2).to_bytes(len(bits) // 8, "big")
    return flv([tag(AUDIO, 20 * n, bytes([0xB2]) + packet(1 + n % 2)) for n in range(4)])


def damaged_file():
    """MP3 tags with a stretch of garbage between two of them."""
    frames = [tag(AUDIO, 26 * n, bytes([0x2F]) + bytes(200)) for n in range(6)]
    return flv(frames[:3]) + b"\x55" * 300 + b"".join(frames[3:])


def printed_paths(value, prefix, paths):
    """Each key path in `value`; a key whose value is an object or a list of
    objects counts by the keys inside it."""
    if isinstance(value, dict):
        for key, inner in value.items():
            printed_paths(inner, f"{prefix}.{key}" if prefix else key, paths)
    elif isinstance(value, list) and value and isinstance(value[0], dict):
        for item in value:
            printed_paths(item, prefix + "[]", paths)
    else:
        paths.add(prefix)


def readme_paths(path):
    text = open(path).read()
    if README_TABLE not in text:
        raise SystemExit(f"FAILED: {path} has no {README_TABLE}")
    table = text.split(README_TABLE, 1)[1].strip().split("\n\n", 1)[0]
    paths = set()
    for row in table.splitlines()[2:]:
        paths.update(re.findall(r"`([^`]+)`", row.split("|")[1]))
    return paths


def help_paths(text):
    if HELP_HEADING not in text:
        raise SystemExit(f"FAILED: --help has no '{HELP_HEADING}' list")
    block = text.split(HELP_HEADING, 1)[1].split("\n", 1)[1].split("\n\n", 1)[0]
    block = re.sub(r"\([^)]*\)", "", block)
    paths = set()
    for grouped, members, single in re.findall(r"([\w\[\].]+)\.\{([^}]*)\}|([\w\[\].]+)", block):
        if grouped:
            paths.update(f"{grouped}.{member.strip()}" for member in members.split(","))
        else:
            paths.add(single)
    return paths


def main():
    parser = argparse.ArgumentParser()
    for option in ("--flvaudio", "--readme", "--sample", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    files = [args.sample, os.path.join(args.work, "missing.flv")]
    for name, data in (("aac.flv", aac_file()), ("adpcm.flv", adpcm_file()), ("speex.flv", speex_file()),
                       ("damaged.flv", damaged_file())):
        files.append(os.path.join(args.work, name))
        with open(files[-1], "wb") as out:
            out.write(data)

    done = subprocess.run([args.flvaudio, "info", "--json", "--index"] + files, capture_output=True, text=True)
    described = json.loads(done.stdout)
    printed = set()
    for each in described:
        printed_paths(each, "", printed)
    problems = []
    for wanted in ("audio_format.aac.profile", "audio_format.adpcm.bits_per_code", "audio_format.speex.band",
                   "damaged_stretches[].start",
                   "error.message",
                   "audio_format.sound_format", "index[].count"):
        if wanted not in printed:
            problems.append(f"the files built here did not make flvaudio print {wanted}: the test's own fault")

    help_text = subprocess.run([args.flvaudio, "--help"], capture_output=True, text=True).stdout
    for where, documented in (("README.md's key table", readme_paths(args.readme)),
                              ("flvaudio --help", help_paths(help_text))):
        for path in sorted(printed - documented):
            # An object printed as null is named by the keys it holds.
            if not any(named.startswith((path + ".", path + "[].")) for named in documented):
                problems.append(f"info prints {path}, which {where} does not name")
        for path in sorted(documented - printed):
            problems.append(f"{where} names {path}, which info does not print")
    print(f"info printed {len(printed)} keys: {', '.join(sorted(printed))}")
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
