#!/usr/bin/env python3
"""Holds the bindings against timb_flv.h.

  check_bindings.py declarations --header timb_flv.h --pascal timb_flv.pas
                    --csharp TimbFlv.cs --python timb_flv.py
      Each binding declares exactly the header's functions (same names,
      argument and result types), constants (same values) and records (same
      fields in the same order), and its procedure types; the Pascal and C#
      ones give every function and procedure TIMB's calling convention.
  check_bindings.py compare --reference PROGRAM FILE -- COMMAND...
      COMMAND FILE prints exactly what PROGRAM FILE prints (the records'
      sizes and offsets, the constants, what TIMBplugin answers, whether a
      stream opens over FILE).

Exits 0 when everything holds; otherwise prints each difference and exits 1.
"""
import argparse
import importlib.util
import re
import subprocess
import sys

# Every type an argument or result may have, in each language, as one
# canonical name: u32, i32, u64, ptr (any address), text (const char *),
# proc:NAME (a procedure type), ptr:NAME (the address of a record).
C_TYPES = {"uint32_t": "u32", "TimbFlvStream": "u32", "TimbFlvSource": "u32", "int32_t": "i32",
           "TimbFlvBool": "i32", "uint64_t": "u64", "void *": "ptr", "const void *": "ptr",
           "const char *": "text", "TimbFlvDownloadProc": "proc:TimbFlvDownloadProc",
           "const TimbFlvFileProcs *": "ptr:TimbFlvFileProcs"}
PASCAL_TYPES = {"UInt32": "u32", "TimbFlvStream": "u32", "TimbFlvSource": "u32", "Int32": "i32",
                "TimbFlvBool": "i32", "UInt64": "u64", "Pointer": "ptr", "PAnsiChar": "text",
                "TimbFlvDownloadProc": "proc:TimbFlvDownloadProc", "PTimbFlvFileProcs": "ptr:TimbFlvFileProcs"}
CSHARP_TYPES = {"uint": "u32", "int": "i32", "ulong": "u64", "IntPtr": "ptr", "string": "text",
                "TimbFlvDownloadProc": "proc:TimbFlvDownloadProc", "ref TimbFlvFileProcs": "ptr:TimbFlvFileProcs"}

PASCAL_CONVENTION = "{$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}"


class Declarations:
    def __init__(self):
        self.functions = {}  # name: [result, argument...] as canonical types
        self.constants = {}  # name: value (int or str)
        self.records = {}  # name: [field...]
        self.procedures = set()  # procedure type names


def value_of(text):
    text = text.strip()
    if text[0] in "\"'":
        return text[1:-1]
    if text.startswith("$"):
        return int(text[1:], 16)
    return int(text, 0)


def canonical(table, text, where, problems):
    text = re.sub(r"\s+", " ", text.strip()).replace(" *", " *")
    if text not in table:
        problems.append(f"{where}: type {text!r} is not one the header uses")
        return "?"
    return table[text]


def without_comments(text, pattern):
    return re.sub(pattern, " ", text, flags=re.S)


def read_header(path, problems):
    text = without_comments(open(path).read(), r"/\*.*?\*/")
    found = Declarations()
    for name, value in re.findall(r"^#define (TIMB_FLV_\w+)[ \t]+(\S.*?)\s*$", text, re.M):
        if name != "TIMB_FLV_CALL":
            found.constants[name] = value_of(value)
    for name, body in re.findall(r"typedef struct (\w+) \{(.*?)\} \1;", text, re.S):
        fields = []
        for member in body.split(";")[:-1]:
            procedure = re.search(r"\(TIMB_FLV_CALL \*(\w+)\)", member)
            fields.append(procedure.group(1) if procedure else re.findall(r"\w+", member)[-1])
        found.records[name] = fields
    found.procedures = set(re.findall(r"typedef [^;{]*?\(TIMB_FLV_CALL \*(\w+)\)", text))
    for result, name, arguments in re.findall(r"^([\w ]+?\*?)\s*TIMB_FLV_CALL (\w+)\((.*?)\);", text, re.M | re.S):
        where = f"timb_flv.h {name}"
        types = [canonical(C_TYPES, result, where, problems)]
        for argument in arguments.split(","):
            types.append(canonical(C_TYPES, re.sub(r"\w+\s*$", "", argument.strip()), where, problems))
        found.functions[name] = types
    return found


def read_pascal(path, problems):
    text = without_comments(open(path).read(), r"\{[^$].*?\}")
    interface = text[text.index("interface"):text.index("implementation")]
    found = Declarations()
    for name, value in re.findall(r"^\s*(TIMB_FLV_\w+)\s*=\s*(.+?);", interface, re.M):
        found.constants[name] = value_of(value)
    for name, body in re.findall(r"(\w+) = record(.*?)end;", interface, re.S):
        found.records[name] = re.findall(r"&?(\w+)\s*:", body)
    for name, convention in re.findall(r"(TimbFlv\w+Proc) = (?:procedure|function)\([^)]*\)(?::\s*\w+)?;\s*([^;]*);",
                                       interface):
        found.procedures.add(name)
        if convention.strip() != PASCAL_CONVENTION:
            problems.append(f"timb_flv.pas {name}: not {PASCAL_CONVENTION}")
    for name, arguments, result, convention in re.findall(r"^function (\w+)\((.*?)\): (\w+);\s*([^;]*);",
                                                          interface, re.M | re.S):
        where = f"timb_flv.pas {name}"
        if convention.strip() != PASCAL_CONVENTION:
            problems.append(f"{where}: calling convention {convention.strip()!r}, want {PASCAL_CONVENTION}")
        types = [canonical(PASCAL_TYPES, result, where, problems)]
        for group in arguments.split(";"):
            names, _, type_name = group.partition(":")
            types += [canonical(PASCAL_TYPES, type_name, where, problems)] * len(names.split(","))
        found.functions[name] = types
    return found


def csharp_types(arguments, where, problems):
    types = []
    for argument in arguments.split(","):
        argument = re.sub(r"\[[^\]]*\]", "", argument).strip()
        types.append(canonical(CSHARP_TYPES, argument.rsplit(" ", 1)[0], where, problems))
    return types


def read_csharp(path, problems):
    """The C# binding: each export is a public static function that calls a
    delegate of the same signature, NAMEFunction, loaded from the library."""
    text = without_comments(open(path).read(), r"//[^\n]*|/\*.*?\*/")
    found = Declarations()
    for name, value in re.findall(r"public const \w+ (TIMB_FLV_\w+) = (.+?);", text):
        found.constants[name] = value_of(value)
    # Values chosen at run time, by the system.
    for name, value in re.findall(r"public static readonly \w+ (TIMB_FLV_\w+) = (.+?);", text):
        found.constants[name] = value.strip()
    for name, body in re.findall(r"public struct (\w+)\s*\{(.*?)\}", text, re.S):
        found.records[name] = re.findall(r"public \S+ (\w+);", body)
    for attribute, name in re.findall(r"(\[[^\]]*\])\s*public delegate \S+ (\w+)\(", text):
        found.procedures.add(name)
        if "CallingConvention.Winapi" not in attribute:
            problems.append(f"TimbFlv.cs {name}: not CallingConvention.Winapi")
    delegates = {}
    for attribute, result, name, arguments in re.findall(
            r"(\[[^\]]*\])\s*internal delegate (\S+) (\w+Function)\((.*?)\);", text, re.S):
        where = f"TimbFlv.cs {name}"
        if "CallingConvention.Winapi" not in attribute:
            problems.append(f"{where}: not CallingConvention.Winapi")
        delegates[name] = [canonical(CSHARP_TYPES, result, where, problems)] + csharp_types(arguments, where, problems)
    for result, name, arguments in re.findall(r"public static (\S+) (TIMB\w+)\((.*?)\)\s*\{", text, re.S):
        where = f"TimbFlv.cs {name}"
        types = [canonical(CSHARP_TYPES, result, where, problems)] + csharp_types(arguments, where, problems)
        if name + "Function" not in delegates:
            problems.append(f"{where}: no delegate {name}Function to call the export through")
        elif delegates[name + "Function"] != types:
            problems.append(f"{where}: its delegate's types {delegates[name + 'Function']} differ from {types}")
        found.functions[name] = types
    return found


def read_python(path, problems):
    import ctypes
    located = importlib.util.spec_from_file_location("timb_flv_binding", path)
    module = importlib.util.module_from_spec(located)
    located.loader.exec_module(module)
    found = Declarations()
    found.constants = {name: getattr(module, name) for name in dir(module) if name.startswith("TIMB_FLV_")}
    for name in dir(module):
        value = getattr(module, name)
        if isinstance(value, type) and issubclass(value, ctypes.Structure) and value is not ctypes.Structure:
            found.records[name] = [field[0] for field in value._fields_]
        if name.startswith("TimbFlv") and name.endswith("Proc"):
            found.procedures.add(name)
    types = {ctypes.c_uint32: "u32", ctypes.c_int32: "i32", ctypes.c_uint64: "u64", ctypes.c_void_p: "ptr",
             ctypes.c_char_p: "text", module.TimbFlvDownloadProc: "proc:TimbFlvDownloadProc",
             ctypes.POINTER(module.TimbFlvFileProcs): "ptr:TimbFlvFileProcs"}
    for name, (result, arguments) in module.FUNCTIONS.items():
        found.functions[name] = []
        for kind in [result] + arguments:
            if kind not in types:
                problems.append(f"timb_flv.py {name}: type {kind} is not one the header uses")
            found.functions[name].append(types.get(kind, "?"))
    return found


# Constants whose value is each language's way of naming the file.
PLATFORM_VALUES = {"TIMB_FLV_LIBRARY_FILE"}


def compare(label, header, binding, problems):
    for kind in ("functions", "constants", "records"):
        want, got = getattr(header, kind), getattr(binding, kind)
        for name in sorted(set(want) - set(got)):
            problems.append(f"{label}: lacks {kind[:-1]} {name}")
        for name in sorted(set(got) - set(want)):
            problems.append(f"{label}: has {kind[:-1]} {name}, which timb_flv.h has not")
        for name in sorted(set(want) & set(got)):
            if name in PLATFORM_VALUES:
                continue
            if want[name] != got[name]:
                problems.append(f"{label}: {kind[:-1]} {name} is {got[name]!r}, timb_flv.h says {want[name]!r}")
    for name in sorted(header.procedures - binding.procedures):
        problems.append(f"{label}: lacks procedure type {name}")


def declarations(args):
    problems = []
    header = read_header(args.header, problems)
    if not header.functions or not header.constants or not header.records:
        problems.append("timb_flv.h: found no functions, constants or records to compare")
    compare("timb_flv.pas", header, read_pascal(args.pascal, problems), problems)
    compare("TimbFlv.cs", header, read_csharp(args.csharp, problems), problems)
    compare("timb_flv.py", header, read_python(args.python, problems), problems)
    print(f"timb_flv.h: {len(header.functions)} functions, {len(header.constants)} constants, "
          f"{len(header.records)} records, {len(header.procedures)} procedure types")
    return problems


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        return None, f"{' '.join(command)} exited {done.returncode}: {done.stderr.strip()}"
    return done.stdout.splitlines(), None


def compare_output(args):
    if args.command and args.command[0] == "--":
        args.command = args.command[1:]
    want, error = run([args.reference, args.file])
    if error:
        return [error]
    got, error = run(args.command + [args.file])
    if error:
        return [error]
    print("\n".join(got))
    problems = []
    for index in range(max(len(want), len(got))):
        expected = want[index] if index < len(want) else "(nothing)"
        found = got[index] if index < len(got) else "(nothing)"
        if expected != found:
            problems.append(f"line {index + 1}: {found!r}, C says {expected!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="action", required=True)
    check = commands.add_parser("declarations")
    for option in ("--header", "--pascal", "--csharp", "--python"):
        check.add_argument(option, required=True)
    probe = commands.add_parser("compare")
    probe.add_argument("--reference", required=True)
    probe.add_argument("file")
    probe.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    problems = declarations(args) if args.action == "declarations" else compare_output(args)
    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
