// A command-line program's needs on POSIX systems: paths are bytes taken as
// UTF-8, /proc/self/exe names the program, rename(2) replaces atomically,
// and the interrupt signals' handler removes the files being written.
#include "platform/program.h"

#include "platform/program_paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// SIGPIPE too: a reader of standard output that goes away ends the program
// as surely as Ctrl-C.
const int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The files an interrupt removes. Every change to the table is made with the
// interrupt signals held off in the changing thread and under tableLock,
// which is held only for the change itself; a file is put in the table just
// before it is created and counted in `creating` until its creation is over.
// The handler takes tableLock and keeps it, so no file is put in the table
// after it, then waits for `creating` to come to 0, and only then removes
// what the table holds: a file being created is never left behind.
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
std::vector<std::string> pendingRemovals;
std::atomic<int> creating(0);

void TakeTableLock(void) {
    while (tableLock.test_and_set(std::memory_order_acquire)) {
    }
}

// Holds the interrupt signals off in this thread, so that the handler never
// runs here while this thread holds the lock or counts in `creating`; the
// mask before is kept in `before`.
void HoldInterrupts(sigset_t *before) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : interruptSignals)
        sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, before);
}

void ReleaseInterrupts(const sigset_t *before) { pthread_sigmask(SIG_SETMASK, before, nullptr); }

void ReleaseTableLock(void) { tableLock.clear(std::memory_order_release); }

void ForgetPending(const char *path) {
    for (size_t place = 0; place < pendingRemovals.size(); place++) {
        if (pendingRemovals[place] == path) {
            pendingRemovals.erase(pendingRemovals.begin() + (ptrdiff_t)place);
            return;
        }
    }
}

void RemovePendingThenDie(int signal) {
    TakeTableLock();
    while (creating.load(std::memory_order_acquire) != 0) {
    }
    for (const std::string &path : pendingRemovals)
        unlink(path.c_str());
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void InstallInterruptHandlers(void) {
    static std::once_flag installed;
    std::call_once(installed, [] {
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
    });
}

// The open descriptor as a stream for writing; null, with the descriptor
// closed, the file `created` (when not null) removed and errno kept, when
// no stream can be had.
FILE *WritingStream(int fd, const char *created) {
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int reason = errno;
        close(fd);
        if (created != nullptr)
            unlink(created);
        errno = reason;
    }
    return file;
}

FILE *CreateNewFile(const char *path) {
    return WritingStream(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), path);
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

std::string OsFullPath(const std::string &path) {
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        char folder[PATH_MAX];
        full = OsJoinPath(getcwd(folder, sizeof folder) != nullptr ? folder : ".", path);
    }
    return "/" + OsRelativeForm(full);
}

std::string OsRelativeForm(const std::string &path) { return RelativeFormFrom(path, 0, "/"); }

OsPathKind OsQueryPath(const char *path) {
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OS_PATH_MISSING : OS_PATH_UNKNOWN;
    if (S_ISDIR(status.st_mode))
        return OS_PATH_DIRECTORY;
    return S_ISREG(status.st_mode) ? OS_PATH_FILE : OS_PATH_DEVICE;
}

namespace {

OsEntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return OS_ENTRY_FILE;
    return S_ISDIR(mode) ? OS_ENTRY_FOLDER : OS_ENTRY_OTHER;
}

// d_type where the file system gives it; a look at the entry where it does
// not, and at what a link leads to.
OsEntryKind KindOfEntry(const std::string &folder, const struct dirent *entry) {
    switch (entry->d_type) {
    case DT_REG:
        return OS_ENTRY_FILE;
    case DT_DIR:
        return OS_ENTRY_FOLDER;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return OS_ENTRY_OTHER;
    }
    std::string path = OsJoinPath(folder, entry->d_name);
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return OS_ENTRY_OTHER;
    if (!S_ISLNK(status.st_mode))
        return KindOfMode(status.st_mode);
    if (stat(path.c_str(), &status) != 0)
        return OS_ENTRY_OTHER;
    OsEntryKind target = KindOfMode(status.st_mode);
    return target == OS_ENTRY_FOLDER ? OS_ENTRY_LINKED_FOLDER : target;
}

// 1 when mkdir makes the folder, or a folder stands there already.
int MakeFolder(const char *path) {
    if (mkdir(path, 0777) == 0)
        return 1;
    if (errno != EEXIST)
        return 0;
    if (OsQueryPath(path) == OS_PATH_DIRECTORY)
        return 1;
    errno = ENOTDIR;
    return 0;
}

} // namespace

int OsListFolder(const char *path, std::vector<OsFolderEntry> *entries) {
    entries->clear();
    DIR *folder = opendir(path);
    if (folder == nullptr)
        return 0;
    errno = 0;
    for (struct dirent *entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            entries->push_back({entry->d_name, KindOfEntry(path, entry)});
        errno = 0;
    }
    int reason = errno;
    closedir(folder);
    errno = reason;
    return reason == 0 ? 1 : 0;
}

int OsMakeFolders(const char *path) {
    if (MakeFolder(path))
        return 1;
    if (errno != ENOENT)
        return 0;
    std::string parent = OsDirectoryOf(path);
    if (parent.empty() || parent == path || !OsMakeFolders(parent.c_str()))
        return 0;
    return MakeFolder(path);
}

unsigned OsProcessorCount(void) {
#ifdef CPU_COUNT
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return (unsigned)CPU_COUNT(&allowed);
#endif
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
}

int OsNameTaken(const char *path) {
    struct stat status;
    return lstat(path, &status) == 0 ? 1 : 0;
}

int OsIdentifyPath(const char *path, OsFileIdentity *identity) {
    unsigned long long size;
    return OsIdentifyPathAndSize(path, identity, &size);
}

int OsIdentifyPathAndSize(const char *path, OsFileIdentity *identity, unsigned long long *size) {
    struct stat status;
    if (stat(path, &status) != 0)
        return 0;
    identity->device = (unsigned long long)status.st_dev;
    identity->file = (unsigned long long)status.st_ino;
    *size = (unsigned long long)status.st_size;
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

unsigned OsTerminalWidth(FILE *stream) {
    struct winsize size;
    return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void OsSetBinaryMode(FILE *) {}

FILE *OsCreateRemovableFile(const char *path) {
    InstallInterruptHandlers();
    std::string name = path;
    sigset_t before;
    HoldInterrupts(&before);
    TakeTableLock();
    pendingRemovals.push_back(name);
    creating.fetch_add(1, std::memory_order_relaxed);
    ReleaseTableLock();
    FILE *file = CreateNewFile(path);
    int reason = errno;
    creating.fetch_sub(1, std::memory_order_release);
    if (file == nullptr) {
        TakeTableLock();
        ForgetPending(path);
        ReleaseTableLock();
    }
    ReleaseInterrupts(&before);
    errno = reason;
    return file;
}

void OsCopyPermissions(const char *model, FILE *file) {
    struct stat status;
    if (stat(model, &status) == 0)
        fchmod(fileno(file), status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

FILE *OsOpenDeviceForWriting(const char *path) { return WritingStream(open(path, O_WRONLY | O_CLOEXEC), nullptr); }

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

void OsKeepOnInterrupt(const char *path) {
    sigset_t before;
    HoldInterrupts(&before);
    TakeTableLock();
    ForgetPending(path);
    ReleaseTableLock();
    ReleaseInterrupts(&before);
}
