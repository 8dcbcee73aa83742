#include "tools/command_line.h"

#include <stdio.h>

#include "tools/exit_status.h"

const char STANDARD_INPUT[] = "-";

namespace {

const char helpText[] = "Usage:\n"
                        "  flvaudio info [--json | --json-lines] [--index] [-v] FILE...\n"
                        "  flvaudio extract FILE [-o OUT|-] [-y | -n] [--from BYTE] [--adts] [-q]\n"
                        "  flvaudio help | --help | -h\n"
                        "  flvaudio --version | -V\n"
                        "\n"
                        "Reads the audio track of FLV files through the timb_flv add-on, loaded as a\n"
                        "plugin into the TIMB host the way an application loads it. FILE '-' is\n"
                        "standard input: the FLV is first copied to a temporary file (the add-on reads\n"
                        "a file it can seek in), which is removed afterwards whatever happens.\n"
                        "\n"
                        "info      For each FILE: the length of the audio byte stream, its form (MP3, ADTS,\n"
                        "          WAV, FLAC, Ogg, ...), the codec and what its own config says, the\n"
                        "          records by type, the duration from the timestamps, the largest record,\n"
                        "          damaged stretches passed over, and audio a cut-off end could not\n"
                        "          deliver.\n"
                        "  --json        One JSON document: an object for one FILE, an array of objects\n"
                        "                for several. A FILE that cannot be read gives {\"file\": FILE,\n"
                        "                \"error\": {\"status\": STATUS, \"message\": \"why, in words\"}}.\n"
                        "  --json-lines  One JSON object per FILE per line, for streaming.\n"
                        "  --index       Also every slot of the position index (position, count).\n"
                        "  -v, --verbose More: the position index's size and every damaged stretch.\n"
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
                        "          error what it wrote: the file, the form and the bytes.\n"
                        "  -o OUT              Write to OUT; '-' is standard output. Default: FILE with\n"
                        "                      the extension of the stream's form (.mp3, .aac, .wav,\n"
                        "                      .flac, .ac3, .eac3, .opus, .spx, or the codec's name);\n"
                        "                      needed when FILE is '-'.\n"
                        "  -y, --overwrite     Replace OUT if it exists.\n"
                        "  -n, --no-overwrite  Never replace OUT: stop if it exists (what happens\n"
                        "                      without -y, made explicit).\n"
                        "  --from BYTE         Start at byte BYTE of the audio byte stream (the add-on\n"
                        "                      seeks).\n"
                        "  --adts              Insist on ADTS: refuse (status 7) unless the audio is AAC.\n"
                        "  -q, --quiet         Only errors on standard error: no progress display (shown\n"
                        "                      when standard error is a terminal), no warnings about\n"
                        "                      audio left out, no line saying what was written.\n"
                        "\n"
                        "extract never writes over its input: an OUT that is FILE itself (the same name,\n"
                        "a symbolic link to it, a hard link to it) is refused, with -y or without. The\n"
                        "audio goes to a temporary file beside OUT that takes OUT's name only when it\n"
                        "is complete, so a failed or interrupted run leaves no file behind and an\n"
                        "existing OUT as it was. A symbolic link OUT keeps pointing to the new file; a\n"
                        "device such as /dev/null is written in place.\n"
                        "\n"
                        "Exit status:\n"
                        "  0  success\n"
                        "  1  the output could not be written (the message says why)\n"
                        "  2  usage error, including an OUT that exists (without -y) or is FILE itself,\n"
                        "     and --from beyond the end of the audio\n"
                        "  3  FILE does not exist or cannot be opened or read\n"
                        "  4  FILE is a folder\n"
                        "  5  FILE is not an FLV file\n"
                        "  6  FILE has no audio (extract)\n"
                        "  7  --adts, but the audio is not AAC\n"
                        "  8  the add-on could not be loaded or failed on FILE\n"
                        "info goes on past a bad FILE and exits with the status of the first one.\n";

bool ParseByteOffset(const std::string &text, uint64_t *value) {
    if (text.empty())
        return false;
    uint64_t number = 0;
    for (char c : text) {
        uint64_t digit = (uint64_t)(c - '0');
        if (c < '0' || c > '9' || number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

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
    bool attached;
};

OptionWord SplitOption(const std::string &word) {
    size_t equals = word.find('=');
    bool attached = word.compare(0, 2, "--") == 0 && equals != std::string::npos;
    return {attached ? word.substr(0, equals) : word, attached ? word.substr(equals + 1) : std::string(), attached};
}

// Takes the value of an option from the word itself or the next argument.
bool TakeValue(const std::vector<std::string> &arguments, size_t *at, OptionWord *option) {
    if (option->attached)
        return true;
    if (*at + 1 >= arguments.size())
        return false;
    option->value = arguments[++*at];
    return true;
}

// What -y and -n said, to refuse both at once.
struct OverwriteFlags {
    bool yes;
    bool no;
};

int UnknownOption(const std::string &name, const char *command) {
    return UsageError("unknown option " + name + " for " + command);
}

int ParseInfoOption(const OptionWord &option, Options *options) {
    const std::string &name = option.name;
    if (name == "--json" || name == "--json-lines") {
        JsonMode mode = name == "--json" ? JSON_DOCUMENT : JSON_LINES;
        if (options->json != JSON_NONE && options->json != mode)
            return UsageError("--json and --json-lines exclude each other");
        options->json = mode;
    } else if (name == "--index") {
        options->index = true;
    } else if (name == "-v" || name == "--verbose") {
        options->verbose = true;
    } else {
        return UnknownOption(name, "info");
    }
    return STATUS_OK;
}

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
    } else if (name == "--from") {
        if (!TakeValue(arguments, at, option) || !ParseByteOffset(option->value, &options->from))
            return UsageError(name + " needs a byte offset, a whole number from 0 to 18446744073709551615");
    } else {
        return UnknownOption(name, "extract");
    }
    return STATUS_OK;
}

int ParseOption(const std::vector<std::string> &arguments, size_t *at, Options *options, OverwriteFlags *overwrite) {
    OptionWord option = SplitOption(arguments[*at]);
    bool takesValue = option.name == "-o" || option.name == "--output" || option.name == "--from";
    if (option.attached && !takesValue)
        return UsageError("option " + option.name + " takes no value");
    if (option.name == "-q" || option.name == "--quiet") {
        options->quiet = true;
        return STATUS_OK;
    }
    if (option.name == "--help" || option.name == "-h") {
        options->command = COMMAND_HELP;
        return STATUS_OK;
    }
    if (options->command == COMMAND_EXTRACT)
        return ParseExtractOption(arguments, at, &option, options, overwrite);
    return ParseInfoOption(option, options);
}

int CheckFiles(const Options *options) {
    bool extract = options->command == COMMAND_EXTRACT;
    if (options->files.empty())
        return UsageError(extract ? "extract needs a FILE" : "info needs a FILE");
    if (extract && options->files.size() > 1)
        return UsageError("extract takes one FILE");
    size_t fromStandardInput = 0;
    for (const std::string &file : options->files)
        fromStandardInput += file == STANDARD_INPUT;
    if (fromStandardInput > 1)
        return UsageError("standard input ('-') can be read only once");
    if (extract && fromStandardInput == 1 && options->output.empty() && !options->toStandardOutput)
        return UsageError("extract - reads standard input, which has no name to follow: give -o OUT (or -o -)");
    return STATUS_OK;
}

int SettleOverwrite(const OverwriteFlags *flags, Options *options) {
    if (flags->yes && flags->no)
        return UsageError("-y (--overwrite) and -n (--no-overwrite) exclude each other");
    options->overwrite = flags->yes ? OVERWRITE_YES : flags->no ? OVERWRITE_NO : OVERWRITE_REFUSE;
    return STATUS_OK;
}

} // namespace

int UsageError(const std::string &problem) {
    fprintf(stderr, "flvaudio: %s\nTry 'flvaudio --help'.\n", problem.c_str());
    return STATUS_USAGE;
}

int ParseCommandLine(const std::vector<std::string> &arguments, Options *options) {
    *options = Options();
    if (arguments.size() < 2)
        return UsageError("a command is needed: info or extract");
    options->command = CommandNamed(arguments[1]);
    if (options->command == COMMAND_NONE)
        return UsageError("unknown command " + arguments[1]);
    if (options->command == COMMAND_HELP || options->command == COMMAND_VERSION)
        return arguments.size() == 2 ? STATUS_OK : UsageError(arguments[1] + " takes nothing more");
    OverwriteFlags overwrite = {false, false};
    bool optionsEnded = false;
    for (size_t at = 2; at < arguments.size(); at++) {
        const std::string &word = arguments[at];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            int status = ParseOption(arguments, &at, options, &overwrite);
            if (status != STATUS_OK)
                return status;
            if (options->command == COMMAND_HELP)
                return STATUS_OK;
        } else {
            options->files.push_back(word);
        }
    }
    int status = SettleOverwrite(&overwrite, options);
    return status != STATUS_OK ? status : CheckFiles(options);
}

void PrintHelp(void) { fputs(helpText, stdout); }

void PrintVersion(void) { printf("flvaudio %s, for the timb_flv add-on of the same version\n", FLVAUDIO_VERSION); }
