// What the flvaudio integration tests share: the fixtures ffmpeg made, an
// empty scratch folder and temporary folder for each test, flvaudio run as
// a child process, and values read back from its JSON by Python's parser.
#ifndef INTEGRATION_SUPPORT_H
#define INTEGRATION_SUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace integration {

// flvaudio's exit statuses.
enum Status {
    OK = 0,
    WRITE_FAILED = 1,
    USAGE = 2,
    NO_FILE = 3,
    FOLDER = 4,
    NOT_FLV = 5,
    NO_AUDIO = 6,
    NOT_ADTS = 7,
    ADDON = 8
};

std::string FixturePath(const std::string &name);

// The fixture `name`.flv.
std::string Flv(const std::string &name);

void WriteFile(const std::string &path, const std::string &bytes);

// Names where two byte strings part, for a failure message.
::testing::AssertionResult SameBytes(const std::string &what, const std::string &got, const std::string &expected);

size_t LineCount(const std::string &text);
std::vector<std::string> Lines(const std::string &text);

// Values picked out of one JSON document by Python's own parser, as the
// tools that read flvaudio's JSON will take it: one line of JSON per
// expression over the document `d` ("<none>" where it fails). Empty when
// the text is not exactly one JSON document.
std::vector<std::string> JsonValues(const std::string &json, const std::vector<std::string> &expressions,
                                    const std::string &scratch);
std::string JsonValue(const std::string &json, const std::string &expression, const std::string &scratch);

std::string Quoted(const std::string &text);

// The message extract gives on standard error for what it wrote.
std::string WroteLine(const std::string &target, const std::string &form, size_t bytes);

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string &folder);

// Waits until a file whose name holds `part` lies in `folder` with at least
// `size` bytes; false when it never comes.
bool AwaitFile(const std::string &folder, const std::string &part, uintmax_t size);

// Each test gets an empty folder of its own for what it writes, and a
// temporary folder of its own for flvaudio (TMPDIR), to show that whatever
// flvaudio spools there is gone afterwards.
class Integration : public ::testing::Test {
  protected:
    void SetUp() override;

    run::Setup ChildSetup() const;

    run::Result Flvaudio(const std::vector<std::string> &arguments) { return Flvaudio(arguments, ChildSetup()); }
    run::Result Flvaudio(const std::vector<std::string> &arguments, const run::Setup &setup);

    // flvaudio with an FLV file piped into its standard input.
    run::Result FlvaudioReading(const std::string &input, const std::vector<std::string> &arguments);

    std::string Scratch(const std::string &name) const { return scratch + "/" + name; }

    // The word with each @ made the scratch folder and a slash, for tables
    // whose paths and messages name files in it.
    std::string Expand(const std::string &word) const {
        std::string expanded = word;
        for (size_t at = expanded.find('@'); at != std::string::npos; at = expanded.find('@', at + scratch.size()))
            expanded.replace(at, 1, scratch + "/");
        return expanded;
    }

    std::string Json(const std::string &json, const std::string &expression) const {
        return JsonValue(json, expression, scratch);
    }

    // The files in the scratch folder, to show that nothing was left behind.
    std::vector<std::string> ScratchFiles() const { return FilesIn(scratch); }

    std::vector<std::string> TemporaryFiles() const { return FilesIn(temporary); }

    std::string scratch;
    std::string temporary;
};

} // namespace integration

#endif
