// A command-line program's needs on POSIX systems: paths are bytes taken as
// UTF-8, /proc/self/exe names the program, rename(2) replaces atomically.
#include "platform/program.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SIGPIPE too: a reader of standard output that goes away ends the program
// as surely as Ctrl-C.
const int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Each path is written while its place is disarmed, and read only by the
// handler while it is armed.
char pendingRemoval[OS_INTERRUPT_REMOVALS][PATH_MAX];
volatile sig_atomic_t armed[OS_INTERRUPT_REMOVALS];

void RemovePendingThenDie(int signal) {
    for (int place = 0; place < OS_INTERRUPT_REMOVALS; place++)
        if (armed[place])
            unlink(pendingRemoval[place]);
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void InstallInterruptHandlers(void) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingThenDie;
    sigemptyset(&action.sa_mask);
    // A signal the program was started with ignored (a background job's
    // Ctrl-C, a caller's SIGPIPE) stays ignored.
    for (int signal : interruptSignals) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

bool IsSymbolicLink(const char *path) {
    struct stat status;
    return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

// errno values that say the file system cannot do the step, not that the
// step is wrong: the next way is tried.
bool NotSupportedHere(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM; }

} // namespace

std::vector<std::string> OsProgramArguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string OsProgramPath(const char *argv0) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0)
        return std::string(path, (size_t)length);
    if (argv0 != nullptr && strchr(argv0, '/') != nullptr && realpath(argv0, path) != nullptr)
        return path;
    return argv0 != nullptr ? argv0 : "";
}

std::string OsDirectoryOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string OsFileNameOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OsJoinPath(const std::string &directory, const std::string &name) {
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

OsPathKind OsQueryPath(const char *path) {
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OS_PATH_MISSING : OS_PATH_UNKNOWN;
    if (S_ISDIR(status.st_mode))
        return OS_PATH_DIRECTORY;
    return S_ISREG(status.st_mode) ? OS_PATH_FILE : OS_PATH_DEVICE;
}

int OsNameTaken(const char *path) {
    struct stat status;
    return lstat(path, &status) == 0 ? 1 : 0;
}

int OsIdentifyPath(const char *path, OsFileIdentity *identity) {
    struct stat status;
    if (stat(path, &status) != 0)
        return 0;
    identity->device = (unsigned long long)status.st_dev;
    identity->file = (unsigned long long)status.st_ino;
    return 1;
}

int OsIdentifyStream(FILE *stream, OsFileIdentity *identity) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    identity->device = (unsigned long long)status.st_dev;
    identity->file = (unsigned long long)status.st_ino;
    return 1;
}

int OsSameFile(const OsFileIdentity *a, const OsFileIdentity *b) {
    return a->device == b->device && a->file == b->file ? 1 : 0;
}

std::string OsFollowLinks(const std::string &path) {
    char resolved[PATH_MAX];
    if (!IsSymbolicLink(path.c_str()) || realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

int OsMayWriteFile(const char *path) { return access(path, W_OK) == 0 ? 1 : 0; }

std::string OsTemporaryFolder(void) {
    const char *folder = getenv("TMPDIR");
    return folder != nullptr && folder[0] != 0 ? folder : "/tmp";
}

int OsIsTerminal(FILE *stream) { return isatty(fileno(stream)) ? 1 : 0; }

void OsSetBinaryMode(FILE *) {}

FILE *OsCreateNewFile(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int reason = errno;
        close(fd);
        unlink(path);
        errno = reason;
    }
    return file;
}

void OsCopyPermissions(const char *model, FILE *file) {
    struct stat status;
    if (stat(model, &status) == 0)
        fchmod(fileno(file), status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

FILE *OsOpenDeviceForWriting(const char *path) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int reason = errno;
        close(fd);
        errno = reason;
    }
    return file;
}

int OsReplaceFile(const char *from, const char *to) { return rename(from, to) == 0 ? 1 : 0; }

// renameat2 where Linux has it, else a hard link (which never replaces),
// else, on file systems with neither, a look at the name just before the
// rename.
int OsMoveFileToFreeName(const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 1;
    if (!NotSupportedHere(errno))
        return 0;
#endif
    if (link(from, to) == 0) {
        unlink(from);
        return 1;
    }
    if (!NotSupportedHere(errno) && errno != EMLINK)
        return 0;
    if (OsNameTaken(to)) {
        errno = EEXIST;
        return 0;
    }
    return OsReplaceFile(from, to);
}

int OsRemoveFile(const char *path) { return unlink(path) == 0 || errno == ENOENT ? 1 : 0; }

int OsRemoveOnInterrupt(const char *path) {
    if (strlen(path) >= PATH_MAX)
        return 0;
    InstallInterruptHandlers();
    for (int place = 0; place < OS_INTERRUPT_REMOVALS; place++) {
        if (armed[place])
            continue;
        strcpy(pendingRemoval[place], path);
        armed[place] = 1;
        return 1;
    }
    return 0;
}

void OsKeepOnInterrupt(const char *path) {
    for (int place = 0; place < OS_INTERRUPT_REMOVALS; place++)
        if (armed[place] && strcmp(pendingRemoval[place], path) == 0)
            armed[place] = 0;
}
