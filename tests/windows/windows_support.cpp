/*
 * ProgramFolder keeps the running program's path through its last slash or backslash, and is empty
 * when there is none; Utf8 sizes the UTF-8 text with its terminator, converts, then drops the
 * terminator.
 */
#include "tests/windows/windows_support.h"

#include <windows.h>

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::string Utf8(const std::wstring &wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, NULL, 0, NULL, NULL);
    std::string out((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], size, NULL, NULL);
    out.resize((size_t)size - 1);
    return out;
}
