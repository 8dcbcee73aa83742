// Runs programs (flvaudio, ffmpeg, ffprobe, python3) as child processes and
// collects their exit status and output. POSIX only: the tests that use it
// run on Linux.
#ifndef TIMB_FLV_TESTS_RUN_TOOL_H
#define TIMB_FLV_TESTS_RUN_TOOL_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace run {

struct Result {
    int status; // exit status; 128 + signal number when killed
    std::string out;
    std::string err;
};

// How a child is set up beyond its arguments. By default standard input is
// /dev/null and standard output and error are collected through files.
struct Setup {
    bool pipeInput = false;               // standard input is a pipe the caller writes (Start) or `input` fills (Run)
    std::string input;                    // Run: the bytes written into that pipe, then closed
    std::string inputFile;                // standard input redirected from this file
    bool terminalError = false;           // standard error is a terminal; what it showed is in err
    bool blockedError = false;            // standard error is a full pipe: the child's first write to it waits
    std::vector<std::string> environment; // NAME=value added to the child's environment
    // Without the capabilities that let root write anywhere, so that a
    // folder without write permission refuses it too.
    bool withoutOverride = false;
};

// A child that is still running (Start), to be fed, signalled and finished.
struct Running {
    pid_t pid = 0;
    int input = -1;    // the write end of its standard input pipe, when asked for
    int terminal = -1; // the terminal's master side, when asked for
    int errorPipe = -1;
    std::string outName;
    std::string errName;
};

Running Start(const std::string &program, const std::vector<std::string> &arguments, const std::string &scratch,
              const Setup &setup);

// Closes its standard input, waits for it to end and collects what it wrote.
Result Finish(Running *running);

Result Run(const std::string &program, const std::vector<std::string> &arguments, const std::string &scratch,
           const Setup &setup = Setup());

// An empty folder under `root` of the running test's own (its suite and
// name, with `suffix`), made afresh: what a child writes for one test.
std::string FreshTestFolder(const std::string &root, const std::string &suffix = "");

} // namespace run

#endif
