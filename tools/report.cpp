/*
 * Writes flvaudio's messages and its one progress line to standard error, and formats sizes,
 * counts and durations for them. All of it shares one mutex and one ProgressLine, so a message
 * never lands inside the progress line: SayLine blanks the drawn line, writes its own, then draws
 * the progress again. A run goes StartProgress, then AdvanceProgress, CountFileDone and
 * RefreshProgress from any thread, then EndProgress. Between start and end, the line is redrawn at
 * most once per REDRAW_INTERVAL.
 */
#include "tools/report.h"

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// The progress line is drawn again at most this often.
const auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
const double BYTES_PER_KIB = 1024.0;

// Counters and terminal state of the current run; StartProgress resets all of it by
// value-initialising, so every count starts at 0.
struct ProgressLine {
    bool shown;
    uint64_t files, bytes;             // in all
    uint64_t filesDone, read, written; // so far
    Clock::time_point start, drawn;
    size_t drawnLength; // of the line on the terminal; 0 when none is there
};

// Standard error is one for the process, and so is what stands on it.
std::mutex reportLock;
ProgressLine progress;
// progress.shown, for a look without the lock: a run whose line is not shown
// counts nothing, and its threads never meet here.
std::atomic<bool> progressShown(false);

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Example: bytes 1000 and read 250 after 5 seconds give a rate of 50 B/s, a share of 25% and 750 /
// 50 = 15 seconds left, shown as "0:15". With no byte total the share falls back to files, and
// with neither it is 100. The time left stays "?" until something has been read, and when more was
// read than the total.
std::string ProgressText(void) {
    double seconds = SecondsSince(progress.start);
    double rate = seconds > 0 ? progress.read / seconds : 0;
    uint64_t share = progress.bytes > 0 ? progress.read * 100 / progress.bytes
                                        : (progress.files > 0 ? progress.filesDone * 100 / progress.files : 100);
    std::string left = "?";
    if (progress.filesDone == progress.files)
        left = "0:00";
    else if (rate > 0 && progress.bytes >= progress.read)
        left = DurationText((progress.bytes - progress.read) / rate);
    // What matters most comes first: a narrow terminal cuts the line short.
    return "flvaudio: " + std::to_string(progress.filesDone) + "/" + std::to_string(progress.files) + " files " +
           std::to_string(share > 100 ? 100 : share) + "%, " + left + " left, " + DurationText(seconds) + " so far, " +
           SizeText((uint64_t)rate) + "/s, read " + SizeText(progress.read) + ", wrote " + SizeText(progress.written);
}

void WriteWhole(const std::string &text) {
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

// Call with reportLock held. Kept within the terminal's width: a line that
// wraps could not be drawn over.
void DrawProgress(void) {
    std::string line = ProgressText();
    size_t width = OsTerminalWidth(stderr);
    // Cut to one less than the width so the cursor never wraps to the next row; a width of 0 or 1
    // leaves the line whole.
    if (width > 1 && line.size() >= width)
        line.resize(width - 1);
    size_t length = line.size();
    // Spaces cover the tail of a longer line drawn before; drawnLength keeps the unpadded length,
    // since the padding is blank already.
    if (length < progress.drawnLength)
        line += std::string(progress.drawnLength - length, ' ');
    WriteWhole("\r" + line);
    progress.drawnLength = length;
    progress.drawn = Clock::now();
}

void ClearProgress(void) {
    // Blanks the line and returns the cursor to its start, so the next text begins in column 0.
    if (progress.drawnLength > 0)
        WriteWhole("\r" + std::string(progress.drawnLength, ' ') + "\r");
    progress.drawnLength = 0;
}

void DrawIfDue(void) {
    if (progress.shown && Clock::now() - progress.drawn >= REDRAW_INTERVAL)
        DrawProgress();
}

} // namespace

void SayLine(const std::string &text) {
    std::lock_guard<std::mutex> hold(reportLock);
    // Decided before ClearProgress, which zeroes drawnLength.
    bool redraw = progress.shown && progress.drawnLength > 0;
    ClearProgress();
    WriteWhole("flvaudio: " + text + "\n");
    if (redraw)
        DrawProgress();
}

void StartProgress(bool shown, uint64_t files, uint64_t bytes) {
    std::lock_guard<std::mutex> hold(reportLock);
    progress = ProgressLine();
    progress.shown = shown;
    progress.files = files;
    progress.bytes = bytes;
    progress.start = Clock::now();
    progressShown = shown;
    if (shown)
        DrawProgress();
}

void AdvanceProgress(uint64_t read, uint64_t written) {
    if (!progressShown.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> hold(reportLock);
    progress.read += read;
    progress.written += written;
    DrawIfDue();
}

void CountFileDone(void) {
    if (!progressShown.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> hold(reportLock);
    progress.filesDone++;
    DrawIfDue();
}

void RefreshProgress(void) {
    std::lock_guard<std::mutex> hold(reportLock);
    DrawIfDue();
}

void EndProgress(void) {
    std::lock_guard<std::mutex> hold(reportLock);
    if (progress.shown) {
        DrawProgress();
        // The final line stays on the terminal and the newline moves past it; zeroing drawnLength
        // below keeps later SayLine calls from erasing it.
        WriteWhole("\n");
    }
    progress.shown = false;
    progressShown = false;
    progress.drawnLength = 0;
}

int Refuse(int status, const std::string &name, const std::string &reason, std::string *problem) {
    *problem = reason;
    SayLine(name + ": " + reason);
    return status;
}

// 1536 gives "1.5 KiB"; anything under 1024 counts in bytes, and the unit stops at TiB, so larger
// sizes show as large TiB values.
std::string SizeText(uint64_t bytes) {
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    double value = bytes / BYTES_PER_KIB;
    size_t unit = 0;
    while (value >= BYTES_PER_KIB && unit + 1 < sizeof units / sizeof units[0]) {
        value /= BYTES_PER_KIB;
        unit++;
    }
    char text[32];
    snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// 3723456 gives "1:02:03.456"; hours are not wrapped at 24.
std::string MillisecondsText(uint64_t milliseconds) {
    char text[48];
    snprintf(text, sizeof text, "%llu:%02u:%02u.%03u", (unsigned long long)(milliseconds / 3600000),
             (unsigned)(milliseconds / 60000 % 60), (unsigned)(milliseconds / 1000 % 60),
             (unsigned)(milliseconds % 1000));
    return text;
}

std::string CountText(uint64_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string DurationText(double seconds) {
    // Rounds to the nearest second and takes zero or negative as 0: 59.6 gives "1:00", 3723 gives
    // "1:02:03".
    uint64_t whole = seconds > 0 ? (uint64_t)(seconds + 0.5) : 0;
    char text[32];
    if (whole >= 3600)
        snprintf(text, sizeof text, "%llu:%02u:%02u", (unsigned long long)(whole / 3600), (unsigned)(whole / 60 % 60),
                 (unsigned)(whole % 60));
    else
        snprintf(text, sizeof text, "%u:%02u", (unsigned)(whole / 60), (unsigned)(whole % 60));
    return text;
}
