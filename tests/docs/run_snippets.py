#!/usr/bin/env python3
"""Runs the commands the READMEs give, taken from the files themselves, so
that a README that drifts from the product fails a test.

  run_snippets.py linux --readme README.md --build BUILD --work DIR
                  --sample FILE.flv --app APP.c --flvaudio PROGRAM
      Installs BUILD into a fresh prefix and runs every Linux snippet of
      README.md against it, in a fresh folder each.
  run_snippets.py windows --zip ZIP --root NAME --work DIR --sample FILE.flv
                  --emulator COMMAND... --msvc-include DIR --msvc-lib DIR
                  [--readme README.md]
      Runs the ">" commands of the zip's README.txt (and, with --readme,
      README.md's Windows snippets), each group in a freshly unpacked zip.

README.md marks each snippet with an HTML comment on the line before its
fenced block: `<!-- snippet NAME -->` for commands, `<!-- snippet NAME:
FILE -->` for a file those commands use. Commands run as written. What a
reader supplies is supplied the same way: PREFIX (the install prefix) in
the environment, clip.flv (the sample) and app.c (a program of one's own)
in the folder. The commands of `try-timb-dir` run before every other
Linux snippet, as the README says. A Windows command naming a program in
tools\\ runs under the emulator, its path's backslashes turned to slashes.

Each group must exit 0; a clip.mp3 it writes must hold exactly what
flvaudio extracts from the sample, and play_flv must report a stream with
audio. Prints each group's output; FAILED lines and exit status 1 if any
failed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

MARKER = re.compile(r"^<!-- snippet ([\w-]+)(?:: ([\w./-]+))? -->\n```\w*\n(.*?)^```$", re.M | re.S)
LOOSE_MARKER = re.compile(r"^<!-- snippet ", re.M)
PROMPT = re.compile(r"^    > (.*)$")
SETUP = "try-timb-dir"
WINDOWS_GROUPS = ("windows-",)
# Variables a reader's own shell may hold that would let a snippet pass
# for the wrong reason.
CLEARED = ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "PYTHONPATH", "TIMB_ROOT", "TIMB_DIR", "CMAKE_PREFIX_PATH",
           "MONO_PATH", "INCLUDE", "LIB")


class Group:
    def __init__(self, name):
        self.name = name
        self.files = {}  # name: text
        self.commands = []  # blocks of commands, in order


def markdown_groups(path):
    """The snippets of a Markdown file, by group, in the order they come."""
    text = open(path).read()
    found = MARKER.findall(text)
    if len(found) != len(LOOSE_MARKER.findall(text)):
        raise SystemExit(f"FAILED: {path}: a snippet marker is not followed by a fenced block")
    groups = {}
    for name, file, body in found:
        group = groups.setdefault(name, Group(name))
        if file:
            group.files[file] = body
        else:
            group.commands.append(body)
    return groups


def prompt_groups(text):
    """The runs of consecutive "    > " lines of a plain-text README."""
    groups, current = [], None
    for line in text.splitlines():
        command = PROMPT.match(line)
        if command is None:
            current = None
            continue
        if current is None:
            current = Group(f"README.txt commands {len(groups) + 1}")
            groups.append(current)
        current.commands.append(command.group(1))
    return groups


def clean_environment():
    environment = dict(os.environ)
    for name in CLEARED:
        environment.pop(name, None)
    return environment


def run(command, folder, environment, shell=False):
    done = subprocess.run(command, cwd=folder, env=environment, shell=shell, executable="/bin/bash" if shell else None,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    return done.returncode, done.stdout


def check_results(group, folder, output, reference, problems):
    if "length 0 bytes" in output:
        problems.append(f"{group.name}: play_flv found no audio")
    written = os.path.join(folder, "clip.mp3")
    if reference is None or "clip.mp3" not in "\n".join(group.commands):
        return
    if not os.path.exists(written):
        problems.append(f"{group.name}: wrote no clip.mp3")
        return
    with open(written, "rb") as ours:
        if ours.read() != reference:
            problems.append(f"{group.name}: clip.mp3 is not the audio flvaudio extracts from the sample")
        else:
            print(f"{group.name}: clip.mp3 holds the {len(reference)} bytes flvaudio extracts")


def linux(args):
    problems = []
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    prefix = os.path.join(args.work, "prefix")
    status, output = run(["cmake", "--install", args.build, "--prefix", prefix], args.work, clean_environment())
    if status != 0:
        return [f"cmake --install exited {status}: {output}"]
    reference_file = os.path.join(args.work, "reference.mp3")
    status, output = run([args.flvaudio, "extract", args.sample, "-o", reference_file, "-q", "-y"], args.work,
                         clean_environment())
    if status != 0:
        return [f"flvaudio extract exited {status}: {output}"]
    with open(reference_file, "rb") as extracted:
        reference = extracted.read()

    groups = markdown_groups(args.readme)
    if SETUP not in groups:
        return [f"{args.readme} has no snippet {SETUP}"]
    setup = "\n".join(groups[SETUP].commands)
    ran = 0
    for group in groups.values():
        if group.name.startswith(WINDOWS_GROUPS) or group.name == SETUP:
            continue
        if not group.commands:
            problems.append(f"{group.name}: files but no commands that use them")
            continue
        folder = os.path.join(args.work, group.name)
        os.makedirs(folder)
        shutil.copy(args.sample, os.path.join(folder, "clip.flv"))
        shutil.copy(args.app, os.path.join(folder, "app.c"))
        for name, text in group.files.items():
            with open(os.path.join(folder, name), "w") as out:
                out.write(text)
        environment = clean_environment()
        environment["PREFIX"] = prefix
        script = "set -eu\n" + setup + "\n" + "\n".join(group.commands)
        status, output = run(script, folder, environment, shell=True)
        ran += 1
        print(f"--- {group.name} (exit {status})\n{output}")
        if status != 0:
            problems.append(f"{group.name}: exited {status}")
            continue
        check_results(group, folder, output, reference, problems)
    if ran < 5:
        problems.append(f"ran only {ran} Linux snippets of {args.readme}; the README gives more")
    return problems


def windows_command(line, emulator):
    """The command line as an argument list; a program of tools\\ runs
    under the emulator."""
    words = line.split()
    if words[0].lower().endswith(".exe"):
        return emulator + [words[0].replace("\\", "/")] + words[1:]
    return words


def windows(args):
    problems = []
    with zipfile.ZipFile(args.zip) as package:
        readme = package.read(f"{args.root}/README.txt").decode()
    groups = prompt_groups(readme)
    if args.readme:
        groups += [group for group in markdown_groups(args.readme).values()
                   if group.name.startswith(WINDOWS_GROUPS)]
    environment = clean_environment()
    # What a Visual Studio developer prompt sets.
    environment["INCLUDE"] = args.msvc_include
    environment["LIB"] = args.msvc_lib
    runs = 0
    for group in groups:
        shutil.rmtree(args.work, ignore_errors=True)
        with zipfile.ZipFile(args.zip) as package:
            package.extractall(args.work)
        folder = os.path.join(args.work, args.root)
        shutil.copy(args.sample, os.path.join(folder, "clip.flv"))
        lines = [line for block in group.commands for line in block.splitlines() if line.strip()]
        output = ""
        for line in lines:
            status, said = run(windows_command(line, args.emulator), folder, environment)
            output += f"> {line}\n{said}"
            if status != 0:
                problems.append(f"{group.name}: `{line}` exited {status}")
                break
            runs += "play_flv.exe" in line and line.split()[0].endswith(".exe")
        print(f"--- {group.name}\n{output}")
        check_results(group, folder, output, None, problems)
        if not any(line.split()[0].endswith(".exe") for line in lines):
            problems.append(f"{group.name}: builds a program but never runs it")
    if runs < 2:
        problems.append(f"the READMEs ran play_flv {runs} times; they give a clang and a mingw-w64 build to run")
    return problems


def main():
    parser = argparse.ArgumentParser()
    systems = parser.add_subparsers(dest="system", required=True)
    on_linux = systems.add_parser("linux")
    for option in ("--readme", "--build", "--work", "--sample", "--app", "--flvaudio"):
        on_linux.add_argument(option, required=True)
    on_windows = systems.add_parser("windows")
    for option in ("--zip", "--root", "--work", "--sample", "--msvc-include", "--msvc-lib"):
        on_windows.add_argument(option, required=True)
    on_windows.add_argument("--readme")
    on_windows.add_argument("--emulator", nargs="+", required=True)
    args = parser.parse_args()
    problems = linux(args) if args.system == "linux" else windows(args)
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
