// flvaudio extract: the audio byte stream, exactly as the add-on's stream
// delivers it, in a file named for its form (.mp3, .aac, .wav, ...).
#include <inttypes.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/program.h"
#include "standin/timb_standin.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/input.h"
#include "tools/output.h"
#include "tools/stream_form.h"

namespace {

const uint32_t COPY_CHUNK = 65536;

struct Extraction {
    const Options *options;
    Input input;
    Output output;
    Progress progress;
};

std::string DefaultOutputName(const std::string &input, const char *extension) {
    std::string name = OsFileNameOf(input);
    size_t dot = name.find_last_of('.');
    std::string stem =
        dot == std::string::npos || dot == 0 ? input : input.substr(0, input.size() - (name.size() - dot));
    // An input that already has the output's extension keeps it, so it is
    // never overwritten by its own audio.
    if (stem + extension == input)
        stem = input;
    return stem + extension;
}

const char *ExtensionOf(const Input *input) {
    return input->survey.haveForm ? StreamExtension(&input->survey.firstForm) : ".raw";
}

bool StreamIsAdts(const Input *input) { return input->survey.haveForm && StreamIsAdts(&input->survey.firstForm); }

// Reads exactly `count` bytes of the add-on's stream. The stream never
// answers a non-empty read with 0; a count beyond what was asked would be a
// broken stream.
bool ReadStream(HostStream stream, uint8_t *buffer, uint32_t count) {
    while (count > 0) {
        uint32_t got = TimbStreamRead(stream, buffer, count);
        if (got == 0 || got > count)
            return false;
        buffer += got;
        count -= got;
    }
    return true;
}

int StreamFailure(Extraction *extraction, const char *what) {
    EndProgress(&extraction->progress);
    return RefuseInput(&extraction->input, STATUS_ADDON, std::string("the add-on's stream failed: ") + what);
}

int WriteFailure(Extraction *extraction) {
    EndProgress(&extraction->progress);
    CommitOutput(&extraction->output); // says why and removes the temporary file
    return STATUS_WRITE_FAILED;
}

int CopyStream(Extraction *extraction) {
    HostStream stream = extraction->input.stream;
    uint64_t from = extraction->options->from;
    uint64_t remaining = extraction->input.audioBytes - from;
    if (from > 0 && remaining > 0 && !TimbStreamSeek(stream, from))
        return StreamFailure(extraction, "it refused to seek");
    std::vector<uint8_t> buffer(COPY_CHUNK);
    uint64_t done = 0;
    while (remaining > 0) {
        uint32_t want = remaining < COPY_CHUNK ? (uint32_t)remaining : COPY_CHUNK;
        if (!ReadStream(stream, buffer.data(), want))
            return StreamFailure(extraction, "a read delivered nothing");
        if (!WriteOutput(&extraction->output, buffer.data(), want))
            return WriteFailure(extraction);
        remaining -= want;
        done += want;
        AdvanceProgress(&extraction->progress, done);
    }
    return STATUS_OK;
}

int CheckExtractable(Extraction *extraction) {
    Input *input = &extraction->input;
    const Options *options = extraction->options;
    if (input->audioBytes == 0)
        return RefuseInput(input, STATUS_NO_AUDIO,
                           input->survey.records[RECORD_AUDIO] == 0
                               ? "has no audio"
                               : "has audio records, but they hold no audio bytes");
    if (options->from > input->audioBytes) {
        fprintf(stderr, "flvaudio: --from %" PRIu64 " lies beyond the %" PRIu64 " bytes of audio in %s\n",
                options->from, input->audioBytes, input->name.c_str());
        return STATUS_USAGE;
    }
    // AAC always comes out as ADTS; --adts only insists on it.
    if (options->adts && !StreamIsAdts(input))
        return RefuseInput(input, STATUS_NOT_ADTS,
                           std::string("cannot write ADTS: the stream is ") +
                               (input->survey.haveForm ? StreamFormName(&input->survey.firstForm) : "empty") +
                               ", not AAC");
    return STATUS_OK;
}

std::string TargetOf(const Extraction *extraction) {
    const Options *options = extraction->options;
    if (options->toStandardOutput || !options->output.empty())
        return options->output;
    return DefaultOutputName(extraction->input.file, ExtensionOf(&extraction->input));
}

int CheckTarget(const Extraction *extraction, const std::string &target) {
    const Input *input = &extraction->input;
    InputFile inputFile = {input->name.c_str(), input->identified, input->identity};
    return CheckOutput(target, &inputFile, extraction->options->overwrite);
}

void WarnOfLostAudio(const Extraction *extraction) {
    const FileSurvey *survey = &extraction->input.survey;
    const char *path = extraction->input.name.c_str();
    if (extraction->options->quiet)
        return;
    if (survey->undeliverableBytes != 0)
        fprintf(stderr,
                "flvaudio: %s: the end of the file cuts an audio record short; its %" PRIu64
                " bytes cannot be delivered in this form and are left out\n",
                path, survey->undeliverableBytes);
    if (survey->aacFramesWithoutConfig != 0)
        fprintf(stderr,
                "flvaudio: %s: %" PRIu64 " AAC frames without a usable sequence header before them were left out\n",
                path, survey->aacFramesWithoutConfig);
}

void SayWhatWasWritten(const Extraction *extraction) {
    const Output *output = &extraction->output;
    const FileSurvey *survey = &extraction->input.survey;
    if (extraction->options->quiet)
        return;
    fprintf(stderr, "flvaudio: wrote %s (%s, %" PRIu64 " bytes)\n",
            output->target.empty() ? "standard output" : output->target.c_str(),
            survey->haveForm ? StreamFormName(&survey->firstForm) : "raw",
            extraction->input.audioBytes - extraction->options->from);
}

int WriteAudio(Extraction *extraction, const std::string &target) {
    const Options *options = extraction->options;
    if (!OpenOutput(target, options->overwrite, &extraction->output))
        return STATUS_WRITE_FAILED;
    WarnOfLostAudio(extraction);
    bool shown = !options->quiet && OsIsTerminal(stderr);
    StartProgress(&extraction->progress, shown, "extracting " + extraction->input.name,
                  extraction->input.audioBytes - options->from);
    int status = CopyStream(extraction);
    if (status != STATUS_OK) {
        DiscardOutput(&extraction->output);
        return status;
    }
    EndProgress(&extraction->progress);
    if (!CommitOutput(&extraction->output))
        return STATUS_WRITE_FAILED;
    SayWhatWasWritten(extraction);
    return STATUS_OK;
}

} // namespace

int RunExtract(const Options *options) {
    Extraction extraction = {};
    extraction.options = options;
    std::string target;
    int status = OpenInput(options->files[0], &extraction.input, true);
    if (status == STATUS_OK)
        status = CheckExtractable(&extraction);
    if (status == STATUS_OK) {
        target = TargetOf(&extraction);
        status = CheckTarget(&extraction, target);
    }
    if (status == STATUS_OK)
        status = WriteAudio(&extraction, target);
    CloseInput(&extraction.input);
    return status;
}
