// What the systems' program layers share about paths: the working out of
// "." and ".." by name, over whichever separators the system has.
#ifndef TIMB_PLATFORM_PROGRAM_PATHS_H
#define TIMB_PLATFORM_PROGRAM_PATHS_H

#include <stddef.h>

#include <string>

// The components of `path` from `at` on, split at any of `separators`,
// with "." and empty ones dropped and each ".." taking the one before it
// away (or nothing at the top), joined again with OsJoinPath.
std::string RelativeFormFrom(const std::string &path, size_t at, const char *separators);

#endif
