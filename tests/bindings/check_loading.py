#!/usr/bin/env python3
"""The Python and C# bindings load the add-on by its versioned name with
TIMB's library before it, and name the library they cannot find.

  check_loading.py --binding DIR --build BUILD --csharp-probe LoadProbe.exe
                   --mono MONO --work DIR

The libraries are those `cmake --install` lays out from BUILD: the add-on
carries no search path of its own there. Each case lays out a folder with
some of them under their installed names (libtimb.so, libtimb_flv.so.1,
never the unversioned link) and puts only that folder on LD_LIBRARY_PATH,
then loads through each binding.
Prints FAILED lines and exits 1 for each case whose outcome differs.
"""
import argparse
import ctypes.util
import os
import shutil
import subprocess
import sys

PYTHON_PROBE = """
import sys
sys.path.insert(0, sys.argv[1])
import timb_flv
try:
    addon = timb_flv.load()
except timb_flv.LibraryNotFound as missing:
    print(missing)
    sys.exit(1)
print("loaded" if timb_flv.plugin_info(addon) is not None else "loaded, but no format record")
"""

# Which libraries the folder holds, and what loading must say: every
# fragment in turn.
CASES = [
    ("both", ["libtimb.so", "libtimb_flv.so.1"], ["loaded"]),
    ("no TIMB", ["libtimb_flv.so.1"],
     ["TIMB's library libtimb.so was not found (searched: ", "{folder}", "LD_LIBRARY_PATH"]),
    ("no add-on", ["libtimb.so"],
     ["timb_flv's library libtimb_flv.so.1 was not found (searched: ", "{folder}", "LD_LIBRARY_PATH"]),
    ("neither", [], ["TIMB's library libtimb.so was not found", "{folder}"]),
]


def main():
    parser = argparse.ArgumentParser()
    for option in ("--binding", "--build", "--csharp-probe", "--mono", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if ctypes.util.find_library("timb") or ctypes.util.find_library("timb_flv"):
        print("a libtimb or libtimb_flv is installed on this system's search path: skipped")
        return 0
    prefix = os.path.join(args.work, "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    installed = subprocess.run(["cmake", "--install", args.build, "--prefix", prefix], capture_output=True, text=True)
    if installed.returncode != 0:
        print(f"FAILED: cmake --install: {installed.stdout}{installed.stderr}")
        return 1
    sources = {"libtimb.so": os.path.join(prefix, "lib", "timb_flv", "libtimb.so"),
               "libtimb_flv.so.1": os.path.join(prefix, "lib", "libtimb_flv.so.1")}
    problems = []
    for name, present, fragments in CASES:
        folder = os.path.join(args.work, name.replace(" ", "_"))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for library in present:
            shutil.copy(sources[library], os.path.join(folder, library))
        environment = dict(os.environ, LD_LIBRARY_PATH=folder)
        for binding, command in (("Python", [sys.executable, "-c", PYTHON_PROBE, args.binding]),
                                 ("C#", [args.mono, args.csharp_probe])):
            # From a folder of its own: the binding's source folder holds no
            # library, so only the search path can supply them.
            done = subprocess.run(command, cwd=folder, env=environment, capture_output=True, text=True)
            said = done.stdout.strip()
            print(f"{name}, {binding}: {said or done.stderr.strip()}")
            if (done.returncode == 0) != (fragments == ["loaded"]):
                problems.append(f"{name}, {binding}: exit status {done.returncode}")
            for fragment in fragments:
                if fragment.format(folder=folder) not in said:
                    problems.append(f"{name}, {binding}: does not say {fragment.format(folder=folder)!r}")
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
