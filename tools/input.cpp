#include "tools/input.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "standin/timb_standin.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/output.h"
#include "tools/report.h"
#include "tools/text.h"

namespace {

const uint32_t NO_STREAM_FLAGS = 0;
const size_t SPOOL_CHUNK = 65536;

// What the core's reader would not say: whether the file opens at all, and
// whether it holds a whole FLV header (the reader accepts a file of 4 to 8
// bytes that begins "FLV" 1 as one with no records).
int CheckOpensWithHeader(Input *input, const std::u16string &path16) {
    OsFile file = OsOpenFile(path16.c_str());
    if (file == OS_FILE_NONE)
        return RefuseInput(input, STATUS_NO_FILE, "cannot be opened for reading");
    uint64_t size = OsFileSize(file);
    OsCloseFile(file);
    if (size < FLV_HEADER_SIZE)
        return RefuseInput(input, STATUS_NOT_FLV, "not an FLV file (header cut short)");
    return STATUS_OK;
}

int CheckPathKind(Input *input) {
    switch (OsQueryPath(input->path.c_str())) {
    case OS_PATH_MISSING:
        return RefuseInput(input, STATUS_NO_FILE, "no such file");
    case OS_PATH_UNKNOWN:
        return RefuseInput(input, STATUS_NO_FILE, std::string("cannot be looked at: ") + strerror(errno));
    case OS_PATH_DIRECTORY:
        return RefuseInput(input, STATUS_FOLDER, "is a folder, not an FLV file");
    case OS_PATH_DEVICE:
        return RefuseInput(input, STATUS_NO_FILE, "is a device or pipe, not a file; give '-' to read a pipe");
    default:
        return STATUS_OK;
    }
}

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// Copies all of standard input into `spool`. 0 on success; else the errno
// of the failure, with *readFailed telling a failed read from a failed write.
int CopyStandardInput(FILE *spool, bool *readFailed) {
    std::vector<char> buffer(SPOOL_CHUNK);
    OsSetBinaryMode(stdin);
    errno = 0;
    for (;;) {
        size_t got = fread(buffer.data(), 1, buffer.size(), stdin);
        if (got > 0 && fwrite(buffer.data(), 1, got, spool) != got)
            return ErrnoOr(EIO);
        *readFailed = ferror(stdin) != 0;
        if (*readFailed)
            return ErrnoOr(EIO);
        if (got < buffer.size())
            return fflush(spool) == 0 ? 0 : ErrnoOr(EIO);
    }
}

// Standard input, copied to a new file in the temporary folder that is
// removed by CloseInput, or by an interrupt before that.
int SpoolStandardInput(Input *input) {
    std::string folder = OsTemporaryFolder();
    FILE *spool = CreateTemporaryFile(OsJoinPath(folder, "flvaudio-stdin"), ".flv", &input->spool);
    if (spool == nullptr)
        return RefuseInput(input, STATUS_NO_FILE,
                           "cannot be copied: cannot create a file in " + folder + ": " + strerror(errno));
    bool readFailed = false;
    int error = CopyStandardInput(spool, &readFailed);
    if (fclose(spool) != 0 && error == 0)
        error = ErrnoOr(EIO);
    input->path = input->spool;
    if (error != 0 && readFailed)
        return RefuseInput(input, STATUS_NO_FILE, std::string("cannot be read: ") + strerror(error));
    if (error != 0)
        return RefuseInput(input, STATUS_NO_FILE,
                           "cannot be copied to a temporary file in " + folder + ": " + strerror(error));
    return STATUS_OK;
}

// The user's file, so that no output is ever written over it: the named
// file, or the file standard input was redirected from.
void IdentifyUsersFile(Input *input) {
    if (input->file == STANDARD_INPUT)
        input->identified = OsIdentifyStream(stdin, &input->identity) != 0;
    else
        input->identified = OsIdentifyPath(input->path.c_str(), &input->identity) != 0;
}

// The core's reader, the same the add-on opens, surveys the file.
int SurveyInput(Input *input) {
    std::u16string path16;
    if (!Utf8ToUtf16(input->path, &path16))
        return RefuseInput(input, STATUS_NO_FILE, "cannot be opened: the name is not valid UTF-8");
    int status = CheckOpensWithHeader(input, path16);
    if (status != STATUS_OK)
        return status;
    FlvReader *reader = OpenFlvReader(path16.c_str());
    if (reader == nullptr)
        return RefuseInput(input, STATUS_NOT_FLV, "not an FLV file (no \"FLV\" version 1 header)");
    SurveyFile(reader, &input->survey, input->observer);
    CloseFlvReader(reader);
    input->audioBytes = input->survey.streamBytes;
    return STATUS_OK;
}

int OpenAddOnStream(Input *input) {
    TimbClearErrorCode();
    input->stream = TimbStreamCreateFile(input->path.c_str(), NO_STREAM_FLAGS);
    if (input->stream == 0)
        return RefuseInput(input, STATUS_ADDON,
                           "the add-on refused to open it (host error code " + std::to_string(TimbGetErrorCode()) +
                               ")");
    input->audioBytes = TimbStreamLength(input->stream);
    return STATUS_OK;
}

} // namespace

int RefuseInput(Input *input, int status, const std::string &reason) {
    return Refuse(status, input->name, reason, &input->problem);
}

int LoadAddOn(const char *argv0, AddOn *addOn) {
    addOn->path = OsJoinPath(OsDirectoryOf(OsProgramPath(argv0)), FLVAUDIO_ADDON_FILE);
    addOn->plugin = TimbPluginLoad(addOn->path.c_str());
    if (addOn->plugin == 0) {
        SayLine("cannot load the add-on " + addOn->path);
        return STATUS_ADDON;
    }
    return STATUS_OK;
}

void UnloadAddOn(AddOn *addOn) {
    if (addOn->plugin != 0)
        TimbPluginFree(addOn->plugin);
    addOn->plugin = 0;
}

int OpenInput(const std::string &file, Input *input, bool withStream) {
    input->file = file;
    bool standardInput = file == STANDARD_INPUT;
    input->name = standardInput ? "standard input" : file;
    input->path = file;
    input->stream = 0;
    input->audioBytes = 0;
    IdentifyUsersFile(input);
    int status = standardInput ? SpoolStandardInput(input) : CheckPathKind(input);
    if (status == STATUS_OK)
        status = SurveyInput(input);
    if (status == STATUS_OK && withStream)
        status = OpenAddOnStream(input);
    return status;
}

void CloseInput(Input *input) {
    EndSurvey(&input->survey);
    if (input->stream != 0)
        TimbStreamFree(input->stream);
    input->stream = 0;
    if (!input->spool.empty())
        RemoveTemporaryFile(input->spool);
    input->spool.clear();
}
