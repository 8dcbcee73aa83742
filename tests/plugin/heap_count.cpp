/*
 * Counts the add-on's live heap blocks, open files and lock acquisitions by standing between it
 * and the platform layer through the linker's wrap mechanism. Each __wrap_ function calls the
 * matching __real_ one and moves an atomic counter according to the result. Allocation and
 * reallocation requests are also logged, with their size and whether they failed, under a mutex so
 * concurrent callers append in turn. The counting functions read these values for tests;
 * ClearAttempts empties the log, but no counter is ever reset, so tests compare two snapshots.
 */
#include "tests/plugin/heap_count.h"

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace {

// Blocks handed out and not yet freed; tests compare a later Now() with an earlier one rather than
// reading an absolute value.
std::atomic<long> liveBlocks{0};
std::atomic<long> openFiles{0};
std::atomic<long> locksTaken{0};
std::mutex attemptsLock;
std::vector<counting::Attempt> attempts;

// Every request is logged, failed ones included, so a test sees the size asked for even when the
// allocator answered null.
void NoteAttempt(size_t size, bool failed) {
    std::lock_guard<std::mutex> guard(attemptsLock);
    attempts.push_back({size, failed});
}

} // namespace

// The mangled names of OsAlloc, OsRealloc, OsFree, OsOpenFile, OsCloseFile
// and OsLock.
extern "C" {
// With --wrap, the add-on's calls go to the __wrap_ symbols below, and these __real_ symbols
// resolve to the platform functions themselves.
void *__real__Z7OsAllocmi(size_t size, int zeroFill);
void *__real__Z9OsReallocPvm(void *block, size_t size);
void __real__Z6OsFreePv(void *block);
OsFile __real__Z10OsOpenFilePKDs(const char16_t *path);
void __real__Z11OsCloseFilel(OsFile file);
void __real__Z6OsLockv(void);

void *__wrap__Z7OsAllocmi(size_t size, int zeroFill) {
    void *block = __real__Z7OsAllocmi(size, zeroFill);
    NoteAttempt(size, block == nullptr);
    if (block != nullptr)
        liveBlocks++;
    return block;
}

void *__wrap__Z9OsReallocPvm(void *block, size_t size) {
    void *moved = __real__Z9OsReallocPvm(block, size);
    NoteAttempt(size, moved == nullptr);
    // Only a realloc of null creates a block, counted like an allocation; moving or resizing an
    // existing block leaves the count as it was.
    if (moved != nullptr && block == nullptr)
        liveBlocks++;
    return moved;
}

void __wrap__Z6OsFreePv(void *block) {
    // Null is passed on but not counted, matching the null checks in the allocation wrappers.
    if (block != nullptr)
        liveBlocks--;
    __real__Z6OsFreePv(block);
}

OsFile __wrap__Z10OsOpenFilePKDs(const char16_t *path) {
    OsFile file = __real__Z10OsOpenFilePKDs(path);
    // A failed open answers OS_FILE_NONE and is not counted.
    if (file != OS_FILE_NONE)
        openFiles++;
    return file;
}

void __wrap__Z11OsCloseFilel(OsFile file) {
    openFiles--;
    __real__Z11OsCloseFilel(file);
}

void __wrap__Z6OsLockv(void) {
    locksTaken++;
    __real__Z6OsLockv();
}
}

namespace counting {

Live Now() { return {liveBlocks.load(), openFiles.load()}; }

long LocksTaken() { return locksTaken.load(); }

std::vector<Attempt> Attempts() {
    std::lock_guard<std::mutex> guard(attemptsLock);
    return attempts;
}

void ClearAttempts() {
    std::lock_guard<std::mutex> guard(attemptsLock);
    attempts.clear();
}

} // namespace counting
