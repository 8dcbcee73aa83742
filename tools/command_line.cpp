/*
 * Turns flvaudio's argument list into an Options record, or into STATUS_USAGE after one message on
 * standard error. ParseCommandLine picks the command from the first word after the program name,
 * then walks the rest. Each dash word goes through ParseOption, which splits it, refuses a value
 * on an option that takes none, tries the options both commands share and then those of the chosen
 * command, and consumes a following value word when needed. Once all words are read,
 * SettleOverwrite and CheckFiles apply the rules that tie options together. The first problem
 * found ends parsing; WorkersWanted and the print routines serve the caller afterwards.
 */
#include "tools/command_line.h"

#include <stdio.h>

#include "platform/program.h"
#include "tools/exit_status.h"

// A FILE or LIST equal to this is read from standard input; ParseCommandLine keeps a lone '-' as a
// FILE, since only words longer than one character are taken as options.
const char STANDARD_INPUT[] = "-";

namespace {

// PrintHelp writes this text to standard output unchanged.
const char helpText[] = "Usage:\n"
                        "  flvaudio info [--json | --json-lines] [--index] [-v] [--summary]\n"
                        "                [--map OUT.svg [-y]] [-j N] [--files-from LIST [-0]]\n"
                        "                FILE|FOLDER...\n"
                        "  flvaudio extract [-o OUT|- | -d FOLDER] [-y | -n] [--from BYTE] [--adts] [-q]\n"
                        "                   [--json] [-j N] [--files-from LIST [-0]] FILE|FOLDER...\n"
                        "  flvaudio help | --help | -h\n"
                        "  flvaudio --version | -V\n"
                        "\n"
                        "Reads the audio track of FLV files through the timb_flv add-on, loaded as a\n"
                        "plugin into the TIMB host the way an application loads it. FILE '-' is\n"
                        "standard input: the FLV is first copied to a temporary file (the add-on reads\n"
                        "a file it can seek in), which is removed afterwards whatever happens.\n"
                        "\n"
                        "Inputs, for both commands:\n"
                        "  FOLDER              Every .flv file under it (the extension in any case),\n"
                        "                      sub-folders included, in name order; links to folders\n"
                        "                      are not followed.\n"
                        "  --files-from LIST   Also every path in LIST, one a line; '-' is standard\n"
                        "                      input. A path may name a FOLDER too.\n"
                        "  -0, --null          The paths in LIST each end with a NUL byte, not a line end\n"
                        "                      (find -print0).\n"
                        "  -j N, --jobs N      Work on N files at once (default: one per processor, up\n"
                        "                      to 256). Outputs and standard output are the same\n"
                        "                      whatever N is.\n"
                        "\n"
                        "info      For each FILE: the length of the audio byte stream, its form (MP3, ADTS,\n"
                        "          WAV, FLAC, Ogg, ...), the codec and what its own config says, the\n"
                        "          records by type, the duration from the timestamps, the largest record,\n"
                        "          damaged stretches passed over, and audio a cut-off end could not\n"
                        "          deliver. A bad FILE is said on standard error and the others follow.\n"
                        "  --json        One JSON document: an object for one FILE, an array of objects\n"
                        "                for several (or for a FOLDER or LIST). A FILE that cannot be\n"
                        "                read gives {\"file\": FILE, \"error\": {\"status\": STATUS,\n"
                        "                \"message\": \"why, in words\"}}.\n"
                        "  --json-lines  One JSON object per FILE per line, for streaming.\n"
                        "  --index       Also every slot of the position index (position, count).\n"
                        "  -v, --verbose More: the position index's size and every damaged stretch.\n"
                        "  --summary     After the files, totals: files by stream form and codec with the\n"
                        "                sum of their durations; files with damaged stretches, cut off,\n"
                        "                without audio, not FLV, unreadable. With --json the document is\n"
                        "                {\"files\": [...], \"summary\": {...}}; with --json-lines the\n"
                        "                last line is {\"summary\": {...}}.\n"
                        "  --map OUT.svg Also draws the one FILE along its file positions as an SVG\n"
                        "                picture: audio, video and script records, damaged stretches, a\n"
                        "                cut-off end, and the audio timestamps over them. -y replaces an\n"
                        "                existing OUT.svg.\n"
                        "\n"
                        "JSON keys of info, null where the file does not say (the README says more):\n"
                        "  file, audio_bytes, file_size, stream_form.{name, extension},\n"
                        "  records.{audio, video, script, other},\n"
                        "  audio_format.{codec, codec_name, sound_format, rate, sample_size, channels},\n"
                        "  audio_format.aac.{profile, object_type, rate, channel_config, complete},\n"
                        "  audio_format.adpcm.bits_per_code, audio_format.speex.band,\n"
                        "  audio_format.speex.frames_per_record.{most_common, fewest, most},\n"
                        "  duration,\n"
                        "  largest_record.{type, kind, size, position}, cut_off_audio_bytes,\n"
                        "  aac_frames_left_out, damaged_stretches[].{start, end},\n"
                        "  index[].{position, count} (with --index),\n"
                        "  error.{status, message} (in place of the others but file, when FILE cannot\n"
                        "  be read)\n"
                        "\n"
                        "  audio_format.sound_format is the SoundFormat code (0-15) of the first audio\n"
                        "  tag: 2 MP3, 10 AAC, and so on. It is left out for enhanced FLV audio, whose\n"
                        "  tags name their codec by FourCC.\n"
                        "\n"
                        "extract   Writes the audio byte stream exactly as the add-on delivers it: a file\n"
                        "          a player or decoder recognises on its own (MP3, AAC as ADTS, PCM and\n"
                        "          G.711 as WAV, Flash ADPCM decoded to WAV, FLAC, AC-3, E-AC-3, Opus and\n"
                        "          Speex in Ogg; other codecs as their raw frames). Says on standard\n"
                        "          error what it wrote: the file, the form and the bytes. With several\n"
                        "          files it goes on past a bad one and ends with a summary: files\n"
                        "          extracted, skipped and failed, bytes, time.\n"
                        "  -o OUT              Write to OUT; '-' is standard output; one FILE only.\n"
                        "                      Default: FILE with the extension of the stream's form\n"
                        "                      (.mp3, .aac, .wav, .flac, .ac3, .eac3, .opus, .spx, or\n"
                        "                      the codec's name), beside it; needed when FILE is '-'.\n"
                        "  -d FOLDER, --output-folder FOLDER\n"
                        "                      Write the outputs in FOLDER, each under the path of its\n"
                        "                      input below the FOLDER it was found in (a FILE: its name;\n"
                        "                      a path from LIST: that path, made relative). Folders are\n"
                        "                      made as needed.\n"
                        "  -y, --overwrite     Replace OUT if it exists.\n"
                        "  -n, --no-overwrite  Never replace OUT: stop if it exists (what happens\n"
                        "                      without -y, made explicit). With several files (or -d),\n"
                        "                      skip a file whose output exists: run the command again\n"
                        "                      to finish an interrupted run.\n"
                        "  --from BYTE         Start at byte BYTE of the audio byte stream (the add-on\n"
                        "                      seeks); one FILE only.\n"
                        "  --adts              Insist on ADTS: refuse (status 7) unless the audio is AAC.\n"
                        "  --json              One JSON document on standard output: for each file its\n"
                        "                      output, form, bytes, result (extracted, skipped, failed),\n"
                        "                      status and message; then the totals.\n"
                        "  -q, --quiet         Only errors on standard error: no progress display (shown\n"
                        "                      when standard error is a terminal), no warnings about\n"
                        "                      audio left out, no line saying what was written, no\n"
                        "                      summary unless a file failed.\n"
                        "\n"
                        "extract never writes over its input: an OUT that is FILE itself (the same name,\n"
                        "a symbolic link to it, a hard link to it) is refused, with -y or without, and\n"
                        "so is an output that is any input of the run, or that an earlier input of the\n"
                        "run has written (two inputs whose outputs take the same name: the second\n"
                        "fails). The audio goes to a temporary file beside OUT that takes OUT's name\n"
                        "only when it is complete, so a failed or interrupted run leaves no file behind\n"
                        "and an existing OUT as it was. A symbolic link OUT keeps pointing to the new\n"
                        "file; a device such as /dev/null is written in place.\n"
                        "\n"
                        "Exit status:\n"
                        "  0  success: every file extracted or skipped\n"
                        "  1  the output could not be written (the message says why)\n"
                        "  2  usage error, including an OUT that exists (without -y) or is FILE itself,\n"
                        "     an output an earlier input of the run has, and --from beyond the end of\n"
                        "     the audio\n"
                        "  3  FILE does not exist or cannot be opened or read; a FOLDER or LIST cannot\n"
                        "     be read\n"
                        "  4  FILE is a folder where one file is needed (-o, --from, --map)\n"
                        "  5  FILE is not an FLV file\n"
                        "  6  FILE has no audio (extract)\n"
                        "  7  --adts, but the audio is not AAC\n"
                        "  8  the add-on could not be loaded or failed on FILE\n"
                        "Both commands go on past a bad FILE and exit with the status of the first one,\n"
                        "in the order of the inputs.\n";

// Accepts only plain decimal digits: no sign, space, prefix or empty text. Before each digit it
// checks that number * 10 + digit still fits. With "18446744073709551616" the last step has number
// 1844674407370955161 and digit 6, and (UINT64_MAX - 6) / 10 is 1844674407370955160, so it
// refuses; a final 5 passes and gives UINT64_MAX. Also used for -j, whose range the caller checks.
bool ParseByteOffset(const std::string &text, uint64_t *value) {
    if (text.empty())
        return false;
    uint64_t number = 0;
    for (char c : text) {
        // For a non-digit this lands outside 0 to 9, but the character test on the next line comes
        // first and short-circuits, so the overflow division only ever sees a real digit.
        uint64_t digit = (uint64_t)(c - '0');
        if (c < '0' || c > '9' || number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

// Exact, case-sensitive match on the word after the program name; anything else is COMMAND_NONE,
// which ParseCommandLine reports as an unknown command.
Command CommandNamed(const std::string &word) {
    if (word == "info")
        return COMMAND_INFO;
    if (word == "extract")
        return COMMAND_EXTRACT;
    if (word == "help" || word == "--help" || word == "-h")
        return COMMAND_HELP;
    if (word == "--version" || word == "-V")
        return COMMAND_VERSION;
    return COMMAND_NONE;
}

// One option as given: "--name=value" split into its halves, other words whole.
struct OptionWord {
    std::string name;
    std::string value;
    // True only for a word beginning with "--" that holds '='; the value may then be empty, as in
    // "--map=", which the value checks refuse.
    bool attached;
};

// Splits at the first '=': "--map=a=b.svg" gives the name "--map" and the value "a=b.svg".
// Single-dash words are never split, so "-o=x" stays one name and is later an unknown option.
OptionWord SplitOption(const std::string &word) {
    size_t equals = word.find('=');
    bool attached = word.compare(0, 2, "--") == 0 && equals != std::string::npos;
    return {attached ? word.substr(0, equals) : word, attached ? word.substr(equals + 1) : std::string(), attached};
}

// Options that take a value, given as the next argument or after '='.
bool TakesValue(const std::string &name) {
    // ParseOption refuses an attached value on any name not listed here, so an option that takes a
    // value must appear both here and in its parser.
    static const char *const named[] = {"-o", "--output", "--from",       "-d",   "--output-folder",
                                        "-j", "--jobs",   "--files-from", "--map"};
    for (const char *option : named)
        if (name == option)
            return true;
    return false;
}

// Takes the value of an option from the word itself or the next argument.
bool TakeValue(const std::vector<std::string> &arguments, size_t *at, OptionWord *option) {
    // An attached value is used as given, even when empty; the caller judges it.
    if (option->attached)
        return true;
    // No word is left for the value: the caller turns false into a usage error.
    if (*at + 1 >= arguments.size())
        return false;
    // Advancing *at makes ParseCommandLine's loop skip the value word. The value is taken whatever
    // it looks like, so "-o -" and "--from --" both hand over the second word.
    option->value = arguments[++*at];
    return true;
}

// What -y and -n said, to refuse both at once.
struct OverwriteFlags {
    // Kept apart from Options until SettleOverwrite, so that a -y and a -n are both seen and
    // refused together, in either order.
    bool yes;
    bool no;
};

// The name is the option as split, without any attached value.
int UnknownOption(const std::string &name, const char *command) {
    return UsageError("unknown option " + name + " for " + command);
}

// given is TakeValue's answer. The number must be 1 to MOST_JOBS, so "-j 0" and "-j 300" are
// refused, and Options.jobs can be 0 only when -j never appeared. The narrowing cast keeps the
// value, as it is at most 256.
int ParseJobs(const OptionWord &option, bool given, Options *options) {
    uint64_t jobs = 0;
    if (!given || !ParseByteOffset(option.value, &jobs) || jobs < 1 || jobs > MOST_JOBS)
        return UsageError(option.name + " needs a number of files at once, from 1 to " + std::to_string(MOST_JOBS));
    options->jobs = (unsigned)jobs;
    return STATUS_OK;
}

// Refuses a missing or empty value, for example "--files-from=" or a trailing --map; a later
// repeat of the option replaces the stored name.
int ParseNeededName(const OptionWord &option, bool given, const char *what, std::string *value) {
    if (!given || option.value.empty())
        return UsageError(option.name + " needs " + what);
    *value = option.value;
    return STATUS_OK;
}

// Options both commands take; STATUS_OK with *known false for the others.
int ParseCommonOption(const std::vector<std::string> &arguments, size_t *at, OptionWord *option, Options *options,
                      bool *known) {
    // TakeValue changes only option->value, so this reference to the name stays valid across it.
    const std::string &name = option->name;
    *known = true;
    if (name == "-q" || name == "--quiet") {
        options->quiet = true;
    } else if (name == "--help" || name == "-h") {
        // Help given as an option turns the whole run into help: ParseCommandLine returns at once,
        // skipping the remaining words and all later checks.
        options->command = COMMAND_HELP;
    } else if (name == "-j" || name == "--jobs") {
        return ParseJobs(*option, TakeValue(arguments, at, option), options);
    } else if (name == "--files-from") {
        return ParseNeededName(*option, TakeValue(arguments, at, option), "a file that lists paths, or '-'",
                               &options->filesFrom);
    } else if (name == "-0" || name == "--null") {
        options->nulSeparated = true;
    } else if (name == "--json") {
        // Repeating --json is allowed. The clash with --json-lines is caught in whichever order
        // the two come; ParseInfoOption catches the reverse order.
        if (options->json == JSON_LINES)
            return UsageError("--json and --json-lines exclude each other");
        options->json = JSON_DOCUMENT;
    } else {
        *known = false;
    }
    return STATUS_OK;
}

// Reached only for names ParseCommonOption left unknown while the command is info. -y and -n land
// in the overwrite flags, which CheckInfoOptions later allows only with --map; extract options
// such as -o end here as unknown for info.
int ParseInfoOption(const std::vector<std::string> &arguments, size_t *at, OptionWord *option, Options *options,
                    OverwriteFlags *overwrite) {
    const std::string &name = option->name;
    if (name == "--json-lines") {
        if (options->json == JSON_DOCUMENT)
            return UsageError("--json and --json-lines exclude each other");
        options->json = JSON_LINES;
    } else if (name == "--index") {
        options->index = true;
    } else if (name == "-v" || name == "--verbose") {
        options->verbose = true;
    } else if (name == "--summary") {
        options->summary = true;
    } else if (name == "--map") {
        return ParseNeededName(*option, TakeValue(arguments, at, option), "a file name for the picture", &options->map);
    } else if (name == "-y" || name == "--overwrite") {
        overwrite->yes = true;
    } else if (name == "-n" || name == "--no-overwrite") {
        overwrite->no = true;
    } else {
        return UnknownOption(name, "info");
    }
    return STATUS_OK;
}

// "-o -" sets toStandardOutput and clears output, so later rules test both fields to know whether
// any -o was given; a later -o overrides an earlier one completely.
int ParseOutput(OptionWord *option, bool given, Options *options) {
    if (!given || option->value.empty())
        return UsageError(option->name + " needs a file name, or '-' for standard output");
    options->toStandardOutput = option->value == "-";
    options->output = options->toStandardOutput ? std::string() : option->value;
    return STATUS_OK;
}

int ParseExtractOption(const std::vector<std::string> &arguments, size_t *at, OptionWord *option, Options *options,
                       OverwriteFlags *overwrite) {
    const std::string &name = option->name;
    if (name == "--adts") {
        options->adts = true;
    } else if (name == "-y" || name == "--overwrite") {
        overwrite->yes = true;
    } else if (name == "-n" || name == "--no-overwrite") {
        overwrite->no = true;
    } else if (name == "-o" || name == "--output") {
        return ParseOutput(option, TakeValue(arguments, at, option), options);
    } else if (name == "-d" || name == "--output-folder") {
        return ParseNeededName(*option, TakeValue(arguments, at, option), "a folder", &options->outputFolder);
    } else if (name == "--from") {
        // A missing value and a bad number share one message; from is written only when the number
        // parses.
        if (!TakeValue(arguments, at, option) || !ParseByteOffset(option->value, &options->from))
            return UsageError(name + " needs a byte offset, a whole number from 0 to 18446744073709551615");
        // Kept apart from from, since --from 0 is a valid choice that the one-FILE rule still
        // applies to.
        options->fromGiven = true;
    } else {
        return UnknownOption(name, "extract");
    }
    return STATUS_OK;
}

// "-j4" is "-j 4", as make and xargs take it.
OptionWord SplitJobsWord(const std::string &word) {
    // Only a word longer than "-j" is split, so "-j" alone takes the next argument; "-jobs"
    // becomes -j with the value "obs", and ParseJobs refuses it.
    if (word.size() > 2 && word.compare(0, 2, "-j") == 0)
        return {"-j", word.substr(2), true};
    return SplitOption(word);
}

// Order matters: an attached value is refused before any option code runs, shared options are
// tried before the command's own, and only then does the command decide what is unknown.
int ParseOption(const std::vector<std::string> &arguments, size_t *at, Options *options, OverwriteFlags *overwrite) {
    OptionWord option = SplitJobsWord(arguments[*at]);
    // "--quiet=yes" stops here; "-j4" passes, since -j takes a value.
    if (option.attached && !TakesValue(option.name))
        return UsageError("option " + option.name + " takes no value");
    bool known = false;
    int status = ParseCommonOption(arguments, at, &option, options, &known);
    if (known || status != STATUS_OK)
        return status;
    // The command is info or extract here, because help set by an option has already returned
    // above as known.
    if (options->command == COMMAND_EXTRACT)
        return ParseExtractOption(arguments, at, &option, options, overwrite);
    return ParseInfoOption(arguments, at, &option, options, overwrite);
}

// Counts exact matches only; "./-" is not standard input.
size_t CountOf(const std::vector<std::string> &files, const char *file) {
    size_t count = 0;
    for (const std::string &given : files)
        count += given == file;
    return count;
}

// One FILE, alone: what -o, --from, --map and standard input need.
bool OneFileAlone(const Options *options) { return options->files.size() == 1 && options->filesFrom.empty(); }

int CheckStandardInput(const Options *options) {
    // "info - --files-from -" counts two and is refused: the stream can be read once.
    size_t fromStandardInput = CountOf(options->files, STANDARD_INPUT) + (options->filesFrom == STANDARD_INPUT);
    if (fromStandardInput > 1)
        return UsageError("standard input ('-') can be read only once");
    // Only extract restricts '-' further; info may read standard input beside other FILEs.
    if (options->command != COMMAND_EXTRACT || CountOf(options->files, STANDARD_INPUT) == 0)
        return STATUS_OK;
    if (!OneFileAlone(options))
        return UsageError("extract - reads standard input alone; give it no other FILE");
    // A default output is named after its input, and standard input has no name to build one from.
    if (options->output.empty() && !options->toStandardOutput)
        return UsageError("extract - reads standard input, which has no name to follow: give -o OUT (or -o -)");
    return STATUS_OK;
}

// The rules run in this order, and only the first broken one is reported: "-o - --json -d out"
// reports the -d clash, not the JSON one.
int CheckExtractOptions(const Options *options) {
    bool output = !options->output.empty() || options->toStandardOutput;
    if (output && !options->outputFolder.empty())
        return UsageError("-o OUT and -d FOLDER exclude each other");
    if (output && !OneFileAlone(options))
        return UsageError("-o OUT writes the audio of one FILE; give -d FOLDER for several");
    if (options->fromGiven && !OneFileAlone(options))
        return UsageError("--from BYTE goes with one FILE");
    if (options->json != JSON_NONE && options->toStandardOutput)
        return UsageError("--json and -o - would both write to standard output");
    return STATUS_OK;
}

int CheckInfoOptions(const Options *options, const OverwriteFlags *overwrite) {
    if (!options->map.empty() && !OneFileAlone(options))
        return UsageError("--map draws one FILE");
    if (!options->map.empty() && options->map == STANDARD_INPUT)
        return UsageError("--map needs a file name for the picture, not standard output");
    // -y and -n mean nothing to info without a picture to replace.
    if ((overwrite->yes || overwrite->no) && options->map.empty())
        return UsageError("-y and -n go with --map for info");
    return STATUS_OK;
}

// Runs after SettleOverwrite. The checks that apply to every command come first, then the standard
// input rules, then the command's own.
int CheckFiles(const Options *options, const OverwriteFlags *overwrite) {
    bool extract = options->command == COMMAND_EXTRACT;
    if (options->files.empty() && options->filesFrom.empty())
        return UsageError(extract ? "extract needs a FILE or FOLDER (or --files-from LIST)"
                                  : "info needs a FILE or FOLDER (or --files-from LIST)");
    // -0 only describes LIST, so it needs one.
    if (options->nulSeparated && options->filesFrom.empty())
        return UsageError("-0 (--null) goes with --files-from LIST");
    int status = CheckStandardInput(options);
    if (status == STATUS_OK)
        status = extract ? CheckExtractOptions(options) : CheckInfoOptions(options, overwrite);
    return status;
}

int SettleOverwrite(const OverwriteFlags *flags, Options *options) {
    if (flags->yes && flags->no)
        return UsageError("-y (--overwrite) and -n (--no-overwrite) exclude each other");
    // Neither flag gives OVERWRITE_REFUSE, the default of refusing an existing output; -n gives
    // OVERWRITE_NO, which extract treats differently when several files run.
    options->overwrite = flags->yes ? OVERWRITE_YES : flags->no ? OVERWRITE_NO : OVERWRITE_REFUSE;
    return STATUS_OK;
}

} // namespace

int UsageError(const std::string &problem) {
    // Every usage message takes this one form, so callers only need to return what this returns.
    fprintf(stderr, "flvaudio: %s\nTry 'flvaudio --help'.\n", problem.c_str());
    return STATUS_USAGE;
}

// Resets *options first, so on every return the fields it has not set hold zero values:
// COMMAND_NONE, JSON_NONE, OVERWRITE_REFUSE, jobs 0. arguments[0] is the program's name and is
// never read.
int ParseCommandLine(const std::vector<std::string> &arguments, Options *options) {
    *options = Options();
    if (arguments.size() < 2)
        return UsageError("a command is needed: info or extract");
    options->command = CommandNamed(arguments[1]);
    if (options->command == COMMAND_NONE)
        return UsageError("unknown command " + arguments[1]);
    // "flvaudio help extra" is refused; "flvaudio --version" alone succeeds, with the command set
    // for the caller.
    if (options->command == COMMAND_HELP || options->command == COMMAND_VERSION)
        return arguments.size() == 2 ? STATUS_OK : UsageError(arguments[1] + " takes nothing more");
    OverwriteFlags overwrite = {false, false};
    bool optionsEnded = false;
    // ParseOption may move at past a value word, so this loop and TakeValue share the index.
    for (size_t at = 2; at < arguments.size(); at++) {
        const std::string &word = arguments[at];
        // Only the first "--" ends options; a second one, like any word after it, is a FILE.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            int status = ParseOption(arguments, &at, options, &overwrite);
            if (status != STATUS_OK)
                return status;
            // Help as an option wins over everything: the remaining words, even bad ones, are not
            // read.
            if (options->command == COMMAND_HELP)
                return STATUS_OK;
        } else {
            options->files.push_back(word);
        }
    }
    // A clash between -y and -n is reported before any file rule.
    int status = SettleOverwrite(&overwrite, options);
    return status != STATUS_OK ? status : CheckFiles(options, &overwrite);
}

unsigned WorkersWanted(const Options *options) {
    // ParseJobs has already capped jobs, so this cap only limits the processor count: 512
    // processors give 256 workers.
    unsigned workers = options->jobs != 0 ? options->jobs : OsProcessorCount();
    return workers > MOST_JOBS ? MOST_JOBS : workers;
}

void PrintHelp(void) { fputs(helpText, stdout); }

void PrintVersion(void) { printf("flvaudio %s, for the timb_flv add-on of the same version\n", FLVAUDIO_VERSION); }
