// flvaudio info: what the add-on makes of each file, and what its records are.
#include <inttypes.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "flv/codecs.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/gather.h"
#include "tools/input.h"
#include "tools/jobs.h"
#include "tools/map.h"
#include "tools/output.h"
#include "tools/report.h"
#include "tools/stream_form.h"
#include "tools/summary.h"
#include "tools/text.h"

namespace {

// Picks the word for a channel count: 1 gives "mono", 2 gives "stereo", and any other count is
// spelled out, so 6 gives "6 channels".
std::string ChannelWord(uint32_t channels) {
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// Falls back to the bare number when AacProfileName has no name for the object type, so an unnamed
// type 42 reads "object type 42".
std::string AacProfileText(const AacConfig *config) {
    const char *name = AacProfileName(config->objectType);
    return name != nullptr ? name : "object type " + std::to_string(config->objectType);
}

// The codec that leads the stream: the first record that adds bytes, or
// the first audio record when none does.
const CodecEntry *LeadingCodec(const FileSurvey *survey) {
    // The first stream form's codec wins. Without one, the audio tag's sound format is looked up
    // as a legacy codec. Null when neither is there, which the text shows as "none" and JSON as
    // null.
    if (survey->haveForm && survey->firstForm.codec != nullptr)
        return survey->firstForm.codec;
    return survey->haveAudioHeader ? LegacyCodec(TagSoundFormat(survey->audioHeader)) : nullptr;
}

// True only when an audio tag header was seen and its sound format maps to a legacy codec.
bool IsLegacyTag(const FileSurvey *survey) {
    return survey->haveAudioHeader && TagLegacyCodec(survey->audioHeader) != nullptr;
}

// What a codec's own description says: the AAC config, the OpusHead, the
// rate a codec fixes, or the audio tag's rate and channels (and sample size
// for PCM).
struct ShownFacts {
    uint32_t rate;       // 0: not known
    uint32_t channels;   // 0: not known
    uint32_t sampleBits; // 0: means nothing for this codec
    uint32_t codeBits;   // Flash ADPCM's code size; 0: not this codec
    bool aac;
};

// A codec counts as AAC by the rule for its sequence start, not by its id or name.
bool IsAacCodec(const CodecEntry *codec) { return codec->sequenceStart == RULE_AAC_CONFIG; }

// AAC facts come only from the parsed config and return early, so the audio tag's rate and
// channels are never used for AAC. Other codecs start from the rate the codec fixes, add the
// OpusHead channels or the ADPCM code size, and then take what the tag says.
ShownFacts FactsOf(const FileSurvey *survey, const CodecEntry *codec) {
    ShownFacts facts = {0, 0, 0, 0, false};
    if (IsAacCodec(codec)) {
        const AacConfig *config = &survey->facts.aacConfig;
        // Without a parsed config, rate and channels stay 0, which every printer treats as not
        // known.
        facts.aac = survey->facts.haveAacConfig;
        if (facts.aac) {
            facts.rate = config->haveRate ? config->rate : 0;
            facts.channels = config->haveChannelConfig ? AacChannelCount(config->channelConfig) : 0;
        }
        return facts;
    }
    facts.rate = codec->fixedRate;
    if (codec->sequenceStart == RULE_OPUS_HEAD)
        facts.channels = survey->facts.opusChannels;
    if (codec->codedFrames == RULE_ADPCM)
        facts.codeBits = survey->facts.adpcmCodeBits;
    // The tag's fields describe only its own codec. A leading codec taken from the stream form
    // that differs from the tag's codec gets none of them.
    if (IsLegacyTag(survey) && TagLegacyCodec(survey->audioHeader) == codec) {
        // A rate the codec fixes wins over the tag. With fixedRate 0, the tag's rate is used.
        if (facts.rate == 0)
            facts.rate = TagRate(survey->audioHeader);
        facts.channels = TagChannels(survey->audioHeader);
        // Sample size is kept only where the codec says it means something. Otherwise it stays 0
        // and is left out of both the text and the JSON.
        facts.sampleBits = codec->sampleSizeMeans ? TagSampleBits(survey->audioHeader) : 0;
    }
    return facts;
}

// Shows the form's name with its extension in parentheses, or says that no record added audio
// bytes.
std::string StreamFormText(const FileSurvey *survey) {
    if (!survey->haveForm)
        return "none (no audio bytes)";
    return std::string(StreamFormName(&survey->firstForm)) + " (" + StreamExtension(&survey->firstForm) + ")";
}

// Speex's band, from its frames: wideband layers over all of them, none, or some.
const char *SpeexBand(const CodecFacts *facts) {
    // Equal counts give "wideband". Both callers reach this only with speexFrames nonzero.
    if (facts->speexWidebandFrames == facts->speexFrames)
        return "wideband";
    return facts->speexWidebandFrames == 0 ? "narrowband" : "mixed";
}

// The most common count of frames in a record; the fewest and most in `range`.
uint32_t SpeexCommonFrames(const CodecFacts *facts, uint32_t range[2]) {
    uint32_t common = 0;
    uint64_t records = 0;
    for (const auto &count : facts->speexRecordsByFrames)
        if (count.second > records) {
            records = count.second;
            common = count.first;
        }
    range[0] = facts->speexRecordsByFrames.begin()->first;
    range[1] = facts->speexRecordsByFrames.rbegin()->first;
    return common;
}

// Builds, for example, ", wideband, 2 frames a record (1 to 3)". The range is left out when every
// record holds the same number of frames.
std::string SpeexText(const CodecFacts *facts) {
    uint32_t range[2];
    uint32_t common = SpeexCommonFrames(facts, range);
    std::string text = std::string(", ") + SpeexBand(facts) + ", " + std::to_string(common) + " frame" +
                       (common == 1 ? "" : "s") + " a record";
    if (range[0] != range[1])
        text += " (" + std::to_string(range[0]) + " to " + std::to_string(range[1]) + ")";
    return text;
}

// Null when no Speex frame was counted, which also keeps SpeexCommonFrames away from an empty map.
std::string JsonSpeex(const CodecFacts *facts) {
    if (facts->speexFrames == 0)
        return "null";
    uint32_t range[2];
    uint32_t common = SpeexCommonFrames(facts, range);
    return "{\"band\":" + JsonString(SpeexBand(facts)) +
           ",\"frames_per_record\":{\"most_common\":" + std::to_string(common) +
           ",\"fewest\":" + std::to_string(range[0]) + ",\"most\":" + std::to_string(range[1]) + "}}";
}

// The config is whole only when the object type, the rate and the channel configuration were all
// parsed.
bool AacConfigWhole(const AacConfig *config) {
    return config->haveObjectType && config->haveRate && config->haveChannelConfig;
}

// The config's own fields, as far as it holds them.
std::string AacConfigText(const AacConfig *config) {
    // The leading space joins this straight after the codec name. The incomplete form below starts
    // with a comma instead.
    if (AacConfigWhole(config))
        return " " + AacProfileText(config) + " (object type " + std::to_string(config->objectType) +
               "), channel configuration " + std::to_string(config->channelConfig);
    std::string text = ", incomplete sequence header";
    if (config->haveObjectType)
        text += ": " + AacProfileText(config) + " (object type " + std::to_string(config->objectType) + ")";
    else
        text += " (it holds no field)";
    return text;
}

// Parts follow a fixed order: the name, the AAC config, Speex, the rate, the ADPCM code size, the
// sample size and the channels. Any fact that is 0 is dropped, so a PCM tag might read "NAME,
// 44100 Hz, 16-bit, stereo".
void PrintCodecText(const FileSurvey *survey) {
    const CodecEntry *codec = LeadingCodec(survey);
    if (codec == nullptr) {
        printf("  codec            none\n");
        return;
    }
    ShownFacts facts = FactsOf(survey, codec);
    std::string text = codec->name;
    if (IsAacCodec(codec))
        text += facts.aac ? AacConfigText(&survey->facts.aacConfig) : ", no sequence header";
    // Speex text needs at least one counted frame, because SpeexCommonFrames reads the map's ends.
    if (codec->codedFrames == RULE_SPEEX && survey->facts.speexFrames != 0)
        text += SpeexText(&survey->facts);
    if (facts.rate != 0)
        text += ", " + std::to_string(facts.rate) + " Hz";
    if (facts.codeBits != 0)
        text += ", " + std::to_string(facts.codeBits) + "-bit codes";
    if (facts.sampleBits != 0)
        text += ", " + std::to_string(facts.sampleBits) + "-bit";
    if (facts.channels != 0)
        text += ", " + ChannelWord(facts.channels);
    printf("  codec            %s\n", text.c_str());
}

// Text lists this many damaged stretches; -v and JSON list them all.
const size_t STRETCHES_LISTED = 10;

// Without -v, 14 stretches list the first 10 and then "and 4 more". With -v, or with 10 or fewer,
// all of them are listed.
void PrintStretchesText(const FileSurvey *survey, bool verbose) {
    size_t count = survey->stretches.size();
    if (count == 0)
        return;
    size_t listed = verbose || count <= STRETCHES_LISTED ? count : STRETCHES_LISTED;
    printf("  damaged          %zu stretch%s passed over (file positions):", count, count == 1 ? "" : "es");
    for (size_t i = 0; i < listed; i++)
        printf(" %" PRIu64 "-%" PRIu64, survey->stretches[i].start, survey->stretches[i].end);
    if (listed < count)
        printf(" and %zu more (-v lists them all)", count - listed);
    printf("\n");
}

// Each loss line appears only when its count is nonzero, so a clean file prints none of them.
void PrintLossText(const FileSurvey *survey, bool verbose) {
    if (survey->undeliverableBytes != 0)
        printf("  cut off          %" PRIu64 " audio bytes in a record the end of the file cuts short cannot be "
               "delivered\n",
               survey->undeliverableBytes);
    if (survey->aacFramesWithoutConfig != 0)
        printf("  left out         %" PRIu64 " AAC frames with no usable sequence header before them\n",
               survey->aacFramesWithoutConfig);
    PrintStretchesText(survey, verbose);
}

// A survey with no index counts as 0 slots.
uint32_t IndexSlots(const FileSurvey *survey) { return survey->index != nullptr ? survey->index->used : 0; }

// The summary always; every slot with --index.
void PrintIndexText(const FileSurvey *survey, bool slots) {
    printf("  position index   %" PRIu32 " slots, one at least every %u KiB of file where audio records end\n",
           IndexSlots(survey), (unsigned)(INDEX_SPACING / 1024));
    // The summary line is printed whenever this runs (with --index or -v). The slot table needs
    // --index and at least one slot.
    if (!slots || IndexSlots(survey) == 0)
        return;
    printf("                   slot  position     count\n");
    for (uint32_t slot = 0; slot < IndexSlots(survey); slot++)
        printf("                   %4" PRIu32 "  %8" PRIu64 "  %8" PRIu64 "\n", slot,
               survey->index->slots[slot].position, survey->index->slots[slot].count);
}

// The index section shows with -v too, but there only as its summary line.
void PrintInfoText(const Input *input, const Options *options) {
    const FileSurvey *survey = &input->survey;
    printf("%s\n", input->name.c_str());
    printf("  audio bytes      %" PRIu64 "\n", survey->streamBytes);
    printf("  stream form      %s\n", StreamFormText(survey).c_str());
    PrintCodecText(survey);
    printf("  records          audio %" PRIu64 ", video %" PRIu64 ", script %" PRIu64 ", other %" PRIu64 "\n",
           survey->records[RECORD_AUDIO], survey->records[RECORD_VIDEO], survey->records[RECORD_SCRIPT],
           survey->records[RECORD_OTHER]);
    printf("  duration         %.3f s (timestamps %" PRIu32 " to %" PRIu32 " ms)\n", SurveySeconds(survey),
           survey->firstTimestamp, survey->lastTimestamp);
    // The largest record is said only once a record was seen. Its fields mean nothing before that.
    if (survey->anyRecord)
        printf("  largest record   %s, %" PRIu32 " bytes, at file position %" PRIu64 "\n",
               RecordKindName(RecordKindOf(survey->largestType)), survey->largestSize, survey->largestPosition);
    PrintLossText(survey, options->verbose);
    if (options->index || options->verbose)
        PrintIndexText(survey, options->index);
}

// For facts where 0 means not known, such as rate or channels.
std::string JsonNumberOrNull(uint64_t value) { return value != 0 ? std::to_string(value) : "null"; }

// Goes by the held flag instead of the value, so a parsed field of 0 stays 0 rather than turning
// null.
std::string JsonFieldOrNull(bool held, uint64_t value) { return held ? std::to_string(value) : "null"; }

// The config's fields; those it does not hold are null.
std::string JsonAacConfig(const AacConfig *config) {
    std::string profile = config->haveObjectType ? JsonString(AacProfileText(config)) : "null";
    return "{\"profile\":" + profile +
           ",\"object_type\":" + JsonFieldOrNull(config->haveObjectType, config->objectType) +
           ",\"rate\":" + JsonFieldOrNull(config->haveRate, config->rate) +
           ",\"channel_config\":" + JsonFieldOrNull(config->haveChannelConfig, config->channelConfig) +
           ",\"complete\":" + (AacConfigWhole(config) ? "true" : "false") + "}";
}

// The aac key is present for every AAC codec, null when no config was parsed. The speex and adpcm
// keys appear only for those codecs, each null when there is nothing to show.
std::string JsonAudioFormat(const FileSurvey *survey) {
    const CodecEntry *codec = LeadingCodec(survey);
    if (codec == nullptr)
        return "null";
    ShownFacts facts = FactsOf(survey, codec);
    std::string json = "{\"codec\":" + JsonString(codec->id) + ",\"codec_name\":" + JsonString(codec->name);
    // The raw sound format number appears only when the tag maps to a legacy codec.
    if (IsLegacyTag(survey))
        json += ",\"sound_format\":" + std::to_string(TagSoundFormat(survey->audioHeader));
    json += ",\"rate\":" + JsonNumberOrNull(facts.rate) + ",\"sample_size\":" + JsonNumberOrNull(facts.sampleBits) +
            ",\"channels\":" + JsonNumberOrNull(facts.channels);
    if (facts.aac)
        json += ",\"aac\":" + JsonAacConfig(&survey->facts.aacConfig);
    else if (IsAacCodec(codec))
        json += ",\"aac\":null";
    if (codec->codedFrames == RULE_SPEEX)
        json += ",\"speex\":" + JsonSpeex(&survey->facts);
    if (codec->codedFrames == RULE_ADPCM)
        json += ",\"adpcm\":" + (facts.codeBits != 0 ? "{\"bits_per_code\":" + std::to_string(facts.codeBits) + "}"
                                                     : std::string("null"));
    return json + "}";
}

std::string JsonStreamForm(const FileSurvey *survey) {
    if (!survey->haveForm)
        return "null";
    return "{\"name\":" + JsonString(StreamFormName(&survey->firstForm)) +
           ",\"extension\":" + JsonString(StreamExtension(&survey->firstForm)) + "}";
}

// Always an array, [] when nothing was passed over. Unlike the text, JSON lists every stretch.
std::string JsonStretches(const FileSurvey *survey) {
    std::string json = "[";
    for (size_t i = 0; i < survey->stretches.size(); i++)
        json += (i == 0 ? "{\"start\":" : ",{\"start\":") + std::to_string(survey->stretches[i].start) +
                ",\"end\":" + std::to_string(survey->stretches[i].end) + "}";
    return json + "]";
}

std::string JsonIndex(const FileSurvey *survey) {
    std::string json = "[";
    for (uint32_t slot = 0; slot < IndexSlots(survey); slot++) {
        json += slot == 0 ? "" : ",";
        json += "{\"position\":" + std::to_string(survey->index->slots[slot].position) +
                ",\"count\":" + std::to_string(survey->index->slots[slot].count) + "}";
    }
    return json + "]";
}

std::string JsonRecords(const FileSurvey *survey) {
    return "{\"audio\":" + std::to_string(survey->records[RECORD_AUDIO]) +
           ",\"video\":" + std::to_string(survey->records[RECORD_VIDEO]) +
           ",\"script\":" + std::to_string(survey->records[RECORD_SCRIPT]) +
           ",\"other\":" + std::to_string(survey->records[RECORD_OTHER]) + "}";
}

// Gives both the raw tag type and the kind it falls under.
std::string JsonLargestRecord(const FileSurvey *survey) {
    if (!survey->anyRecord)
        return "null";
    return "{\"type\":" + std::to_string(survey->largestType) +
           ",\"kind\":" + JsonString(RecordKindName(RecordKindOf(survey->largestType))) +
           ",\"size\":" + std::to_string(survey->largestSize) +
           ",\"position\":" + std::to_string(survey->largestPosition) + "}";
}

// The duration is formatted with three decimals, as the text report shows it. The index key is
// added only with --index; -v alone does not add it.
std::string InfoJson(const Input *input, const Options *options) {
    const FileSurvey *survey = &input->survey;
    char duration[32];
    snprintf(duration, sizeof duration, "%.3f", SurveySeconds(survey));
    std::string json =
        "{\"file\":" + JsonString(input->file) + ",\"audio_bytes\":" + std::to_string(survey->streamBytes) +
        ",\"file_size\":" + std::to_string(survey->fileSize) + ",\"stream_form\":" + JsonStreamForm(survey) +
        ",\"records\":" + JsonRecords(survey) + ",\"audio_format\":" + JsonAudioFormat(survey) +
        ",\"duration\":" + duration + ",\"largest_record\":" + JsonLargestRecord(survey) +
        ",\"cut_off_audio_bytes\":" + std::to_string(survey->undeliverableBytes) +
        ",\"aac_frames_left_out\":" + std::to_string(survey->aacFramesWithoutConfig) +
        ",\"damaged_stretches\":" + JsonStretches(survey);
    if (options->index)
        json += ",\"index\":" + JsonIndex(survey);
    return json + "}";
}

// A failed file still gets an object, carrying the status and the message RefuseInput kept, so
// JSON consumers see every named file.
std::string ErrorJson(const Input *input, int status) {
    return "{\"file\":" + JsonString(input->file) + ",\"error\":{\"status\":" + std::to_string(status) +
           ",\"message\":" + JsonString(input->problem) + "}}";
}

// How the JSON of each file is set out: one document (an object, an array
// of them, or the array and the summary in one object), or one object per
// line.
enum JsonShape { JSON_ONE_OBJECT, JSON_ARRAY, JSON_FILES_AND_SUMMARY, JSON_OBJECT_LINES };

// printed counts the objects written so far. It decides between the opening bracket and a comma,
// and how the document ends.
struct JsonLayout {
    JsonShape shape;
    size_t printed;
};

// JSON lines wins over --summary. --summary always wraps the files in an object, even for one
// file. Otherwise a single FILE prints a bare object and anything else an array.
JsonShape JsonShapeFor(const Options *options, bool oneFile) {
    if (options->json == JSON_LINES)
        return JSON_OBJECT_LINES;
    if (options->summary)
        return JSON_FILES_AND_SUMMARY;
    return oneFile ? JSON_ONE_OBJECT : JSON_ARRAY;
}

// The first object opens the array, or the "files" array of the summary object. Each later one is
// preceded by a comma and a newline. The single-object and line shapes print each object on its
// own line.
void PrintJson(JsonLayout *layout, const std::string &object) {
    const char *first = layout->shape == JSON_FILES_AND_SUMMARY ? "{\"files\":[\n%s" : "[\n%s";
    if (layout->shape == JSON_ARRAY || layout->shape == JSON_FILES_AND_SUMMARY)
        printf(layout->printed == 0 ? first : ",\n%s", object.c_str());
    else
        printf("%s\n", object.c_str());
    layout->printed++;
}

// An array with no objects closes as "[]". The summary shape with none printed still writes
// {"files":[],"summary":...}. JSON lines add a summary line only when one was built. A single
// object needs no closing.
void EndJson(const JsonLayout *layout, const std::string &summary) {
    if (layout->shape == JSON_ARRAY)
        printf(layout->printed == 0 ? "[]\n" : "\n]\n");
    else if (layout->shape == JSON_FILES_AND_SUMMARY)
        printf("%s],\"summary\":%s}\n", layout->printed == 0 ? "{\"files\":[" : "\n", summary.c_str());
    else if (layout->shape == JSON_OBJECT_LINES && !summary.empty())
        printf("{\"summary\":%s}\n", summary.c_str());
}

// ---------------------------------------------------------------------------
// Many files: each surveyed on some thread, printed in input order.

// One file's survey, kept from its job until it is printed.
struct InfoJob {
    Input input;
    int status;
    FileEnd end;
    FileMap *map; // --map: the one file's picture; null otherwise
};

struct InfoRun {
    const Options *options;
    const Gathered *gathered;
    std::vector<InfoJob *> done; // each made by its job, freed once printed
    JsonLayout layout;
    ArchiveSummary summary;
    // Jobs point at this one picture only with --map, which RunInfo allows only for a single FILE,
    // so no two jobs draw into it.
    FileMap map;
    // Set at print time, so it is the failure of the earliest failing file in input order, not the
    // first to finish.
    int firstFailure;
    Jobs jobs;
};

// Called for each record the survey walks. The map is started at the first record, sized by the
// survey's file size.
void ObserveRecord(void *context, const SurveyRecord *record) {
    InfoJob *job = (InfoJob *)context;
    NoteRecordEnd(&job->end, record);
    if (job->map == nullptr)
        return;
    if (job->map->columns.empty())
        StartFileMap(job->map, job->input.survey.fileSize);
    MapRecord(job->map, record);
}

// Runs once per input index, possibly on a worker thread. It fills done[index] for PrintOne to
// consume.
void SurveyOne(void *context, Jobs *, size_t index) {
    InfoRun *run = (InfoRun *)context;
    const InputEntry *entry = &run->gathered->inputs[index];
    InfoJob *job = new InfoJob();
    job->map = run->options->map.empty() ? nullptr : &run->map;
    StartFileEnd(&job->end);
    SurveyObserver observer = {ObserveRecord, job};
    // The observer lives on this stack frame. It is cleared below so that the job left in done
    // holds no pointer into a finished frame.
    job->input.observer = &observer;
    if (entry->status == STATUS_OK) {
        job->status = OpenInput(entry->path, &job->input, false);
    } else {
        // The entry failed while being gathered and its message was already said, so only its
        // status and words are carried, and nothing is opened again.
        job->status = entry->status;
        job->input.file = entry->path;
        job->input.problem = entry->problem;
    }
    // The position index is kept for its printing (its slots, or with -v
    // their number); all else goes now, so a file that waits for an earlier
    // one holds no more than its facts.
    if (!run->options->index && !run->options->verbose)
        CloseInput(&job->input);
    job->input.observer = nullptr;
    run->done[index] = job;
    // Progress advances by the size gathered for the entry, matching the total RunInfo started
    // with.
    AdvanceProgress(entry->size, 0);
    CountFileDone();
}

// Draws the one file's picture into options->map, by the rules every output
// follows. STATUS_OK, or the status of the failure after a message.
int DrawMap(InfoRun *run, const InfoJob *job) {
    const Options *options = run->options;
    const Input *input = &job->input;
    if (run->map.columns.empty())
        StartFileMap(&run->map, input->survey.fileSize);
    FinishFileMap(&run->map, &input->survey);
    std::string svg = FileMapSvg(&run->map, input->name), problem;
    // The input's identity goes to CheckOutput, so that the map is not written over the file being
    // read.
    InputFile inputFile = {input->name.c_str(), input->identified, input->identity};
    int status = CheckOutput(options->map, &inputFile, options->overwrite, &problem);
    if (status != STATUS_OK)
        return status;
    Output output = {};
    if (!OpenOutput(options->map, options->overwrite, &output))
        return STATUS_WRITE_FAILED;
    // A failed write is kept in the output, and its commit says why.
    WriteOutput(&output, svg.data(), svg.size());
    if (!CommitOutput(&output))
        return STATUS_WRITE_FAILED;
    if (!options->quiet)
        SayLine("wrote " + options->map + " (a map of " + input->name + ")");
    return STATUS_OK;
}

// A failed file prints nothing in text, since its message was said when it failed, but it does get
// an error object in JSON. The flush pushes this file's report out before its map is drawn and
// before the next file prints.
void PrintOne(void *context, size_t index) {
    InfoRun *run = (InfoRun *)context;
    InfoJob *job = run->done[index];
    const Options *options = run->options;
    int status = job->status;
    if (options->json != JSON_NONE)
        PrintJson(&run->layout, status == STATUS_OK ? InfoJson(&job->input, options) : ErrorJson(&job->input, status));
    else if (status == STATUS_OK)
        PrintInfoText(&job->input, options);
    fflush(stdout);
    // The map is drawn only for a file that surveyed well. Its failure becomes this file's status
    // for the exit code.
    if (job->map != nullptr && status == STATUS_OK)
        status = DrawMap(run, job);
    if (run->firstFailure == STATUS_OK)
        run->firstFailure = status;
    // The summary counts the survey's status, so a map that fails to write does not change it.
    CountFile(&run->summary, job->status, &job->input, &job->end);
    // The input stays open until here with --index or -v, because the printing above needs its
    // position index.
    CloseInput(&job->input);
    delete job;
    run->done[index] = nullptr;
}

void Tick(void *) { RefreshProgress(); }

// The summary is built only with --summary. JSON folds it into the document's end; text prints it
// after every file.
void EndInfo(InfoRun *run) {
    const Options *options = run->options;
    std::string summary = options->summary ? SummaryJson(&run->summary) : std::string();
    if (options->json != JSON_NONE)
        EndJson(&run->layout, summary);
    else if (options->summary)
        printf("%s", SummaryText(&run->summary).c_str());
}

} // namespace

// Gathering failures, such as an unreadable LIST, end the run before anything is surveyed.
int RunInfo(const Options *options) {
    Gathered gathered;
    int status = GatherInputs(options, &gathered);
    if (status != STATUS_OK)
        return status;
    if (!options->map.empty() && !gathered.oneFile) {
        SayLine(options->files[0] + ": is a folder; --map draws one FILE");
        return STATUS_FOLDER;
    }
    InfoRun run;
    run.options = options;
    run.gathered = &gathered;
    // One slot per input, null until its survey finishes and again after it is printed.
    run.done.assign(gathered.inputs.size(), nullptr);
    run.layout = {JsonShapeFor(options, gathered.oneFile), 0};
    run.summary = ArchiveSummary();
    run.firstFailure = STATUS_OK;
    uint64_t bytes = 0;
    // The sizes found while gathering add up to the byte total the progress line counts toward.
    for (const InputEntry &entry : gathered.inputs)
        bytes += entry.size;
    // Standard output holds the report; a progress line only beside a report
    // that goes elsewhere.
    StartProgress(!options->quiet && OsIsTerminal(stderr) && !OsIsTerminal(stdout), gathered.inputs.size(), bytes);
    JobProcedures procedures = {SurveyOne, PrintOne, Tick, &run};
    // SurveyOne runs for each index, PrintOne prints the finished jobs, and Tick refreshes the
    // progress line.
    RunJobs(&run.jobs, gathered.inputs.size(), WorkersWanted(options), &procedures);
    EndProgress();
    EndInfo(&run);
    // The first failure in input order becomes the exit status. The JSON and the summary are ended
    // in either case.
    return run.firstFailure;
}
