// What flvaudio says on standard error: whole lines, and on a terminal one
// progress line that updates itself. Any thread may call these. A line is
// written at once, never mixed with another; while the progress line is
// shown it is cleared before a line and drawn again after it.
#ifndef FLVAUDIO_REPORT_H
#define FLVAUDIO_REPORT_H

#include <stdint.h>

#include <string>

// Says "flvaudio: `text`" as one line.
void SayLine(const std::string &text);

// Starts the progress of a run over `files` files of `bytes` bytes in all;
// nothing is drawn unless `shown`. The line tells the files done of all,
// the bytes read and written, the rate, the time so far and the time left.
void StartProgress(bool shown, uint64_t files, uint64_t bytes);

// Adds input bytes gone through and output bytes written.
void AdvanceProgress(uint64_t read, uint64_t written);

// Counts one more file done, whatever became of it.
void CountFileDone(void);

// Draws the line again when it has not been drawn for a moment, so that
// the times move on while a large file holds everything up.
void RefreshProgress(void);

// Draws the line one last time, complete, and ends it.
void EndProgress(void);

// Says "flvaudio: NAME: reason" and keeps the reason in *problem. Returns
// `status`.
int Refuse(int status, const std::string &name, const std::string &reason, std::string *problem);

// "12.3 MiB", "512 bytes": a size for people.
std::string SizeText(uint64_t bytes);

// "0:05", "1:02:03": a duration in whole seconds for people.
std::string DurationText(double seconds);

// "1:02:03.456": hours, minutes, seconds and milliseconds.
std::string MillisecondsText(uint64_t milliseconds);

// "1 file", "3 files": a count with its noun.
std::string CountText(uint64_t count, const char *one, const char *many);

#endif
