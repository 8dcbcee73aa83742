/*
 * Starts programs with fork and execvpe and gathers their exit status and output. Start wires
 * standard input to /dev/null, a file or a pipe the caller writes, standard output always to a
 * temporary file under `scratch`, and standard error to a temporary file, a pseudo-terminal or a
 * pipe filled in advance, then closes the parent's copies of the child's ends. Finish closes the
 * input pipe, waits while draining the terminal or pipe, then reads back and deletes the temporary
 * files. Run is Start, a write of setup.input, and Finish; every Start needs a Finish to reap the
 * child.
 */
#include "tests/support/run_tool.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace run {

namespace {

const int POLL_MILLISECONDS = 20;

// The pointers point into the strings, so those must stay unchanged until execvpe; the trailing
// nullptr ends argv and envp.
std::vector<char *> PointersTo(std::vector<std::string> *strings) {
    std::vector<char *> pointers;
    for (std::string &text : *strings)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// The test's own environment with the setup's NAME=value pairs in place of
// any of the same name.
std::vector<std::string> ChildEnvironment(const Setup &setup) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; entry++) {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string &added : setup.environment)
            replaced = replaced || text.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0;
        if (!replaced)
            environment.push_back(text);
    }
    environment.insert(environment.end(), setup.environment.begin(), setup.environment.end());
    return environment;
}

// For example, a child killed by SIGKILL (9) reports 137; other states, such as stopped, give -1.
int StatusOf(int waited) {
    if (WIFEXITED(waited))
        return WEXITSTATUS(waited);
    return WIFSIGNALED(waited) ? 128 + WTERMSIG(waited) : -1;
}

int WaitFor(pid_t child) {
    int waited = 0;
    while (waitpid(child, &waited, 0) < 0 && errno == EINTR) {
    }
    return StatusOf(waited);
}

// mkostemp fills in the XXXXXX in place. O_CLOEXEC, like every descriptor here, means only what
// dup2 puts on 0, 1 and 2 reaches the program.
std::string TemporaryFile(const std::string &scratch, int *fd) {
    std::string name = scratch + "/.run-XXXXXX";
    *fd = mkostemp(&name[0], O_CLOEXEC);
    return name;
}

// An empty name means no file was used; the file is deleted once read.
std::string TakeFile(const std::string &name) {
    if (name.empty())
        return "";
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    unlink(name.c_str());
    return bytes.str();
}

// Fills the pipe until a write would wait, so the reader's first write to
// it blocks until someone reads.
void FillPipe(int writeEnd) {
    char junk[4096];
    memset(junk, '#', sizeof junk);
    // The status flags belong to the open file description the child's end shares, so O_NONBLOCK
    // is set only while filling and then taken away again.
    int flags = fcntl(writeEnd, F_GETFL);
    fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    // Halving the size from 4096 down to 1 fills the pipe to its last byte, so even a one-byte
    // write by the child waits.
    for (size_t size = sizeof junk; size > 0; size /= 2)
        while (write(writeEnd, junk, size) > 0) {
        }
    fcntl(writeEnd, F_SETFL, flags);
}

// Root keeps the capabilities it was given, but a program it starts gets
// none outside the bounding set.
void DropOverride(void) {
    // Runs in the child after fork, so the test process keeps its capabilities; the prctl results
    // are not checked.
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

int OpenTerminal(int *master) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
        return -1;
    // The master is close-on-exec so the child holds only the slave, and its exit shows as a
    // hangup on the master.
    fcntl(*master, F_SETFD, FD_CLOEXEC);
    return open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

int OpenInput(const Setup &setup, Running *running) {
    if (setup.pipeInput) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        running->input = ends[1];
        return ends[0];
    }
    return open(setup.inputFile.empty() ? "/dev/null" : setup.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
}

int OpenError(const Setup &setup, const std::string &scratch, Running *running) {
    if (setup.terminalError)
        return OpenTerminal(&running->terminal);
    if (setup.blockedError) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        FillPipe(ends[1]);
        running->errorPipe = ends[0];
        return ends[1];
    }
    int fd = -1;
    running->errName = TemporaryFile(scratch, &fd);
    return fd;
}

void ReadAvailable(int fd, int timeoutMilliseconds, std::string *shown) {
    char buffer[4096];
    pollfd ready = {fd, POLLIN, 0};
    // Loops while data or a hangup arrives within the timeout; a timeout of 0 drains only what is
    // already waiting, and a read of 0 at end of file stops.
    while (poll(&ready, 1, timeoutMilliseconds) > 0 && (ready.revents & (POLLIN | POLLHUP))) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        shown->append(buffer, (size_t)got);
    }
}

// Reads what the child shows while it runs, so it never blocks on a full
// terminal or pipe, and what it wrote last once it exited.
int ReadUntilExit(pid_t child, int fd, std::string *shown) {
    int waited = 0;
    for (;;) {
        ReadAvailable(fd, POLL_MILLISECONDS, shown);
        // Polls every POLL_MILLISECONDS; reading between polls keeps a child that writes much from
        // blocking, and the read after the loop takes what it wrote just before exiting.
        pid_t done = waitpid(child, &waited, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
    }
    ReadAvailable(fd, 0, shown);
    return StatusOf(waited);
}

void WriteAll(int fd, const std::string &bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
        // With SIGPIPE ignored, a closed reader shows as a failed write (EPIPE), not a signal.
        if (wrote <= 0 && errno != EINTR)
            return; // the child stopped reading
        at += wrote > 0 ? (size_t)wrote : 0;
    }
}

} // namespace

Running Start(const std::string &program, const std::vector<std::string> &arguments, const std::string &scratch,
              const Setup &setup) {
    signal(SIGPIPE, SIG_IGN); // a child that stops reading its input must not end the test
    Running running;
    int outFd = -1;
    running.outName = TemporaryFile(scratch, &outFd);
    int inFd = OpenInput(setup, &running);
    int errFd = OpenError(setup, scratch, &running);
    std::vector<std::string> argumentText = {program};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentText = ChildEnvironment(setup);
    std::vector<char *> argv = PointersTo(&argumentText), envp = PointersTo(&environmentText);
    pid_t child = fork();
    if (child == 0) {
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // An ignored signal stays ignored across exec, so the child gets the default back.
        signal(SIGPIPE, SIG_DFL);
        if (setup.withoutOverride)
            DropOverride();
        execvpe(program.c_str(), argv.data(), envp.data());
        // _exit avoids running the test process's exit handlers and flushing its stdio buffers in
        // the child; 127 reports a failed exec.
        _exit(127);
    }
    // A failed fork leaves pid 0, which Finish reports as status -1.
    running.pid = child > 0 ? child : 0;
    // The parent drops its copies so only the child holds these ends; a pipe or terminal read then
    // ends once the child is gone.
    close(inFd);
    close(outFd);
    close(errFd);
    return running;
}

Result Finish(Running *running) {
    Result result;
    // Closed before waiting, so a child reading its input to the end sees end of file instead of
    // waiting forever.
    if (running->input >= 0)
        close(running->input);
    running->input = -1;
    int shown = running->terminal >= 0 ? running->terminal : running->errorPipe;
    if (running->pid == 0)
        result.status = -1;
    else if (shown >= 0)
        result.status = ReadUntilExit(running->pid, shown, &result.err);
    else
        result.status = WaitFor(running->pid);
    if (shown >= 0)
        close(shown);
    result.out = TakeFile(running->outName);
    // err comes from the file only when neither a terminal nor a pipe held standard error.
    if (shown < 0)
        result.err = TakeFile(running->errName);
    return result;
}

Result Run(const std::string &program, const std::vector<std::string> &arguments, const std::string &scratch,
           const Setup &setup) {
    Running running = Start(program, arguments, scratch, setup);
    if (running.input >= 0)
        WriteAll(running.input, setup.input);
    return Finish(&running);
}

std::string FreshTestFolder(const std::string &root, const std::string &suffix) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have '/' in their names, e.g. Suite/Case.Name/0 becomes
    // Suite_Case.Name_0, one folder level.
    std::replace(name.begin(), name.end(), '/', '_');
    std::string folder = root + "/" + name + suffix;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace run
