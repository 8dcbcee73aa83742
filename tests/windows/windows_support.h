// What the Windows tests share: where the test program lies, and UTF-16
// names as UTF-8.
#ifndef TIMB_FLV_TESTS_WINDOWS_SUPPORT_H
#define TIMB_FLV_TESTS_WINDOWS_SUPPORT_H

#include <string>

// The folder of the running program, with its trailing separator.
std::wstring ProgramFolder();

std::string Utf8(const std::wstring &wide);

#endif
