/*
 * Builds the list of input FLV files from the command-line paths and then from an optional list of
 * paths. A named file, or anything that is not a folder, becomes one entry; a named folder is
 * walked depth first for .flv files in name order, and a folder that cannot be listed becomes an
 * entry with STATUS_NO_FILE and a printed problem. GatherInputs clears the output before adding
 * anything, and marks oneFile only for a single non-folder path with no list.
 */
#include "tools/gather.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <utility>

#include "platform/platform.h"
#include "tools/exit_status.h"
#include "tools/report.h"
#include "tools/text.h"

namespace {

// Bytes read per call when loading a list; chunks are appended until a read yields nothing.
const size_t LIST_CHUNK = 65536;
const char FLV_EXTENSION[] = ".flv";

typedef std::set<std::pair<unsigned long long, unsigned long long>> FolderSet;

bool HasFlvExtension(const std::string &name) {
    // sizeof counts the trailing NUL, so length is 4. The name must be longer than the extension,
    // so ".flv" alone is rejected, while "a.FLV" passes because its tail is lowercased.
    size_t length = sizeof FLV_EXTENSION - 1;
    return name.size() > length && AsciiLowerCase(name.substr(name.size() - length)) == FLV_EXTENSION;
}

void AddFile(Gathered *gathered, const std::string &path, const std::string &relative) {
    InputEntry entry = {};
    entry.path = path;
    entry.relative = relative;
    unsigned long long size = 0;
    // Standard input is never identified, and size stays 0 whenever identification fails.
    entry.identified = path != STANDARD_INPUT && OsIdentifyPathAndSize(path.c_str(), &entry.identity, &size) != 0;
    entry.size = size;
    entry.status = STATUS_OK;
    gathered->inputs.push_back(entry);
}

void AddUnlistedFolder(Gathered *gathered, const std::string &path, int reason) {
    InputEntry entry = {};
    entry.path = path;
    entry.status = STATUS_NO_FILE;
    // reason is an errno value, turned into text here.
    entry.problem = std::string("cannot be listed: ") + strerror(reason);
    SayLine(path + ": " + entry.problem);
    gathered->inputs.push_back(entry);
}

bool ByName(const OsFolderEntry &a, const OsFolderEntry &b) { return a.name < b.name; }

// Every .flv file under `folder`, depth first, each folder's entries in name
// order. Links to folders are left alone, and `visited` keeps a folder that
// is reached twice (through a bind mount) from being walked again.
void WalkFolder(Gathered *gathered, const std::string &folder, const std::string &relative, FolderSet *visited) {
    OsFileIdentity identity;
    // A folder that cannot be identified is still walked, but it is not recorded in visited.
    if (OsIdentifyPath(folder.c_str(), &identity) && !visited->insert({identity.device, identity.file}).second)
        return;
    std::vector<OsFolderEntry> entries;
    if (!OsListFolder(folder.c_str(), &entries)) {
        // An errno of 0 falls back to EIO, so the message always names some error.
        AddUnlistedFolder(gathered, folder, errno != 0 ? errno : EIO);
        return;
    }
    std::sort(entries.begin(), entries.end(), ByName);
    for (const OsFolderEntry &entry : entries) {
        std::string path = OsJoinPath(folder, entry.name), below = OsJoinPath(relative, entry.name);
        if (entry.kind == OS_ENTRY_FOLDER)
            WalkFolder(gathered, path, below, visited);
        else if (entry.kind == OS_ENTRY_FILE && HasFlvExtension(entry.name))
            AddFile(gathered, path, below);
    }
}

// A FILE or FOLDER, named on the command line or in a LIST; `relative` is
// where what it holds goes under -d.
void GatherNamed(Gathered *gathered, const std::string &path, const std::string &relative, bool quiet) {
    // Missing paths also take this branch and become file entries.
    if (path == STANDARD_INPUT || OsQueryPath(path.c_str()) != OS_PATH_DIRECTORY) {
        AddFile(gathered, path, relative);
        return;
    }
    // Entries for unlisted subfolders count as added too, so they suppress the "holds no .flv
    // file" message.
    size_t before = gathered->inputs.size();
    // The set is fresh for each named folder, so two named paths reaching the same folder both
    // walk it.
    FolderSet visited;
    WalkFolder(gathered, path, relative, &visited);
    if (gathered->inputs.size() == before && !quiet)
        SayLine(path + ": holds no .flv file");
}

int ReadWholeList(const std::string &list, std::string *bytes) {
    if (list == STANDARD_INPUT) {
        OsSetBinaryMode(stdin);
        std::vector<char> buffer(LIST_CHUNK);
        for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), stdin)) > 0;)
            bytes->append(buffer.data(), got);
        // Returns 1 on success and 0 if standard input reported an error.
        return ferror(stdin) ? 0 : 1;
    }
    std::u16string path16;
    OsFile file = Utf8ToUtf16(list, &path16) ? OsOpenFile(path16.c_str()) : OS_FILE_NONE;
    if (file == OS_FILE_NONE)
        return 0;
    std::vector<char> buffer(LIST_CHUNK);
    uint32_t got = 0;
    int read = 1;
    // The loop ends when OsReadFile returns 0 (failure, which is then returned) or reads 0 bytes
    // at the end of the file.
    while ((read = OsReadFile(file, buffer.data(), (uint32_t)buffer.size(), &got)) && got > 0)
        bytes->append(buffer.data(), got);
    OsCloseFile(file);
    return read;
}

// The paths of a LIST: one a line (a line may end with CR LF), or each ended
// by a NUL byte; empty ones are left out.
std::vector<std::string> ListedPaths(const std::string &bytes, bool nulSeparated) {
    std::vector<std::string> paths;
    char end = nulSeparated ? '\0' : '\n';
    // For example, "a\r\n\nb" yields "a" and "b": the CR is dropped and the empty line is skipped.
    for (size_t at = 0; at < bytes.size();) {
        size_t stop = bytes.find(end, at);
        std::string path = bytes.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        if (!nulSeparated && !path.empty() && path.back() == '\r')
            path.pop_back();
        if (!path.empty())
            paths.push_back(path);
        at = stop == std::string::npos ? bytes.size() : stop + 1;
    }
    return paths;
}

int GatherList(const Options *options, Gathered *gathered) {
    std::string bytes;
    // Cleared so that a failure which sets no errno reports EIO rather than a stale code.
    errno = 0;
    if (!ReadWholeList(options->filesFrom, &bytes)) {
        std::string name = options->filesFrom == STANDARD_INPUT ? "standard input" : options->filesFrom;
        // A missing list file is reported as "no such file" instead of the errno text.
        bool missing = options->filesFrom != STANDARD_INPUT && OsQueryPath(name.c_str()) == OS_PATH_MISSING;
        SayLine(name + ": cannot read the list of files: " +
                (missing ? std::string("no such file") : strerror(errno != 0 ? errno : EIO)));
        return STATUS_NO_FILE;
    }
    for (const std::string &listed : ListedPaths(bytes, options->nulSeparated)) {
        // A listed "-" is a file of that name, never standard input.
        std::string path = listed == STANDARD_INPUT ? OsJoinPath(".", listed) : listed;
        GatherNamed(gathered, path, OsRelativeForm(listed), options->quiet);
    }
    return STATUS_OK;
}

} // namespace

int GatherInputs(const Options *options, Gathered *gathered) {
    gathered->inputs.clear();
    for (const std::string &file : options->files)
        GatherNamed(gathered, file, OsQueryPath(file.c_str()) == OS_PATH_DIRECTORY ? "" : OsFileNameOf(file),
                    options->quiet);
    gathered->oneFile =
        options->files.size() == 1 && options->filesFrom.empty() &&
        (options->files[0] == STANDARD_INPUT || OsQueryPath(options->files[0].c_str()) != OS_PATH_DIRECTORY);
    // If the list cannot be read, the command-line entries stay gathered and STATUS_NO_FILE is
    // returned.
    return options->filesFrom.empty() ? STATUS_OK : GatherList(options, gathered);
}
