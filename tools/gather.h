// The FLV files a command works on, from what the user named: FILEs as they
// are, every .flv file under a FOLDER, the paths a --files-from LIST holds.
#ifndef FLVAUDIO_GATHER_H
#define FLVAUDIO_GATHER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/program.h"
#include "tools/command_line.h"

struct InputEntry {
    std::string path; // what is opened: as named, or a folder's path joined with the names below it
    // Where its output goes under -d FOLDER: the name alone for a FILE named
    // on the command line, the path below the folder it was found in, or the
    // path from LIST made relative.
    std::string relative;
    bool identified; // the file is there and `identity` and `size` say which and how large
    OsFileIdentity identity;
    uint64_t size;
    int status;          // STATUS_OK, or why the entry failed already (a folder that cannot be listed)
    std::string problem; // that failure, in words; said when it was found
};

struct Gathered {
    std::vector<InputEntry> inputs; // in the order named; a folder's files in name order
    bool oneFile;                   // exactly one FILE was named, and it is not a folder: a run as before folders
};

// Gathers the inputs `options` names. A folder that cannot be listed is said
// at once and becomes an entry with its failure; so does a LIST path that
// names nothing, as any missing FILE does. STATUS_OK, or the status of a
// LIST that cannot be read, after a message.
int GatherInputs(const Options *options, Gathered *gathered);

#endif
