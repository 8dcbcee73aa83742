// The platform layer on Windows: CreateFileW, SetFilePointerEx, ReadFile,
// GetFileSizeEx, CloseHandle, the process heap, one SRW lock and MessageBoxA.
#include "platform/platform.h"

#include <windows.h>

namespace {

SRWLOCK processLock = SRWLOCK_INIT;

HANDLE AsHandle(OsFile file) { return (HANDLE)file; }

} // namespace

OsFile OsOpenFile(const char16_t *path) {
    HANDLE file = CreateFileW((LPCWSTR)path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    return file == INVALID_HANDLE_VALUE ? OS_FILE_NONE : (OsFile)file;
}

int OsSetFilePosition(OsFile file, uint64_t position) {
    // LONGLONG is signed, so a position above INT64_MAX would turn negative; it is refused
    // instead, as on POSIX.
    if (position > (uint64_t)INT64_MAX)
        return 0;
    LARGE_INTEGER distance;
    distance.QuadPart = (LONGLONG)position;
    return SetFilePointerEx(AsHandle(file), distance, NULL, FILE_BEGIN) != 0;
}

int OsReadFile(OsFile file, void *buffer, uint32_t want, uint32_t *got) {
    *got = 0;
    if (OsReadShouldFail())
        return 0;
    DWORD read = 0;
    // A read at the end of the file succeeds with read left at 0, which the caller takes as the
    // end.
    if (!ReadFile(AsHandle(file), buffer, want, &read, NULL))
        return 0;
    *got = read;
    OsCountRead(read);
    return 1;
}

int OsReadFileAt(OsFile file, uint64_t position, void *buffer, uint32_t want, uint32_t *got) {
    *got = 0;
    // This takes two system calls, a seek and then a read; a failed seek returns before
    // OsReadFile, so it neither uses up the read fault countdown nor counts a read.
    return OsSetFilePosition(file, position) && OsReadFile(file, buffer, want, got);
}

uint64_t OsFileSize(OsFile file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(AsHandle(file), &size) ? (uint64_t)size.QuadPart : 0;
}

void OsCloseFile(OsFile file) { CloseHandle(AsHandle(file)); }

void *OsAlloc(size_t size, int zeroFill) {
    if (OsAllocationShouldFail())
        return NULL;
    // The fault seam comes first, so a forced failure never touches the heap; unlike the POSIX
    // file, a size of 0 is passed on unchanged.
    return HeapAlloc(GetProcessHeap(), zeroFill ? HEAP_ZERO_MEMORY : 0, size);
}

void *OsRealloc(void *block, size_t size) {
    if (OsAllocationShouldFail())
        return NULL;
    return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

void OsFree(void *block) {
    // The null check keeps the header's promise that null is ignored.
    if (block != NULL)
        HeapFree(GetProcessHeap(), 0, block);
}

void OsLock(void) { AcquireSRWLockExclusive(&processLock); }
void OsUnlock(void) { ReleaseSRWLockExclusive(&processLock); }

void OsShowError(const char *text, const char *caption) { MessageBoxA(NULL, text, caption, MB_ICONERROR); }
