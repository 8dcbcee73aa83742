// Leaves closed stream records in timb_flv.dll and then ends in one of two
// ways, for detach_trace.py to watch the add-on's detach in Wine's relay
// trace.
// usage: windows_detach_check unload|exit
//   unload: FreeLibrary while the process goes on, then return from main.
//   exit:   return from main with the add-on still loaded, so its detach
//           comes from the process ending.
// Prints the process heap's handle and how many closed records it left.
// Exits 0 when every step worked.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "standin/timb_standin.h"
// After the host's header, as in every program that uses both.
#include "include/timb_flv.h"
#include "tests/support/flv_builder.h"

namespace {

const int closedRecords = 5;

std::wstring AddOnPath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"timb_flv.dll";
}

// Creates and frees streams over `path`: each free leaves the add-on a closed
// record to keep until its detach.
bool LeaveClosedRecords(HMODULE module, const std::string &path) {
    decltype(&TIMB_FLV_StreamCreateFile) createFile = reinterpret_cast<decltype(&TIMB_FLV_StreamCreateFile)>(
        reinterpret_cast<void *>(GetProcAddress(module, "TIMB_FLV_StreamCreateFile")));
    if (createFile == nullptr)
        return false;
    for (int n = 0; n < closedRecords; n++) {
        HostStream stream = createFile(0, path.c_str(), 0, 0, 0);
        uint8_t bytes[8];
        if (stream == 0 || TimbStreamRead(stream, bytes, sizeof bytes) != sizeof bytes || !TimbStreamFree(stream))
            return false;
    }
    return TimbOpenStreamCount() == 0 && TimbOpenSourceCount() == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "unload") != 0 && strcmp(argv[1], "exit") != 0)) {
        fprintf(stderr, "usage: %s unload|exit\n", argv[0]);
        return 2;
    }
    HMODULE module = LoadLibraryW(AddOnPath().c_str());
    if (module == NULL) {
        printf("FAILED: timb_flv.dll does not load\n");
        return 1;
    }
    {
        fixture::TempFile file(fixture::FileBytes({{fixture::AUDIO, fixture::Pattern(300, 1)}}));
        if (!LeaveClosedRecords(module, file.path)) {
            printf("FAILED: streams could not be created, read and freed\n");
            return 1;
        }
    }
    printf("process heap %p\nclosed records %d\n", (void *)GetProcessHeap(), closedRecords);
    if (strcmp(argv[1], "unload") == 0) {
        if (!FreeLibrary(module) || GetModuleHandleW(L"timb_flv.dll") != NULL) {
            printf("FAILED: timb_flv.dll did not unload\n");
            return 1;
        }
        printf("unloaded\n");
    }
    fflush(stdout);
    return 0;
}
