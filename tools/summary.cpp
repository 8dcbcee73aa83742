/*
 * CountFile adds each file to an ArchiveSummary, grouping files with audio by the pair of stream
 * form and codec id. SummaryText and SummaryJson then render the same totals, both listing the
 * forms through SortedForms so the two agree in order.
 */
#include "tools/summary.h"

#include <stdio.h>

#include <algorithm>

#include "flv/codecs.h"
#include "tools/exit_status.h"
#include "tools/report.h"
#include "tools/stream_form.h"
#include "tools/text.h"

namespace {

const double MILLISECONDS_PER_SECOND = 1000.0;

// Linear search on form and codec id; a file with no form counts as "raw" and "unknown". A new
// entry starts at 0 files and 0 seconds for the caller to add to, and the pointer holds only until
// the next push_back.
FormCount *FormOf(ArchiveSummary *summary, const FileSurvey *survey) {
    const CodecEntry *codec = survey->haveForm ? survey->firstForm.codec : nullptr;
    std::string form = survey->haveForm ? StreamFormName(&survey->firstForm) : "raw";
    std::string id = codec != nullptr ? codec->id : "unknown";
    for (FormCount &count : summary->forms)
        if (count.form == form && count.codec == id)
            return &count;
    summary->forms.push_back({form, id, codec != nullptr ? codec->name : "unknown", 0, 0});
    return &summary->forms.back();
}

// Most files first; alike counts by name, so the order never depends on
// the order the files came in.
std::vector<FormCount> SortedForms(const ArchiveSummary *summary) {
    std::vector<FormCount> forms = summary->forms;
    // Ties on file count go by form, then by codec id.
    std::sort(forms.begin(), forms.end(), [](const FormCount &a, const FormCount &b) {
        if (a.files != b.files)
            return a.files > b.files;
        return a.form != b.form ? a.form < b.form : a.codec < b.codec;
    });
    return forms;
}

std::string FilesText(uint64_t files) { return CountText(files, "file", "files"); }

// Rounds to the nearest millisecond: 61.5 seconds gives 61500, shown as "0:01:01.500".
std::string HoursText(double seconds) { return MillisecondsText((uint64_t)(seconds * MILLISECONDS_PER_SECOND + 0.5)); }

// Pads the indented label to 36 columns and adds a space so values line up; a longer label pushes
// its value right instead.
std::string Line(const std::string &label, const std::string &value) {
    std::string padded = "  " + label;
    if (padded.size() < 36)
        padded += std::string(36 - padded.size(), ' ');
    return padded + " " + value + "\n";
}

} // namespace

void CountFile(ArchiveSummary *summary, int status, const Input *input, const FileEnd *end) {
    // Every file counts in the total whatever its status; only STATUS_OK files go on to the other
    // totals.
    summary->files++;
    if (status == STATUS_NOT_FLV) {
        summary->notFlv++;
        return;
    }
    if (status != STATUS_OK) {
        summary->unreadable++;
        return;
    }
    const FileSurvey *survey = &input->survey;
    uint64_t cutAt = 0;
    // Damage and cut-off are counted before the audio check, so files without audio add to them
    // too.
    summary->damaged += !survey->stretches.empty();
    summary->cutOff += FileIsCutOff(end, survey, &cutAt);
    summary->audioBytes += input->audioBytes;
    if (input->audioBytes == 0) {
        summary->withoutAudio++;
        return;
    }
    FormCount *form = FormOf(summary, survey);
    form->files++;
    form->seconds += SurveySeconds(survey);
}

std::string SummaryText(const ArchiveSummary *summary) {
    std::string text = "summary of " + FilesText(summary->files) + "\n";
    text += Line("audio bytes", std::to_string(summary->audioBytes));
    for (const FormCount &form : SortedForms(summary))
        text += Line(form.form + " (" + form.codec + ")", FilesText(form.files) + ", " + HoursText(form.seconds));
    text += Line("with damaged stretches", FilesText(summary->damaged));
    text += Line("cut off", FilesText(summary->cutOff));
    text += Line("without audio", FilesText(summary->withoutAudio));
    text += Line("not FLV", FilesText(summary->notFlv));
    text += Line("unreadable", FilesText(summary->unreadable));
    return text;
}

std::string SummaryJson(const ArchiveSummary *summary) {
    std::string forms;
    for (const FormCount &form : SortedForms(summary)) {
        char seconds[48];
        // Three decimals keep the duration to the millisecond, as HoursText does for the text
        // form.
        snprintf(seconds, sizeof seconds, "%.3f", form.seconds);
        // Each entry but the first is preceded by a comma.
        forms += std::string(forms.empty() ? "" : ",") + "{\"form\":" + JsonString(form.form) +
                 ",\"codec\":" + JsonString(form.codec) + ",\"codec_name\":" + JsonString(form.codecName) +
                 ",\"files\":" + std::to_string(form.files) + ",\"duration\":" + seconds + "}";
    }
    return "{\"files\":" + std::to_string(summary->files) + ",\"audio_bytes\":" + std::to_string(summary->audioBytes) +
           ",\"forms\":[" + forms + "],\"damaged\":" + std::to_string(summary->damaged) +
           ",\"cut_off\":" + std::to_string(summary->cutOff) +
           ",\"without_audio\":" + std::to_string(summary->withoutAudio) +
           ",\"not_flv\":" + std::to_string(summary->notFlv) +
           ",\"unreadable\":" + std::to_string(summary->unreadable) + "}";
}
