// flvaudio's command line: the commands, their options, --help and --version.
#ifndef FLVAUDIO_COMMAND_LINE_H
#define FLVAUDIO_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

enum Command { COMMAND_NONE, COMMAND_HELP, COMMAND_VERSION, COMMAND_INFO, COMMAND_EXTRACT };

// What extract does when its output exists already: refuse unless told.
enum Overwrite { OVERWRITE_REFUSE, OVERWRITE_YES, OVERWRITE_NO };

enum JsonMode { JSON_NONE, JSON_DOCUMENT, JSON_LINES };

// The FILE that stands for standard input.
extern const char STANDARD_INPUT[];

// The most files -j takes at once.
const unsigned MOST_JOBS = 256;

struct Options {
    Command command;
    std::vector<std::string> files; // FILEs and FOLDERs as given
    std::string filesFrom;          // --files-from LIST; '-' is standard input; empty: none
    bool nulSeparated;              // -0: LIST's paths end with a NUL byte, not a line end
    JsonMode json;
    bool index;   // --index, or -v: the position index's slots
    bool verbose; // -v
    bool quiet;
    bool summary;    // info --summary
    std::string map; // info --map OUT.svg; empty: none
    bool adts;
    bool toStandardOutput;    // -o -
    std::string output;       // -o OUT; empty: named after the input
    std::string outputFolder; // -d FOLDER; empty: beside each input
    uint64_t from;            // --from BYTE
    bool fromGiven;
    Overwrite overwrite;
    unsigned jobs; // -j N; 0: one per processor
};

// STATUS_OK with the options, or STATUS_USAGE after saying what is wrong.
int ParseCommandLine(const std::vector<std::string> &arguments, Options *options);

// "flvaudio: problem" and a pointer to --help on standard error; STATUS_USAGE.
int UsageError(const std::string &problem);

// How many files at once: -j, or one per processor.
unsigned WorkersWanted(const Options *options);

void PrintHelp(void);
void PrintVersion(void);

#endif
