// flvaudio extract: the audio byte stream, exactly as the add-on's stream
// delivers it, in a file named for its form (.mp3, .aac, .wav, ...). Many
// files are extracted a few at a time; the run goes on past a bad one and
// ends with a summary. No output is ever an input of the run, and no output
// of the run is written twice: of two inputs whose outputs take the same
// name, the later one in input order fails, whatever order they finish in.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/program.h"
#include "standin/timb_standin.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/gather.h"
#include "tools/input.h"
#include "tools/jobs.h"
#include "tools/output.h"
#include "tools/report.h"
#include "tools/stream_form.h"
#include "tools/text.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint32_t COPY_CHUNK = 65536;
const double SECONDS_SHOWN_WITH_A_FRACTION = 60;

enum Outcome { OUTCOME_EXTRACTED, OUTCOME_SKIPPED, OUTCOME_FAILED };

// What became of one input.
struct FileResult {
    Outcome outcome;
    int status;         // STATUS_OK when extracted or skipped
    std::string output; // where its audio went or would go; empty: standard output, or not known
    std::string form;   // the stream's form; empty when not known
    uint64_t written;
    std::string message; // why it failed or was skipped
    bool aboutOutput;    // the message is about the output, not the input
};

typedef std::pair<unsigned long long, unsigned long long> IdentityKey;

IdentityKey KeyOf(const OsFileIdentity *identity) { return {identity->device, identity->file}; }

// One run of extract over its inputs.
struct Run {
    const Options *options;
    std::vector<const InputEntry *> inputs;
    // Per input: the full path its output's name is made from, worked out
    // once; an output's own full path is this with the output's extension.
    std::vector<std::string> fullBases;
    bool batch; // not one FILE alone (or -d): -n skips, and a summary ends the run
    std::vector<FileResult> results;
    // Per input: the earlier inputs whose output may take the same name, to
    // be done before it claims its own.
    std::vector<std::vector<size_t>> earlier;
    std::set<IdentityKey> inputFiles;
    std::mutex lock;                       // guards the two that follow
    std::map<std::string, size_t> claimed; // outputs of this run by full path: the input that wrote or kept it
    std::set<IdentityKey> outputFiles;     // the files those are
    Clock::time_point start;
    Jobs jobs;
    size_t jsonPrinted;
};

struct Extraction {
    Run *run;
    size_t index;
    const Options *options;
    const InputEntry *entry;
    Input input;
    Output output;
    std::string target;
    uint64_t readShown; // input bytes the progress line has been told of
    FileResult *result;
};

// The path without its extension; a leading dot is no extension.
std::string OutputStem(const std::string &path) {
    std::string name = OsFileNameOf(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? path : path.substr(0, path.size() - (name.size() - dot));
}

std::string DefaultOutputName(const std::string &input, const char *extension) {
    std::string stem = OutputStem(input);
    // An input that already has the output's extension keeps it, so it is
    // never overwritten by its own audio.
    if (stem + extension == input)
        stem = input;
    return stem + extension;
}

// What an output's name is made from: the input, or its place under -d.
std::string OutputBase(const Run *run, const InputEntry *entry) {
    const std::string &folder = run->options->outputFolder;
    return folder.empty() ? entry->path : OsJoinPath(folder, entry->relative);
}

const char *ExtensionOf(const Input *input) {
    return input->survey.haveForm ? StreamExtension(&input->survey.firstForm) : ".raw";
}

const char *FormNameOf(const Input *input) {
    return input->survey.haveForm ? StreamFormName(&input->survey.firstForm) : "raw";
}

bool StreamIsAdts(const Input *input) { return input->survey.haveForm && StreamIsAdts(&input->survey.firstForm); }

// Lines that say a file was written or skipped: not with -q, and not with
// --json, whose document says it.
bool SaysWhatIsDone(const Options *options) { return !options->quiet && options->json == JSON_NONE; }

int Fail(Extraction *extraction, int status, const std::string &message, bool aboutOutput) {
    FileResult *result = extraction->result;
    result->outcome = OUTCOME_FAILED;
    result->status = status;
    result->message = message;
    result->aboutOutput = aboutOutput;
    return status;
}

void Succeed(Extraction *extraction, Outcome outcome, const std::string &message) {
    FileResult *result = extraction->result;
    result->outcome = outcome;
    result->status = STATUS_OK;
    result->message = message;
    result->aboutOutput = false;
}

int FailInput(Extraction *extraction, int status) { return Fail(extraction, status, extraction->input.problem, false); }

int FailOutput(Extraction *extraction, int status, const std::string &problem) {
    return Fail(extraction, status, problem, true);
}

// Tells the progress line how far through its input the copy has come.
void ShowCopied(Extraction *extraction, uint64_t done, uint64_t total, uint32_t written) {
    uint64_t size = extraction->input.survey.fileSize;
    uint64_t read = total > 0 ? (uint64_t)((double)size * done / total) : size;
    AdvanceProgress(read > extraction->readShown ? read - extraction->readShown : 0, written);
    if (read > extraction->readShown)
        extraction->readShown = read;
}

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
    RefuseInput(&extraction->input, STATUS_ADDON, std::string("the add-on's stream failed: ") + what);
    return FailInput(extraction, STATUS_ADDON);
}

int WriteFailure(Extraction *extraction) {
    CommitOutput(&extraction->output); // says why and removes the temporary file
    return FailOutput(extraction, STATUS_WRITE_FAILED, extraction->output.problem);
}

int CopyStream(Extraction *extraction) {
    HostStream stream = extraction->input.stream;
    uint64_t from = extraction->options->from;
    uint64_t total = extraction->input.audioBytes - from, remaining = total;
    if (from > 0 && remaining > 0 && !TimbStreamSeek(stream, from))
        return StreamFailure(extraction, "it refused to seek");
    std::vector<uint8_t> buffer(COPY_CHUNK);
    while (remaining > 0) {
        uint32_t want = remaining < COPY_CHUNK ? (uint32_t)remaining : COPY_CHUNK;
        if (!ReadStream(stream, buffer.data(), want))
            return StreamFailure(extraction, "a read delivered nothing");
        if (!WriteOutput(&extraction->output, buffer.data(), want))
            return WriteFailure(extraction);
        remaining -= want;
        extraction->result->written += want;
        ShowCopied(extraction, total - remaining, total, want);
    }
    return STATUS_OK;
}

int CheckExtractable(Extraction *extraction) {
    Input *input = &extraction->input;
    const Options *options = extraction->options;
    if (input->audioBytes == 0) {
        RefuseInput(input, STATUS_NO_AUDIO,
                    input->survey.records[RECORD_AUDIO] == 0 ? "has no audio"
                                                             : "has audio records, but they hold no audio bytes");
        return FailInput(extraction, STATUS_NO_AUDIO);
    }
    if (options->from > input->audioBytes) {
        char problem[160];
        snprintf(problem, sizeof problem, "--from %" PRIu64 " lies beyond the %" PRIu64 " bytes of audio in ",
                 options->from, input->audioBytes);
        SayLine(problem + input->name);
        return Fail(extraction, STATUS_USAGE, problem + input->name, false);
    }
    // AAC always comes out as ADTS; --adts only insists on it.
    if (options->adts && !StreamIsAdts(input)) {
        RefuseInput(input, STATUS_NOT_ADTS,
                    std::string("cannot write ADTS: the stream is ") +
                        (input->survey.haveForm ? StreamFormName(&input->survey.firstForm) : "empty") + ", not AAC");
        return FailInput(extraction, STATUS_NOT_ADTS);
    }
    return STATUS_OK;
}

// The output's full path, by which the run tells its outputs apart: the
// input's full base with the output's extension, as TargetOf names it.
std::string FullTarget(const Extraction *extraction) {
    const Options *options = extraction->options;
    if (options->toStandardOutput || !options->output.empty())
        return OsFullPath(extraction->target);
    return DefaultOutputName(extraction->run->fullBases[extraction->index], ExtensionOf(&extraction->input));
}

std::string TargetOf(const Extraction *extraction) {
    const Options *options = extraction->options;
    if (options->toStandardOutput || !options->output.empty())
        return options->output;
    return DefaultOutputName(OutputBase(extraction->run, extraction->entry), ExtensionOf(&extraction->input));
}

// Call with the run's lock held. An output this run has written or kept, or
// any input of the run, is never written: STATUS_USAGE with the reason in
// *reason, said once the lock is let go.
int TakenInRun(const Extraction *extraction, const std::string &key, std::string *reason) {
    const Run *run = extraction->run;
    auto claim = run->claimed.find(key);
    if (claim != run->claimed.end() && claim->second != extraction->index) {
        *reason = "is the output of " + run->inputs[claim->second]->path +
                  " too, an earlier input of this run; it is not written twice";
        return STATUS_USAGE;
    }
    OsFileIdentity identity;
    if (!OsIdentifyPath(OsFollowLinks(extraction->target).c_str(), &identity))
        return STATUS_OK;
    if (run->outputFiles.count(KeyOf(&identity)) != 0) {
        *reason = "is a file this run has written already; it is not written twice";
        return STATUS_USAGE;
    }
    if (run->inputFiles.count(KeyOf(&identity)) != 0) {
        *reason = "is one of the inputs; extract never writes over its inputs";
        return STATUS_USAGE;
    }
    return STATUS_OK;
}

int RefuseTaken(Extraction *extraction, int status, const std::string &reason) {
    std::string problem;
    Refuse(status, extraction->target, reason, &problem);
    return FailOutput(extraction, status, problem);
}

// Call with the run's lock held.
void ClaimOutput(Extraction *extraction, const std::string &key) {
    Run *run = extraction->run;
    run->claimed[key] = extraction->index;
    OsFileIdentity identity;
    if (OsIdentifyPath(OsFollowLinks(extraction->target).c_str(), &identity))
        run->outputFiles.insert(KeyOf(&identity));
}

// -n in a run of many: a file whose output exists is done already.
bool SkipsExisting(const Extraction *extraction) {
    const std::string &target = extraction->target;
    return extraction->run->batch && extraction->options->overwrite == OVERWRITE_NO && OsNameTaken(target.c_str()) &&
           OsQueryPath(OsFollowLinks(target).c_str()) != OS_PATH_DIRECTORY;
}

void SaySkipped(Extraction *extraction) {
    Succeed(extraction, OUTCOME_SKIPPED, extraction->target + " exists, and -n (--no-overwrite) keeps it");
    if (SaysWhatIsDone(extraction->options))
        SayLine(extraction->input.name + ": skipped: " + extraction->result->message);
}

// In a run of many, an output the run has had already fails, and with -n
// an existing output is kept. The look and the claim are one step; what is
// said is said after it, so that no thread waits on a slow standard error
// for the run's lock.
int CheckTarget(Extraction *extraction) {
    Run *run = extraction->run;
    const Input *input = &extraction->input;
    if (!extraction->target.empty() && run->batch) {
        std::string key = FullTarget(extraction), reason;
        int status = STATUS_OK;
        bool skipped = false;
        {
            std::lock_guard<std::mutex> hold(run->lock);
            status = TakenInRun(extraction, key, &reason);
            skipped = status == STATUS_OK && SkipsExisting(extraction);
            if (skipped)
                ClaimOutput(extraction, key);
        }
        if (status != STATUS_OK)
            return RefuseTaken(extraction, status, reason);
        if (skipped) {
            SaySkipped(extraction);
            return STATUS_OK;
        }
    }
    InputFile inputFile = {input->name.c_str(), input->identified, input->identity};
    std::string problem;
    int status = CheckOutput(extraction->target, &inputFile, extraction->options->overwrite, &problem);
    return status == STATUS_OK ? STATUS_OK : FailOutput(extraction, status, problem);
}

void WarnOfLostAudio(const Extraction *extraction) {
    const FileSurvey *survey = &extraction->input.survey;
    const std::string &name = extraction->input.name;
    if (extraction->options->quiet)
        return;
    if (survey->undeliverableBytes != 0)
        SayLine(name + ": the end of the file cuts an audio record short; its " +
                std::to_string(survey->undeliverableBytes) +
                " bytes cannot be delivered in this form and are left out");
    if (survey->aacFramesWithoutConfig != 0)
        SayLine(name + ": " + std::to_string(survey->aacFramesWithoutConfig) +
                " AAC frames without a usable sequence header before them were left out");
}

void SayWhatWasWritten(const Extraction *extraction) {
    const Output *output = &extraction->output;
    if (!SaysWhatIsDone(extraction->options))
        return;
    SayLine("wrote " + (output->target.empty() ? std::string("standard output") : output->target) + " (" +
            FormNameOf(&extraction->input) + ", " + std::to_string(extraction->result->written) + " bytes)");
}

// A look comes first: making a folder that is there already would take the
// folder above it for a moment, from every thread.
int MakeOutputFolder(Extraction *extraction) {
    std::string folder = OsDirectoryOf(extraction->target);
    if (extraction->options->outputFolder.empty() || folder.empty() ||
        OsQueryPath(folder.c_str()) == OS_PATH_DIRECTORY || OsMakeFolders(folder.c_str()))
        return STATUS_OK;
    std::string problem;
    Refuse(STATUS_WRITE_FAILED, extraction->target,
           "cannot write: cannot make the folder " + folder + ": " + strerror(errno), &problem);
    return FailOutput(extraction, STATUS_WRITE_FAILED, problem);
}

// Moves the finished file into place. In a run of many, the look at what
// the run has written and the move are one step, so two inputs with one
// output never both get it.
int Commit(Extraction *extraction) {
    Run *run = extraction->run;
    Output *output = &extraction->output;
    if (extraction->target.empty() || !run->batch)
        return CommitOutput(output) ? STATUS_OK : FailOutput(extraction, STATUS_WRITE_FAILED, output->problem);
    std::string key = FullTarget(extraction), reason;
    int status = STATUS_OK;
    if (CloseOutput(output)) {
        std::lock_guard<std::mutex> hold(run->lock);
        status = TakenInRun(extraction, key, &reason);
        if (status == STATUS_OK && NameOutput(output))
            ClaimOutput(extraction, key);
    }
    if (status != STATUS_OK) {
        DiscardOutput(output);
        return RefuseTaken(extraction, status, reason);
    }
    return CommitOutput(output) ? STATUS_OK : FailOutput(extraction, STATUS_WRITE_FAILED, output->problem);
}

int WriteAudio(Extraction *extraction) {
    int status = MakeOutputFolder(extraction);
    if (status != STATUS_OK)
        return status;
    if (!OpenOutput(extraction->target, extraction->options->overwrite, &extraction->output))
        return FailOutput(extraction, STATUS_WRITE_FAILED, extraction->output.problem);
    WarnOfLostAudio(extraction);
    status = CopyStream(extraction);
    if (status != STATUS_OK) {
        DiscardOutput(&extraction->output);
        return status;
    }
    status = Commit(extraction);
    if (status != STATUS_OK)
        return status;
    Succeed(extraction, OUTCOME_EXTRACTED, "");
    SayWhatWasWritten(extraction);
    return STATUS_OK;
}

// Opens, checks, names and writes one input; whatever happens, *result says.
void ExtractInput(Extraction *extraction, Jobs *jobs) {
    FileResult *result = extraction->result;
    int status = OpenInput(extraction->entry->path, &extraction->input, true);
    if (status != STATUS_OK) {
        FailInput(extraction, status);
        return;
    }
    result->form = FormNameOf(&extraction->input);
    if (CheckExtractable(extraction) != STATUS_OK)
        return;
    extraction->target = TargetOf(extraction);
    result->output = extraction->target;
    for (size_t earlier : extraction->run->earlier[extraction->index])
        AwaitJob(jobs, earlier);
    if (CheckTarget(extraction) == STATUS_OK && result->outcome != OUTCOME_SKIPPED)
        WriteAudio(extraction);
}

void RunOne(void *context, Jobs *jobs, size_t index) {
    Run *run = (Run *)context;
    Extraction extraction = {};
    extraction.run = run;
    extraction.index = index;
    extraction.options = run->options;
    extraction.entry = run->inputs[index];
    extraction.result = &run->results[index];
    // Failed until it is known to be done: no road out leaves it counted as
    // extracted by mistake.
    Fail(&extraction, STATUS_ADDON, "was not finished", false);
    if (extraction.entry->status != STATUS_OK)
        Fail(&extraction, extraction.entry->status, extraction.entry->problem, false);
    else
        ExtractInput(&extraction, jobs);
    CloseInput(&extraction.input);
    uint64_t size = extraction.entry->size;
    AdvanceProgress(size > extraction.readShown ? size - extraction.readShown : 0, 0);
    CountFileDone();
}

// ---------------------------------------------------------------------------
// Planning: which inputs, and which must wait for which.

// An input named twice (a folder and a file in it, without -d) would write
// the same output from the same file: it is taken once.
void ChooseInputs(Run *run, const Gathered *gathered) {
    std::set<std::pair<IdentityKey, std::string>> taken;
    for (const InputEntry &entry : gathered->inputs) {
        std::string fullBase = OsFullPath(OutputBase(run, &entry));
        if (entry.identified && !taken.insert({KeyOf(&entry.identity), fullBase}).second)
            continue;
        run->inputs.push_back(&entry);
        run->fullBases.push_back(fullBase);
        if (entry.identified)
            run->inputFiles.insert(KeyOf(&entry.identity));
    }
}

// An output is named stem + extension, or input + extension when the input
// has that extension already (clip.mp3 gives clip.mp3.mp3); an extension
// holds one dot. So two outputs can be one only when their inputs share one
// of these two names.
void PlanWaits(Run *run) {
    std::map<std::string, size_t> lastNamed;
    run->earlier.assign(run->inputs.size(), std::vector<size_t>());
    for (size_t index = 0; index < run->inputs.size(); index++) {
        if (run->inputs[index]->status != STATUS_OK)
            continue;
        const std::string &base = run->fullBases[index];
        // Names alike but for the case of their ASCII letters may be one file.
        for (const std::string &key : {AsciiLowerCase(OutputStem(base)), AsciiLowerCase(base)}) {
            auto named = lastNamed.find(key);
            std::vector<size_t> *waits = &run->earlier[index];
            if (named != lastNamed.end() && named->second != index &&
                (waits->empty() || waits->back() != named->second))
                waits->push_back(named->second);
            lastNamed[key] = index;
        }
    }
}

// ---------------------------------------------------------------------------
// Saying how it went: per file in JSON, and the summary.

const char *OutcomeName(Outcome outcome) {
    return outcome == OUTCOME_EXTRACTED ? "extracted" : outcome == OUTCOME_SKIPPED ? "skipped" : "failed";
}

std::string JsonTextOrNull(const std::string &text) { return text.empty() ? "null" : JsonString(text); }

std::string ResultJson(const Run *run, size_t index) {
    const FileResult *result = &run->results[index];
    std::string output = result->output.empty() && result->outcome == OUTCOME_EXTRACTED
                             ? JsonString("-")
                             : JsonTextOrNull(result->output);
    return "{\"file\":" + JsonString(run->inputs[index]->path) + ",\"output\":" + output +
           ",\"form\":" + JsonTextOrNull(result->form) + ",\"bytes\":" + std::to_string(result->written) +
           ",\"result\":\"" + OutcomeName(result->outcome) + "\",\"status\":" + std::to_string(result->status) +
           ",\"message\":" + JsonTextOrNull(result->message) + "}";
}

void ReportOne(void *context, size_t index) {
    Run *run = (Run *)context;
    printf(run->jsonPrinted++ == 0 ? "\n%s" : ",\n%s", ResultJson(run, index).c_str());
    fflush(stdout);
}

void Tick(void *) { RefreshProgress(); }

struct Totals {
    size_t counted[3];
    uint64_t read, written;
    double seconds;
    int status; // of the first failure, in input order
};

Totals TotalsOf(const Run *run) {
    Totals totals = {{0, 0, 0}, 0, 0, 0, STATUS_OK};
    for (size_t index = 0; index < run->results.size(); index++) {
        const FileResult *result = &run->results[index];
        totals.counted[result->outcome]++;
        totals.read += run->inputs[index]->size;
        totals.written += result->written;
        if (totals.status == STATUS_OK)
            totals.status = result->status;
    }
    totals.seconds = std::chrono::duration<double>(Clock::now() - run->start).count();
    return totals;
}

void PrintJsonTotals(const Run *run, const Totals *totals) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", totals->seconds);
    printf("%s],\"totals\":{\"files\":%zu,\"extracted\":%zu,\"skipped\":%zu,\"failed\":%zu,\"bytes_read\":%" PRIu64
           ",\"bytes_written\":%" PRIu64 ",\"seconds\":%s,\"status\":%d}}\n",
           run->jsonPrinted > 0 ? "\n" : "", run->results.size(), totals->counted[OUTCOME_EXTRACTED],
           totals->counted[OUTCOME_SKIPPED], totals->counted[OUTCOME_FAILED], totals->read, totals->written, seconds,
           totals->status);
}

std::string WrittenText(uint64_t bytes) {
    std::string text = CountText(bytes, "byte", "bytes") + " written";
    return bytes < 1024 ? text : text + " (" + SizeText(bytes) + ")";
}

std::string SecondsText(double seconds) {
    if (seconds >= SECONDS_SHOWN_WITH_A_FRACTION)
        return DurationText(seconds);
    char text[32];
    snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The summary of a run of many, with each failed input named, in input order.
void SaySummary(const Run *run, const Totals *totals) {
    size_t failed = totals->counted[OUTCOME_FAILED];
    if (!run->batch || run->options->json != JSON_NONE || (run->options->quiet && failed == 0))
        return;
    SayLine(CountText(run->results.size(), "file", "files") + ": " +
            std::to_string(totals->counted[OUTCOME_EXTRACTED]) + " extracted, " +
            std::to_string(totals->counted[OUTCOME_SKIPPED]) + " skipped, " + std::to_string(failed) + " failed; " +
            WrittenText(totals->written) + " in " + SecondsText(totals->seconds));
    for (size_t index = 0; index < run->results.size(); index++) {
        const FileResult *result = &run->results[index];
        if (result->outcome != OUTCOME_FAILED)
            continue;
        std::string about = result->aboutOutput && !result->output.empty() ? result->output + ": " : "";
        SayLine("failed: " + run->inputs[index]->path + ": " + about + result->message);
    }
}

int RunAll(Run *run) {
    const Options *options = run->options;
    uint64_t bytes = 0;
    for (const InputEntry *entry : run->inputs)
        bytes += entry->size;
    run->results.assign(run->inputs.size(), FileResult());
    PlanWaits(run);
    if (options->json != JSON_NONE)
        printf("{\"files\":[");
    StartProgress(!options->quiet && OsIsTerminal(stderr), run->inputs.size(), bytes);
    // Only JSON has anything to say in input order.
    JobProcedures procedures = {RunOne, options->json != JSON_NONE ? ReportOne : nullptr, Tick, run};
    RunJobs(&run->jobs, run->inputs.size(), WorkersWanted(options), &procedures);
    EndProgress();
    Totals totals = TotalsOf(run);
    if (options->json != JSON_NONE)
        PrintJsonTotals(run, &totals);
    SaySummary(run, &totals);
    return totals.status;
}

} // namespace

int RunExtract(const Options *options) {
    Run run;
    run.options = options;
    run.start = Clock::now();
    run.jsonPrinted = 0;
    Gathered gathered;
    int status = GatherInputs(options, &gathered);
    if (status != STATUS_OK)
        return status;
    bool oneFileNeeded = !options->output.empty() || options->toStandardOutput || options->fromGiven;
    if (oneFileNeeded && !gathered.oneFile) {
        SayLine(options->files[0] + ": is a folder; -o OUT and --from take one FILE (-d FOLDER takes folders)");
        return STATUS_FOLDER;
    }
    run.batch = !gathered.oneFile || !options->outputFolder.empty();
    ChooseInputs(&run, &gathered);
    return RunAll(&run);
}
