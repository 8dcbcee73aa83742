/*
 * Test helpers for running flvaudio as a child process and checking its output. A global gtest
 * environment makes the fixture files once, unless a READY marker shows they already exist. Free
 * functions compare bytes, split text into lines, list and wait for files, and read JSON values
 * through a Python child. Integration gives each test fresh scratch and temporary folders in
 * SetUp, and every child run through ChildSetup sees the temporary folder as TMPDIR.
 */
#include "tests/integration/integration_support.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace integration {

namespace {

namespace fs = std::filesystem;

// This is how long AwaitFile keeps polling before it gives up.
const auto CHILD_PATIENCE = std::chrono::seconds(20);

// Python over the parsed document `d`, each value printed back as JSON.
const char jsonScript[] = "import json, sys\n"
                          "d = json.loads(sys.stdin.read())\n"
                          "for e in sys.argv[1:]:\n"
                          "    try:\n"
                          "        print(json.dumps(eval(e), sort_keys=True, separators=(',', ':')))\n"
                          "    except Exception:\n"
                          "        print('<none>')\n";

// Makes the fixtures when a run of the tests did not come through ctest,
// whose setup test makes them first.
class FixtureEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The READY file marks fixtures that are already made, so they are only built once.
        if (fs::exists(FixturePath("READY")))
            return;
        std::string command = std::string(FIXTURE_SCRIPT) + " " + FIXTURE_DIR;
        // Any nonzero status from the script fails the global setup.
        ASSERT_EQ(system(command.c_str()), 0) << "could not make the fixtures: " << command;
    }
};

// Registering the environment during static initialization puts it in place before any test runs,
// and gtest takes ownership of the object.
const ::testing::Environment *const fixtureEnvironment = ::testing::AddGlobalTestEnvironment(new FixtureEnvironment);

} // namespace

std::string FixturePath(const std::string &name) { return std::string(FIXTURE_DIR) + "/" + name; }

std::string Flv(const std::string &name) { return FixturePath(name + ".flv"); }

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

::testing::AssertionResult SameBytes(const std::string &what, const std::string &got, const std::string &expected) {
    // The shared prefix is checked first, so a byte that differs is reported ahead of a length
    // mismatch. For example, "abd" against "abce" reports byte 2, while "ab" against "abc" reports
    // the sizes.
    size_t common = std::min(got.size(), expected.size());
    for (size_t at = 0; at < common; at++)
        if (got[at] != expected[at])
            return ::testing::AssertionFailure() << what << ": byte " << at << " is " << (int)(uint8_t)got[at]
                                                 << ", expected " << (int)(uint8_t)expected[at];
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << what << ": " << got.size() << " bytes, expected " << expected.size();
    return ::testing::AssertionSuccess();
}

// Only newline characters are counted, so "a\nb" gives 1 because the last line has no newline.
size_t LineCount(const std::string &text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline and yields no empty final entry for a trailing newline.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> JsonValues(const std::string &json, const std::vector<std::string> &expressions,
                                    const std::string &scratch) {
    // The script runs from -c, and each expression becomes one of its sys.argv[1:] entries, in
    // order.
    std::vector<std::string> arguments = {"-c", jsonScript};
    arguments.insert(arguments.end(), expressions.begin(), expressions.end());
    run::Setup setup;
    setup.pipeInput = true;
    setup.input = json;
    run::Result result = run::Run(PYTHON, arguments, scratch, setup);
    // A nonzero exit, such as when json.loads rejects the input, gives an empty vector rather than
    // partial lines.
    return result.status == 0 ? Lines(result.out) : std::vector<std::string>();
}

std::string JsonValue(const std::string &json, const std::string &expression, const std::string &scratch) {
    std::vector<std::string> values = JsonValues(json, {expression}, scratch);
    // This placeholder is returned when the Python run failed, so a test compares it and fails
    // instead of indexing an empty vector.
    return values.empty() ? "<not one JSON document>" : values[0];
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

std::string WroteLine(const std::string &target, const std::string &form, size_t bytes) {
    return "flvaudio: wrote " + target + " (" + form + ", " + std::to_string(bytes) + " bytes)\n";
}

std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool AwaitFile(const std::string &folder, const std::string &part, uintmax_t size) {
    auto deadline = std::chrono::steady_clock::now() + CHILD_PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        // The folder is rescanned from the start on each pass, about every 10 ms. A match needs
        // the name to contain part, the entry to be a regular file, and its size to reach size.
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(part) != std::string::npos && entry.is_regular_file() &&
                entry.file_size() >= size)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Integration::SetUp() {
    // Both folders are made fresh for each test, so leftover files from one test cannot satisfy
    // checks in another.
    scratch = run::FreshTestFolder(SCRATCH_DIR);
    temporary = run::FreshTestFolder(SCRATCH_DIR, ".tmp");
}

run::Setup Integration::ChildSetup() const {
    run::Setup setup;
    // TMPDIR points at this test's own temporary folder, so TemporaryFiles can show what the child
    // left there.
    setup.environment = {"TMPDIR=" + temporary};
    return setup;
}

run::Result Integration::Flvaudio(const std::vector<std::string> &arguments, const run::Setup &setup) {
    return run::Run(FLVAUDIO, arguments, scratch, setup);
}

run::Result Integration::FlvaudioReading(const std::string &input, const std::vector<std::string> &arguments) {
    // The child setup is copied first, so piped runs still get TMPDIR.
    run::Setup setup = ChildSetup();
    setup.pipeInput = true;
    setup.input = input;
    return Flvaudio(arguments, setup);
}

} // namespace integration
