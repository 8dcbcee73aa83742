/*
 * Works out a path's "." and ".." by name alone, over whichever separator characters the caller's
 * system uses, so each program layer can build its relative and full paths on it.
 */
#include "platform/program_paths.h"

#include <vector>

#include "platform/program.h"

std::string RelativeFormFrom(const std::string &path, size_t at, const char *separators) {
    std::vector<std::string> kept;
    // Using <= keeps a trailing separator's empty last part, which is then dropped; "a/../b" keeps
    // [a], pops it at "..", then keeps [b], giving "b".
    while (at <= path.size()) {
        size_t separator = path.find_first_of(separators, at);
        std::string part = path.substr(at, separator == std::string::npos ? std::string::npos : separator - at);
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        if (separator == std::string::npos)
            break;
        at = separator + 1;
    }
    std::string relative;
    for (const std::string &part : kept)
        relative = OsJoinPath(relative, part);
    return relative;
}
