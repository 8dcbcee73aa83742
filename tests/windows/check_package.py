#!/usr/bin/env python3
"""Builds the release package with the `package` target, as a user would,
and checks what the zip holds.

  check_package.py --cmake CMAKE --build-dir DIR --package ZIP
                   --objdump OBJDUMP --format pei-i386 --version 1.2.3
                   --windows-minimum 6.0 --expect NAME[=SOURCE] ...

The zip must hold exactly the files named by --expect (folders aside); one
given with =SOURCE must equal that file byte for byte. Beyond that: every
program and DLL is of the given format, carries no debugging information,
and declares the minimum Windows version as its subsystem and system
version, no lower than what its imports need; the add-on exports exactly its
four names, and the copy beside flvaudio is the same file; README.txt names
the version and the minimum Windows version, and CHANGELOG.md's newest entry
is the version (an [Unreleased] entry may stand above it).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

EXPORTS = ["TIMBplugin", "TIMB_FLV_StreamCreateFile", "TIMB_FLV_StreamCreateFileUser", "TIMB_FLV_StreamCreateURL"]

# Windows functions newer than Windows XP (5.1) with the version that brought
# them; a file importing one must not claim an older system.
NEWER_FUNCTIONS = {
    "AcquireSRWLockExclusive": (6, 0), "AcquireSRWLockShared": (6, 0), "InitializeSRWLock": (6, 0),
    "ReleaseSRWLockExclusive": (6, 0), "ReleaseSRWLockShared": (6, 0), "InitializeConditionVariable": (6, 0),
    "SleepConditionVariableCS": (6, 0), "SleepConditionVariableSRW": (6, 0), "WakeAllConditionVariable": (6, 0),
    "WakeConditionVariable": (6, 0), "InitOnceExecuteOnce": (6, 0), "InitOnceBeginInitialize": (6, 0),
    "InitOnceComplete": (6, 0), "GetTickCount64": (6, 0), "GetFileInformationByHandleEx": (6, 0),
    "SetFileInformationByHandle": (6, 0), "GetFinalPathNameByHandleW": (6, 0), "CreateSymbolicLinkW": (6, 0),
    "GetCurrentProcessorNumber": (6, 0), "TryAcquireSRWLockExclusive": (6, 1), "TryAcquireSRWLockShared": (6, 1),
    "GetSystemTimePreciseAsFileTime": (6, 2), "CreateFile2": (6, 2), "WaitOnAddress": (6, 2),
    "WakeByAddressAll": (6, 2), "WakeByAddressSingle": (6, 2), "SetThreadDescription": (10, 0),
}

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_tables  # noqa: E402


def header_version(listing, field):
    found = re.search(r"^Major%sVersion\s+(\d+)\s*^Minor%sVersion\s+(\d+)" % (field, field), listing, re.M)
    return (int(found.group(1)), int(found.group(2))) if found else None


def check_binary(args, name, data, problems):
    """A program or DLL of the package: format, stripped, honest minimum."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, os.path.basename(name))
        with open(path, "wb") as out:
            out.write(data)
        listing = pe_tables.run([args.objdump, "-p", path])
        sections = pe_tables.run([args.objdump, "-h", path])
    found_format = pe_tables.file_format(listing)
    if found_format != args.format:
        problems.append(f"{name}: file format {found_format}, want {args.format}")
    if ".debug_" in sections:
        problems.append(f"{name}: carries debugging information")
    minimum = tuple(int(part) for part in args.windows_minimum.split("."))
    for field, label in (("Subsystem", "subsystem"), ("OSystem", "system")):
        declared = header_version(listing, field)
        if declared != minimum:
            problems.append(f"{name}: {label} version {declared}, want {minimum}")
    needs = [(NEWER_FUNCTIONS[function], function) for functions in pe_tables.imports(listing).values()
             for function in functions if function in NEWER_FUNCTIONS]
    if needs and max(needs)[0] > minimum:
        problems.append(f"{name}: imports {max(needs)[1]}, which needs Windows {max(needs)[0]}, "
                        f"newer than the {minimum} it declares")
    return listing


def check_addon(args, name, data, problems):
    listing = check_binary(args, name, data, problems)
    exports = sorted(pe_tables.export_names(listing))
    if exports != sorted(EXPORTS):
        problems.append(f"{name}: exports {exports}, want exactly {sorted(EXPORTS)}")


def check_texts(args, name, data, problems):
    text = data.decode()
    if name.endswith("/README.txt"):
        if not re.search(re.escape(args.version) + r"\b", text):
            problems.append(f"{name} does not name version {args.version}")
        if not re.search(r"Windows \w+ \(" + re.escape(args.windows_minimum) + r"\)", text):
            problems.append(f"{name} does not name the minimum Windows version {args.windows_minimum}")
    if name.endswith("/CHANGELOG.md"):
        newest = re.search(r"^## \[((?!Unreleased\])[^\]]+)\]", text, re.M)
        if newest is None or newest.group(1) != args.version:
            problems.append(f"{name}: newest entry {newest and newest.group(1)}, want {args.version}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--format", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--windows-minimum", required=True)
    parser.add_argument("--expect", action="append", default=[])
    args = parser.parse_args()

    if os.path.exists(args.package):
        os.remove(args.package)
    build = subprocess.run([args.cmake, "--build", args.build_dir, "--target", "package"],
                           capture_output=True, text=True)
    if build.returncode != 0 or not os.path.exists(args.package):
        print(build.stdout + build.stderr)
        print(f"FAILED: the package target did not make {args.package}")
        return 1

    expected = {}
    for entry in args.expect:
        name, _, source = entry.partition("=")
        expected[name] = source or None

    problems = []
    with zipfile.ZipFile(args.package) as package:
        names = sorted(name for name in package.namelist() if not name.endswith("/"))
        for name in sorted(set(names) - set(expected)):
            problems.append(f"holds {name}, which it should not")
        for name in sorted(set(expected) - set(names)):
            problems.append(f"lacks {name}")
        for name in sorted(set(expected) & set(names)):
            data = package.read(name)
            source = expected[name]
            if source is not None:
                with open(source, "rb") as original:
                    if original.read() != data:
                        problems.append(f"{name} differs from {source}")
            if name.endswith("/timb_flv.dll"):
                check_addon(args, name, data, problems)
            elif name.endswith((".dll", ".exe")):
                check_binary(args, name, data, problems)
            if name.endswith((".txt", ".md")):
                check_texts(args, name, data, problems)
        addons = [name for name in names if name.endswith("/timb_flv.dll")]
        if len({package.read(name) for name in addons}) > 1:
            problems.append(f"the copies of timb_flv.dll differ: {addons}")

    print(f"{args.package}:")
    for name in names:
        print(f"  {name}")
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
