#!/usr/bin/env python3
"""Runs windows_detach_check under Wine with the relay trace on and checks
what timb_flv.dll's DllMain did on process detach: the calls the library
made itself (one level below DllMain) between Wine's "Call PE DLL" and
"Ret  PE DLL" lines for that detach.

  detach_trace.py --mode unload|exit -- WINE-RUNNER... PROGRAM unload|exit

unload: the reserved argument is null; the library frees each closed stream
        record on the process heap and takes its lock to do so.
exit:   the reserved argument is non-null (the process is ending); the
        library frees nothing on the process heap and takes no lock.
Both: the program exits 0 and the detach returns.

The unload case also proves that the trace shows the library's frees and its
lock at all, so the exit case cannot pass for want of seeing them.
"""
import argparse
import re
import sys

import wine_relay

DETACH = re.compile(r'^(?P<thread>[0-9a-fA-F]+):Call PE DLL \(proc=[0-9a-fA-F]+,module=[0-9a-fA-F]+ '
                    r'L"timb_flv\.dll",reason=PROCESS_DETACH,res=(?P<reserved>[0-9a-fA-F]+)\)')
DETACH_END = re.compile(r'^[0-9a-fA-F]+:Ret  PE DLL \(.*L"timb_flv\.dll",reason=PROCESS_DETACH,.*retval=(?P<retval>\w+)')
CALL = re.compile(r'^(?P<thread>[0-9a-fA-F]+):Call (?P<name>[\w.]+)\((?P<args>[^)]*)\)')
RETURN = re.compile(r'^(?P<thread>[0-9a-fA-F]+):Ret  (?P<name>[\w.]+)\(')
HEAP_FREES = {"KERNEL32.HeapFree", "kernel32.HeapFree", "ntdll.RtlFreeHeap"}
LOCKS = {"KERNEL32.AcquireSRWLockExclusive", "kernel32.AcquireSRWLockExclusive", "ntdll.RtlAcquireSRWLockExclusive",
         "KERNEL32.EnterCriticalSection", "kernel32.EnterCriticalSection", "ntdll.RtlEnterCriticalSection",
         "KERNEL32.WaitForSingleObject", "kernel32.WaitForSingleObject"}

def program_says(stdout, label):
    found = re.search(rf'^{label} (\S+)$', stdout, re.MULTILINE)
    return int(found.group(1), 16 if label == "process heap" else 10) if found else None

def detach_calls(trace):
    """The reserved argument, DllMain's result and the calls the library
    made directly during its process detach; None when there was none."""
    lines = iter(trace.splitlines())
    for line in lines:
        start = DETACH.match(line)
        if start:
            break
    else:
        return None
    thread, reserved = start["thread"], int(start["reserved"], 16)
    depth, direct, retval = 0, [], None
    for line in lines:
        if not line.startswith(thread + ":"):
            continue
        end = DETACH_END.match(line)
        if end and depth == 0:
            retval = end["retval"]
            break
        call = CALL.match(line)
        if call:
            if depth == 0:
                direct.append((call["name"], call["args"]))
            depth += 1
        elif RETURN.match(line):
            depth -= 1
    return reserved, retval, direct

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["unload", "exit"], required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    result, problems = wine_relay.run_traced(args.command)
    heap, records = program_says(result.stdout, "process heap"), program_says(result.stdout, "closed records")
    detach = detach_calls(result.stderr)
    if heap is None or not records:
        problems.append("the program did not say which heap and how many closed records")
    elif detach is None:
        problems.append("no process detach of timb_flv.dll in the relay trace")
    else:
        reserved, retval, direct = detach
        frees = [call for call in direct if call[0] in HEAP_FREES and int(call[1].split(",")[0], 16) == heap]
        locks = [call for call in direct if call[0] in LOCKS]
        print(f"detach: reserved {reserved:#x}, {len(frees)} frees on the process heap, {len(locks)} lock calls")
        if retval is None:
            problems.append("the detach never returned")
        if args.mode == "unload":
            if reserved != 0:
                problems.append(f"FreeLibrary's detach has reserved {reserved:#x}, want null")
            if len(frees) < records:
                problems.append(f"{len(frees)} frees on unload, want at least {records} (one per closed record)")
            if not locks:
                problems.append("no lock taken on unload: the trace does not show the library's lock")
        else:
            if reserved == 0:
                problems.append("the process-end detach has a null reserved argument")
            if frees:
                problems.append(f"{len(frees)} frees on the process heap while the process was ending")
            if locks:
                problems.append(f"a lock taken while the process was ending: {locks[0][0]}")

    return wine_relay.report(problems, f"detach on {args.mode} as expected")

if __name__ == "__main__":
    sys.exit(main())
