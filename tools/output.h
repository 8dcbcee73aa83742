// Where extract writes: standard output, a device, or a file that appears
// only when complete. The bytes go to a temporary file beside the target,
// which takes the target's name on success and is removed on failure or
// interrupt, so a failed run never leaves a partial file. No output is ever
// the input, and an existing file is replaced only when the user said so.
#ifndef FLVAUDIO_OUTPUT_H
#define FLVAUDIO_OUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "platform/program.h"
#include "tools/command_line.h"

struct Output {
    std::string target;    // as the user named it; empty for standard output
    std::string place;     // the file that is written: the target, or where its link leads
    std::string temporary; // the file being written; empty when written in place
    Overwrite overwrite;
    FILE *file;
    int error;           // errno of the first failure; 0 while all is well
    bool named;          // the finished file has its name
    std::string failure; // what failed, when it was not the writing itself
    std::string problem; // the whole reason said when it failed
};

// The input's own file, when known, which no output may be.
struct InputFile {
    const char *name;
    bool identified;
    OsFileIdentity identity;
};

// Checks that `target` (empty: standard output) may be written: it is not
// the input, and it is replaced only as `overwrite` allows. STATUS_OK, or
// the status after a message that names the flag or the reason (also kept
// in *problem).
int CheckOutput(const std::string &target, const InputFile *input, Overwrite overwrite, std::string *problem);

// 1 when ready for writing; 0 with a message said.
int OpenOutput(const std::string &target, Overwrite overwrite, Output *output);

// 1 while every byte so far has been written.
int WriteOutput(Output *output, const void *bytes, size_t count);

// Moves the finished file into place. 1 on success; 0 with a message said,
// and the temporary file removed.
int CommitOutput(Output *output);

// CommitOutput in steps, for a caller that must hold a lock for the naming
// alone: CloseOutput flushes and closes the file, NameOutput gives it its
// name. Each answers 1 while all is well and says nothing; CommitOutput
// then says a failure, or keeps the file.
int CloseOutput(Output *output);
int NameOutput(Output *output);

// Removes the temporary file; the target is left as it was.
void DiscardOutput(Output *output);

// A new file named `base`.XXXXXXXX`suffix`, removed if the program is
// interrupted until RemoveTemporaryFile or KeepTemporaryFile. Null with the
// reason in errno.
FILE *CreateTemporaryFile(const std::string &base, const char *suffix, std::string *name);
void RemoveTemporaryFile(const std::string &name);
void KeepTemporaryFile(const std::string &name);

#endif
