"""What the checks that read Wine's relay trace share: running the program
under the trace, and reporting what was found wrong.

A headless Wine returns at once from what a user would see (a message box),
and a DLL's entry point shows no output of its own, so the trace of the calls
a program makes is where those checks look.
"""
import os
import subprocess
import sys


def run_traced(command):
    """Runs `command` (a leading "--" dropped) with the relay trace on. Its
    standard output is passed on; returns the finished process, the trace in
    its stderr, and the problems so far (a non-zero exit)."""
    command = command[1:] if command[:1] == ["--"] else command
    environment = dict(os.environ, WINEDEBUG="-all,+relay")
    result = subprocess.run(command, env=environment, capture_output=True, text=True, errors="replace")
    sys.stdout.write(result.stdout)
    problems = []
    if result.returncode != 0:
        problems.append(f"the program exited with {result.returncode}")
    return result, problems


def report(problems, success):
    """Prints each problem, or `success` when there are none; the exit status."""
    for problem in problems:
        print(f"FAILED: {problem}")
    if not problems:
        print(success)
    return 1 if problems else 0
