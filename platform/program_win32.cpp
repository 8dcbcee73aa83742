// A command-line program's needs on Windows: arguments and paths go through
// UTF-16 (the wide API), so UTF-8 names work whatever the code page, folder
// names included.
#include "platform/program.h"

#include "platform/program_paths.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <wchar.h>

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first measures, counting the terminator, and the
// second fills. For "ab", units is 3 and the resize drops the terminator, leaving 2. Invalid UTF-8
// makes MB_ERR_INVALID_CHARS fail the count, so the result is empty; every caller here treats an
// empty result as failure.
std::wstring Widen(const char *utf8) {
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide((size_t)units, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], units);
    wide.resize((size_t)units - 1);
    return wide;
}

// Converts UTF-16 to UTF-8 with the same measure-then-fill pattern. The resize strips the
// terminator that the -1 length made the call write. Unlike Widen, no error flag is passed.
std::string Narrow(const wchar_t *wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string utf8((size_t)bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize((size_t)bytes - 1);
    return utf8;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ':' counts as a separator too, so "C:name" splits after the drive colon.
size_t LastSeparator(const std::string &path) { return path.find_last_of("/\\:"); }

// The files an interrupt removes. A file is put in the table, under
// tableLock, just before it is created, and counted in `creating` until its
// creation is over. The console handler runs on a thread of its own: it
// takes tableLock and keeps it, so no file is put in the table after it,
// then waits for `creating` to come to 0, and only then removes what the
// table holds: a file being created is never left behind.
SRWLOCK tableLock = SRWLOCK_INIT;
// Holds the full wide paths. The same path may appear more than once, and ForgetPending takes out
// one copy per call.
std::vector<std::wstring> pendingRemovals;
// Read in the handler through InterlockedCompareExchange(…, 0, 0), which is an atomic read that
// changes nothing.
volatile LONG creating = 0;

// Removes only the first equal entry. The caller must hold tableLock.
void ForgetPending(const std::wstring &path) {
    for (size_t place = 0; place < pendingRemovals.size(); place++) {
        if (pendingRemovals[place] == path) {
            pendingRemovals.erase(pendingRemovals.begin() + (ptrdiff_t)place);
            return;
        }
    }
}

// Never releases tableLock, so any later OsCreateRemovableFile or OsKeepOnInterrupt blocks at its
// acquire until the process ends. It yields the processor while files are still being created.
BOOL WINAPI RemovePendingOnInterrupt(DWORD) {
    AcquireSRWLockExclusive(&tableLock);
    while (InterlockedCompareExchange(&creating, 0, 0) != 0)
        SwitchToThread();
    for (const std::wstring &path : pendingRemovals)
        DeleteFileW(path.c_str());
    return FALSE; // the default handler then ends the process
}

// The file's identity and, when `size` is not null, its size.
bool IdentityOfHandle(HANDLE handle, OsFileIdentity *identity, unsigned long long *size = nullptr) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    identity->device = information.dwVolumeSerialNumber;
    // Joins the index halves. For example, high 1 and low 5 give 0x100000005.
    identity->file = (unsigned long long)information.nFileIndexHigh << 32 | information.nFileIndexLow;
    if (size != nullptr)
        *size = (unsigned long long)information.nFileSizeHigh << 32 | information.nFileSizeLow;
    return true;
}

// Errors of the wide file API, as the errno values the C library would set.
int ErrnoOf(DWORD error) {
    // Any error not listed maps to EIO.
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

} // namespace

// Prefers the wide command line over argv, so element 0 is the program as the command line names
// it. argv, in the code page, is copied only when CommandLineToArgvW fails. A single LocalFree
// releases the whole array.
std::vector<std::string> OsProgramArguments(int argc, char **argv) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; i++)
        arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string OsProgramPath(const char *argv0) {
    wchar_t path[MAX_PATH * 4];
    // A length equal to the buffer size means the name was truncated, so argv0 is used instead, or
    // "" when it is null.
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (length > 0 && length < MAX_PATH * 4)
        return Narrow(path);
    return argv0 != nullptr ? argv0 : "";
}

// Keeps the separator when the directory is a root. For example, "\\x" gives "\\", "C:x" gives
// "C:", "C:\\x" gives "C:\\", and "a\\b" gives "a". Because a root maps to itself, OsMakeFolders
// can stop its recursion there.
std::string OsDirectoryOf(const std::string &path) {
    size_t separator = LastSeparator(path);
    if (separator == std::string::npos)
        return "";
    if (separator == 0 || path[separator] == ':' || (separator == 2 && path[1] == ':'))
        return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

// Returns the whole path when there is no separator, and "" when the path ends in one.
std::string OsFileNameOf(const std::string &path) {
    size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A directory that ends in ':' is joined without a separator. For example, "C:" and "x" give the
// drive-relative "C:x", while "dir" and "x" give "dir\\x".
std::string OsJoinPath(const std::string &directory, const std::string &name) {
    if (directory.empty())
        return name;
    char last = directory.back();
    return IsSeparator(last) || last == ':' ? directory + name : directory + "\\" + name;
}

// The first GetFullPathNameW call returns the size needed with the terminator. The second returns
// the length without it, which is what the resize keeps. The input comes back unchanged when Widen
// or the first call fails.
std::string OsFullPath(const std::string &path) {
    std::wstring wide = Widen(path.c_str());
    DWORD length = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full((size_t)length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    full.resize(length);
    return Narrow(full.c_str());
}

std::string OsRelativeForm(const std::string &path) {
    // Skips a "\\?\" prefix and then a drive "X:" before handing the rest to RelativeFormFrom with
    // both separators. For example, "\\?\C:\a" starts at 6.
    size_t at = path.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    if (path.size() >= at + 2 && path[at + 1] == ':')
        at += 2;
    return RelativeFormFrom(path, at, "/\\");
}

namespace {

// Devices such as NUL answer no attributes, or ordinary ones; only their
// handle's type tells them apart from files.
bool IsDevice(const std::wstring &wide) {
    // Opens with no access rights. A name that cannot be opened counts as no device.
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

} // namespace

// The device test comes before the attribute test. Invalid UTF-8, access denial and any other
// error except the two not-found errors give OS_PATH_UNKNOWN.
OsPathKind OsQueryPath(const char *path) {
    std::wstring wide = Widen(path);
    if (wide.empty())
        return OS_PATH_UNKNOWN;
    if (IsDevice(wide))
        return OS_PATH_DEVICE;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OS_PATH_MISSING : OS_PATH_UNKNOWN;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OS_PATH_DIRECTORY : OS_PATH_FILE;
}

namespace {

// Only symbolic links and junctions lead elsewhere; other reparse points
// (files kept in the cloud, deduplicated files) are what they say they are.
bool LeadsElsewhere(const WIN32_FIND_DATAW *found) {
    // The attribute is tested first because dwReserved0 holds a reparse tag only when the
    // reparse-point attribute is set.
    return (found->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (found->dwReserved0 == IO_REPARSE_TAG_SYMLINK || found->dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// A link marked as a folder is classed without being followed. A file-like link is followed by
// GetFileAttributesW to see what its target is, and a broken one becomes OS_ENTRY_OTHER.
OsEntryKind KindOfEntry(const std::wstring &folder, const WIN32_FIND_DATAW *found) {
    bool folderEntry = (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!LeadsElsewhere(found))
        return folderEntry                                         ? OS_ENTRY_FOLDER
               : (found->dwFileAttributes & FILE_ATTRIBUTE_DEVICE) ? OS_ENTRY_OTHER
                                                                   : OS_ENTRY_FILE;
    if (folderEntry)
        return OS_ENTRY_LINKED_FOLDER;
    DWORD target = GetFileAttributesW((folder + L"\\" + found->cFileName).c_str());
    if (target == INVALID_FILE_ATTRIBUTES)
        return OS_ENTRY_OTHER;
    return (target & FILE_ATTRIBUTE_DIRECTORY) ? OS_ENTRY_LINKED_FOLDER : OS_ENTRY_FILE;
}

bool IsDotEntry(const wchar_t *name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// 1 when CreateDirectoryW makes the folder, or a folder stands there already.
int MakeFolder(const std::wstring &wide) {
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return 1;
    // The error is captured first, because GetFileAttributesW overwrites the last error.
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // An existing folder counts as made, so a folder created at the same moment by someone else is
    // no failure. A non-folder standing there gives ENOTDIR.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 1;
    errno = attributes != INVALID_FILE_ATTRIBUTES ? ENOTDIR : ErrnoOf(error);
    return 0;
}

} // namespace

// Returns 1 on success and 0 with errno set. The pattern appends "*" or "\\*", depending on
// whether the path already ends in a separator or colon. Entries gathered before a mid-listing
// failure stay in the vector.
int OsListFolder(const char *path, std::vector<OsFolderEntry> *entries) {
    entries->clear();
    std::wstring folder = Widen(path);
    if (folder.empty()) {
        errno = ENOENT;
        return 0;
    }
    wchar_t last = folder.back();
    WIN32_FIND_DATAW found;
    HANDLE search =
        FindFirstFileW((folder + (last == L'\\' || last == L'/' || last == L':' ? L"*" : L"\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_DIRECTORY ? ENOTDIR : ErrnoOf(error);
        // ERROR_FILE_NOT_FOUND from the first search means no entries at all, so an empty list is
        // a success.
        return error == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    do {
        if (!IsDotEntry(found.cFileName))
            entries->push_back({Narrow(found.cFileName), KindOfEntry(folder, &found)});
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may change the last error. Only ERROR_NO_MORE_FILES marks a
    // complete listing.
    DWORD error = GetLastError();
    FindClose(search);
    if (error == ERROR_NO_MORE_FILES)
        return 1;
    errno = ErrnoOf(error);
    return 0;
}

// Tries the full path first and recurses into the parent only on ENOENT. For "C:\\a\\b" with
// neither folder present, "C:\\" already stands, then "C:\\a" and "C:\\a\\b" are made in turn.
// Recursion stops when the parent is empty or equals the path itself.
int OsMakeFolders(const char *path) {
    std::wstring wide = Widen(path);
    if (wide.empty()) {
        errno = ENOENT;
        return 0;
    }
    if (MakeFolder(wide))
        return 1;
    if (errno != ENOENT)
        return 0;
    std::string parent = OsDirectoryOf(path);
    if (parent.empty() || parent == path || !OsMakeFolders(parent.c_str()))
        return 0;
    return MakeFolder(wide);
}

unsigned OsProcessorCount(void) {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    // Counts set bits by clearing the lowest one each pass. For example, 0b1011 takes 3 passes.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1)
            count++;
    if (count == 0) {
        SYSTEM_INFO information;
        GetSystemInfo(&information);
        count = information.dwNumberOfProcessors;
    }
    // Falls back to the system count when the mask gave none, and never returns 0.
    return count > 0 ? count : 1;
}

int OsNameTaken(const char *path) {
    std::wstring wide = Widen(path);
    // A name is taken when its attributes can be read or when it opens as a device. Invalid UTF-8
    // gives 0.
    return !wide.empty() && (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES || IsDevice(wide)) ? 1 : 0;
}

// Opened with no access at all, which folders and files in use allow.
int OsIdentifyPathAndSize(const char *path, OsFileIdentity *identity, unsigned long long *size) {
    std::wstring wide = Widen(path);
    if (wide.empty())
        return 0;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    bool known = IdentityOfHandle(handle, identity, size);
    CloseHandle(handle);
    return known ? 1 : 0;
}

int OsIdentifyPath(const char *path, OsFileIdentity *identity) {
    unsigned long long size;
    // The size is fetched and discarded.
    return OsIdentifyPathAndSize(path, identity, &size);
}

int OsIdentifyStream(FILE *stream, OsFileIdentity *identity) {
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    // Only disk files have an identity here. Consoles, pipes and streams with no handle give 0.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK)
        return 0;
    return IdentityOfHandle(handle, identity) ? 1 : 0;
}

int OsSameFile(const OsFileIdentity *a, const OsFileIdentity *b) {
    // Two identities match when both the volume serial number and the file index are equal.
    return a->device == b->device && a->file == b->file ? 1 : 0;
}

// Symbolic links need privileges to make on Windows and are rare; a link
// given as the output is replaced by the file, as MoveFileEx does.
std::string OsFollowLinks(const std::string &path) { return path; }

// Tests only the read-only attribute, not the access rules. A missing file gives 0.
int OsMayWriteFile(const char *path) {
    std::wstring wide = Widen(path);
    DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

std::string OsTemporaryFolder(void) {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // GetTempPathW returns more than MAX_PATH when the buffer is too small. In that case, as on
    // failure, "." is used.
    return length > 0 && length <= MAX_PATH ? Narrow(folder) : std::string(".");
}

int OsIsTerminal(FILE *stream) { return _isatty(_fileno(stream)) ? 1 : 0; }

unsigned OsTerminalWidth(FILE *stream) {
    CONSOLE_SCREEN_BUFFER_INFO information;
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &information))
        return 80;
    // The width is that of the visible window, not the screen buffer. A stream that is not a
    // console gets 80.
    int width = information.srWindow.Right - information.srWindow.Left + 1;
    return width > 0 ? (unsigned)width : 80;
}

// The result of _setmode is ignored.
void OsSetBinaryMode(FILE *stream) { _setmode(_fileno(stream), _O_BINARY); }

namespace {

// Shared for deletion, so an interrupt can remove the file while it is open.
FILE *CreateNewFile(const std::wstring &wide) {
    // CREATE_NEW fails when anything already stands at the path, which ErrnoOf reports as EEXIST.
    // Other writers are not let in.
    HANDLE handle = wide.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = wide.empty() ? ENOENT : ErrnoOf(GetLastError());
        return nullptr;
    }
    // Once _open_osfhandle succeeds, the descriptor owns the handle, so _close releases it. Before
    // that, CloseHandle must.
    int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
    FILE *file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        // Removes the file just created, so a failure leaves nothing behind.
        DeleteFileW(wide.c_str());
        errno = EIO;
    }
    return file;
}

// Returning SetConsoleCtrlHandler's result means a failed install leaves the once-block
// uncompleted, so a later call tries again.
BOOL CALLBACK InstallHandlerOnce(PINIT_ONCE, PVOID, PVOID *) {
    return SetConsoleCtrlHandler(RemovePendingOnInterrupt, TRUE);
}

void InstallInterruptHandler(void) {
    static INIT_ONCE installed = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&installed, InstallHandlerOnce, nullptr, nullptr);
}

} // namespace

FILE *OsCreateRemovableFile(const char *path) {
    // Installs the handler before the path is registered, so a registered path always has a
    // handler to remove it.
    InstallInterruptHandler();
    std::wstring wide = Widen(path);
    // The path is registered and counted under the lock before creation. An interrupt then either
    // arrives before registration, when nothing exists yet, or waits for the creation to finish.
    AcquireSRWLockExclusive(&tableLock);
    pendingRemovals.push_back(wide);
    InterlockedIncrement(&creating);
    ReleaseSRWLockExclusive(&tableLock);
    FILE *file = CreateNewFile(wide);
    // Saved because the interlocked and lock calls that follow may change errno.
    int reason = errno;
    InterlockedDecrement(&creating);
    // On failure the path is dropped from the table, so an interrupt does not delete a file this
    // call did not create, such as one that already existed.
    if (file == nullptr) {
        AcquireSRWLockExclusive(&tableLock);
        ForgetPending(wide);
        ReleaseSRWLockExclusive(&tableLock);
    }
    errno = reason;
    return file;
}

// Files take their folder's access rules on Windows.
void OsCopyPermissions(const char *, FILE *) {}

// OPEN_EXISTING means nothing is ever created here, and a failed open deletes nothing. Handle
// ownership passes to the descriptor as in CreateNewFile.
FILE *OsOpenDeviceForWriting(const char *path) {
    std::wstring wide = Widen(path);
    HANDLE handle = wide.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = wide.empty() ? ENOENT : ErrnoOf(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
    FILE *file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        errno = EIO;
    }
    return file;
}

int OsReplaceFile(const char *from, const char *to) {
    std::wstring wideFrom = Widen(from), wideTo = Widen(to);
    if (wideFrom.empty() || wideTo.empty()) {
        errno = ENOENT;
        return 0;
    }
    // MOVEFILE_REPLACE_EXISTING overwrites the target. Without MOVEFILE_COPY_ALLOWED, a move to
    // another volume fails.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 1;
    errno = ErrnoOf(GetLastError());
    return 0;
}

int OsMoveFileToFreeName(const char *from, const char *to) {
    std::wstring wideFrom = Widen(from), wideTo = Widen(to);
    if (wideFrom.empty() || wideTo.empty()) {
        errno = ENOENT;
        return 0;
    }
    // With no flags the move fails when the target exists, and ErrnoOf reports that as EEXIST.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0))
        return 1;
    errno = ErrnoOf(GetLastError());
    return 0;
}

int OsRemoveFile(const char *path) {
    std::wstring wide = Widen(path);
    // A file that is already missing counts as removed. A missing folder on the path,
    // ERROR_PATH_NOT_FOUND, does not.
    return !wide.empty() && (DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) ? 1 : 0;
}

// Takes one copy of the path out of the table, so an interrupt now leaves the file in place.
void OsKeepOnInterrupt(const char *path) {
    std::wstring wide = Widen(path);
    AcquireSRWLockExclusive(&tableLock);
    ForgetPending(wide);
    ReleaseSRWLockExclusive(&tableLock);
}
