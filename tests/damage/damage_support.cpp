/*
 * Helpers that drive the add-on through the recording host for the damage tests. CreateOver resets
 * the recording and opens a stream over a file path, so call counts and error codes then refer to
 * that stream alone. ExerciseFile compares a file with its reference description. A file the
 * reference refuses must make no stream, report ERROR_CREATION_FAILED and leave its host file
 * open. Any other file must make a stream that passes CheckWholeStream, and after CloseAndForget
 * its host file must be closed exactly once.
 */
#include "tests/damage/damage_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "plugin/stream.h"
#include "plugin/plugin.h"
#include "tests/support/flv_builder.h"
#include "tests/support/recording_host.h"

namespace damage {

namespace {

int32_t LastErrorCode() {
    // If nothing reported an error code, the result is -1, which matches neither expected code.
    int32_t code = -1;
    for (const recording::Call &call : recording::Calls())
        if (call.name == "ReportErrorCode")
            code = (int32_t)call.args[0];
    return code;
}

} // namespace

HostStream CreateOver(const std::string &path) {
    recording::Reset();
    recording::answers.sourceName = fixture::Utf16(path);
    return CreateFlvStream(recording::answers.openedSource, 0);
}

OlderAndNewest CreateOlderAndNewest(const std::string &path) {
    HostStream older = CreateOver(path);
    // No reset here, so the calls of both creations stay recorded.
    return {older, CreateFlvStream(recording::answers.openedSource, 0)};
}

std::vector<reference::Boundary> SlotsOf(HostStream stream) {
    // The host stream's user pointer holds the FlvStream; a null index gives an empty list.
    const FlvIndex *index = ((const FlvStream *)recording::Streams().at(stream).user)->index;
    std::vector<reference::Boundary> slots;
    for (uint32_t i = 0; index != nullptr && i < index->used; i++)
        slots.push_back({index->slots[i].position, index->slots[i].count});
    return slots;
}

check::StreamCalls CallsOf(HostStream stream) {
    return {[stream](void *buffer, uint32_t length) { return recording::Read(stream, buffer, length); },
            [stream](uint64_t offset) { return recording::Seek(stream, offset); },
            [stream]() { return recording::Length(stream); }};
}

void CloseAndForget(HostStream stream) {
    recording::Close(stream);
    FreeClosedStreams();
}

std::string ExerciseFile(const std::string &path, const Bytes &bytes, uint32_t seed) {
    reference::Description expected = reference::Describe(bytes);
    HostStream stream = CreateOver(path);
    if (!expected.opens) {
        if (stream != 0)
            return "a file that is no FLV file of version 1 made a stream";
        if (LastErrorCode() != ERROR_CREATION_FAILED)
            return "a refused file reported error code " + std::to_string(LastErrorCode());
        if (recording::CountCalls("CloseSource") != 0)
            return "creation closed the host file it was given";
        return "";
    }
    if (stream == 0)
        return "an FLV file made no stream";
    if (LastErrorCode() != ERROR_NONE)
        return "a created stream reported error code " + std::to_string(LastErrorCode());
    std::string wrong = check::CheckWholeStream(CallsOf(stream), expected, seed, 4);
    CloseAndForget(stream);
    // The close count is checked only when the stream itself passed, so the first problem found is
    // the one reported.
    if (wrong.empty() && recording::CountCalls("CloseSource") != 1)
        wrong = "close closed the host file " + std::to_string(recording::CountCalls("CloseSource")) + " times";
    return wrong;
}

Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FlvFilesIn(const std::string &folder) {
    std::vector<std::string> files;
    // The error_code overload makes a missing folder give an empty list rather than throw; sorting
    // keeps the order the same from run to run.
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".flv")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace damage
