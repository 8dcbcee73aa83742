/*
 * Writes output so that a target file appears only when complete. CheckOutput vets the target
 * before anything is written. OpenOutput then picks standard output, a device written in place, or
 * a temporary file beside the target that is removed if the program is interrupted. WriteOutput
 * keeps the first errno and turns every later write into a no-op, so callers may check once at the
 * end. CommitOutput, or CloseOutput then NameOutput, flushes, closes and renames the temporary
 * onto the target; a failed commit or DiscardOutput removes it.
 */
#include "tools/output.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "platform/program.h"
#include "tools/exit_status.h"
#include "tools/report.h"

namespace {

const int TEMPORARY_NAME_ATTEMPTS = 100;

// Unpredictable enough that two runs writing the same target do not meet;
// the exclusive create settles any collision.
std::string TemporaryName(const std::string &base, const char *suffix, int attempt) {
    // Mixes the time, the clock, the counter's address, a counter shared by all calls and the
    // attempt number. Retries within one clock tick therefore still get new names, each a dot and
    // eight hex digits.
    static std::atomic<uint32_t> sequence(0);
    uint32_t mix = (uint32_t)time(nullptr) ^ (uint32_t)(uintptr_t)&sequence ^ (uint32_t)clock();
    mix = mix * 2654435761u + ++sequence * 40503u + (uint32_t)attempt;
    char middle[16];
    snprintf(middle, sizeof middle, ".%08x", mix);
    return base + middle + suffix;
}

// Says standard output when there is no target. When the failure was not in the writing itself,
// what failed is put ahead of the errno text.
void SayWriteFailure(Output *output) {
    const std::string &name = output->target.empty() ? std::string("standard output") : output->target;
    std::string reason = output->failure.empty() ? std::string() : output->failure + ": ";
    Refuse(STATUS_WRITE_FAILED, name, "cannot write: " + reason + strerror(output->error), &output->problem);
}

// Standard output is never closed here. An fclose failure is recorded only when no error is held
// yet, so the first cause is the one reported.
void CloseFile(Output *output) {
    if (output->file == nullptr || output->file == stdout)
        return;
    if (fclose(output->file) != 0 && output->error == 0)
        output->error = errno != 0 ? errno : EIO;
    output->file = nullptr;
}

void RemoveTemporary(Output *output) {
    if (!output->temporary.empty())
        RemoveTemporaryFile(output->temporary);
    output->temporary.clear();
}

bool IsTheInput(const char *path, const InputFile *input) {
    OsFileIdentity identity;
    return input->identified && OsIdentifyPath(path, &identity) && OsSameFile(&identity, &input->identity);
}

bool StandardOutputIsTheInput(const InputFile *input) {
    OsFileIdentity identity;
    return input->identified && OsIdentifyStream(stdout, &identity) && OsSameFile(&identity, &input->identity);
}

std::string TheInputItself(const InputFile *input) {
    return std::string("is the input itself (") + input->name + "); extract never writes over its input, -y or not";
}

// An existing target: replaced only with -y, and only when it may be written.
int CheckExistingTarget(const std::string &target, const std::string &place, Overwrite overwrite,
                        std::string *problem) {
    if (overwrite == OVERWRITE_REFUSE)
        return Refuse(STATUS_USAGE, target, "already exists; give -y (--overwrite) to replace it", problem);
    if (overwrite == OVERWRITE_NO)
        return Refuse(STATUS_USAGE, target, "already exists, and -n (--no-overwrite) keeps it", problem);
    // Even with -y, a regular file that may not be written is refused before anything is written.
    if (OsQueryPath(place.c_str()) == OS_PATH_FILE && !OsMayWriteFile(place.c_str()))
        return Refuse(STATUS_WRITE_FAILED, target,
                      std::string("cannot write: ") + strerror(EACCES) +
                          " (the file is read-only, and -y does not change that)",
                      problem);
    return STATUS_OK;
}

std::string FolderOf(const std::string &path) {
    std::string folder = OsDirectoryOf(path);
    return folder.empty() ? "." : folder;
}

// The temporary goes beside where the link leads, not beside the link itself. An existing target's
// permissions are copied onto it so the replacement keeps them.
int OpenTemporaryBeside(Output *output) {
    output->file = CreateTemporaryFile(output->place, ".part", &output->temporary);
    if (output->file == nullptr) {
        output->failure = "cannot create a file in " + FolderOf(output->place);
        return 0;
    }
    if (OsNameTaken(output->place.c_str()))
        OsCopyPermissions(output->place.c_str(), output->file);
    return 1;
}

// A new name never replaces a file that appeared meanwhile, unless -y.
int MoveIntoPlace(Output *output) {
    if (output->overwrite == OVERWRITE_YES)
        return OsReplaceFile(output->temporary.c_str(), output->place.c_str());
    // Without -y, the move fails when the name was taken after CheckOutput. EEXIST then gets its
    // own reason for the message.
    if (OsMoveFileToFreeName(output->temporary.c_str(), output->place.c_str()))
        return 1;
    if (errno == EEXIST)
        output->failure = "it was made by someone else meanwhile and is kept (-y replaces it)";
    return 0;
}

} // namespace

FILE *CreateTemporaryFile(const std::string &base, const char *suffix, std::string *name) {
    // Retries only while a name is taken; any other error ends the loop at once with errno set.
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; attempt++) {
        std::string candidate = TemporaryName(base, suffix, attempt);
        FILE *file = OsCreateRemovableFile(candidate.c_str());
        if (file != nullptr) {
            *name = candidate;
            return file;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

void RemoveTemporaryFile(const std::string &name) {
    // Unregisters the name before removing the file, so the interrupt cleanup no longer holds it.
    KeepTemporaryFile(name);
    OsRemoveFile(name.c_str());
}

void KeepTemporaryFile(const std::string &name) { OsKeepOnInterrupt(name.c_str()); }

int CheckOutput(const std::string &target, const InputFile *input, Overwrite overwrite, std::string *problem) {
    if (target.empty())
        return StandardOutputIsTheInput(input) ? Refuse(STATUS_USAGE, "standard output", TheInputItself(input), problem)
                                               : STATUS_OK;
    // Links are followed first, so a link leading to the input is caught. A device target is
    // accepted without the overwrite rules because it is written in place.
    std::string place = OsFollowLinks(target);
    if (IsTheInput(place.c_str(), input))
        return Refuse(STATUS_USAGE, target, TheInputItself(input), problem);
    switch (OsQueryPath(place.c_str())) {
    case OS_PATH_DIRECTORY:
        return Refuse(STATUS_WRITE_FAILED, target, "cannot write: it is a folder; give a file name", problem);
    case OS_PATH_DEVICE:
        return STATUS_OK;
    default:
        break;
    }
    return OsNameTaken(target.c_str()) ? CheckExistingTarget(target, place, overwrite, problem) : STATUS_OK;
}

// A device or pipe (/dev/null, NUL) is written in place: replacing it with a
// file would be wrong, and it holds no partial file to leave behind.
int OpenOutput(const std::string &target, Overwrite overwrite, Output *output) {
    output->target = target;
    output->place = target.empty() ? std::string() : OsFollowLinks(target);
    output->temporary.clear();
    output->overwrite = overwrite;
    output->file = nullptr;
    output->error = 0;
    output->named = false;
    output->failure.clear();
    output->problem.clear();
    if (target.empty()) {
        OsSetBinaryMode(stdout);
        output->file = stdout;
        return 1;
    }
    // Clears errno so an open that fails without setting it reports EIO instead of a stale value.
    errno = 0;
    if (OsQueryPath(output->place.c_str()) == OS_PATH_DEVICE)
        output->file = OsOpenDeviceForWriting(output->place.c_str());
    else
        OpenTemporaryBeside(output);
    if (output->file == nullptr) {
        output->error = errno != 0 ? errno : EIO;
        SayWriteFailure(output);
        return 0;
    }
    return 1;
}

int WriteOutput(Output *output, const void *bytes, size_t count) {
    if (output->error != 0)
        return 0;
    if (count > 0 && fwrite(bytes, 1, count, output->file) != count) {
        output->error = errno != 0 ? errno : EIO;
        return 0;
    }
    return 1;
}

int CloseOutput(Output *output) {
    // Flushes only while all is well, but closes either way. The answer reflects any error,
    // whether earlier or from this flush.
    if (output->file != nullptr && output->error == 0 && fflush(output->file) != 0)
        output->error = errno != 0 ? errno : EIO;
    CloseFile(output);
    return output->error == 0 ? 1 : 0;
}

int NameOutput(Output *output) {
    // Renames only after a clean close, only once, and only when there is a temporary. Calling it
    // again after a success answers 1 and does nothing.
    if (CloseOutput(output) && !output->named && !output->temporary.empty() && !MoveIntoPlace(output))
        output->error = errno != 0 ? errno : EIO;
    output->named = output->error == 0;
    return output->named ? 1 : 0;
}

int CommitOutput(Output *output) {
    if (!NameOutput(output)) {
        SayWriteFailure(output);
        RemoveTemporary(output);
        return 0;
    }
    // The temporary's file now bears the target's name, so its name is unregistered instead of
    // removed.
    if (!output->temporary.empty())
        KeepTemporaryFile(output->temporary);
    output->temporary.clear();
    return 1;
}

void DiscardOutput(Output *output) {
    // An output written in place has no temporary, so it is only closed here.
    CloseFile(output);
    RemoveTemporary(output);
}
