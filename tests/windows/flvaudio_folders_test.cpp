// flvaudio.exe over folders whose names are in several scripts, as Windows
// keeps them (UTF-16): folders walked, outputs placed in a tree of their own
// under a folder named in another script, a list of such paths read from a
// UTF-8 file, and the survey of the tree. flvaudio.exe is started with a
// wide command line, as Explorer or a script would start it.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/flv_builder.h"
#include "tests/windows/windows_support.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Tag;

const DWORD CHILD_PATIENCE_MILLISECONDS = 60000;

std::vector<Tag> Recording(uint32_t seed) {
    std::vector<Tag> tags;
    for (uint32_t i = 0; i < 30; i++) {
        tags.push_back({fixture::AUDIO, fixture::Mp3Payload(100 + (seed * 31 + i * 7) % 200, seed * 100 + i), i * 26});
        if (i % 4 == 0)
            tags.push_back({fixture::VIDEO, fixture::Pattern(500, seed), i * 26});
    }
    return tags;
}

Bytes ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path &path, const Bytes &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// What a run of flvaudio.exe ended with and wrote on standard output.
struct Finished {
    DWORD status;
    std::string out;
};

std::wstring Quoted(const std::wstring &argument) { return L"\"" + argument + L"\""; }

// Runs flvaudio.exe with these arguments, standard output into a file.
Finished RunFlvaudio(const std::vector<std::wstring> &arguments, const fs::path &scratch) {
    std::wstring command = Quoted(ProgramFolder() + L"flvaudio.exe");
    for (const std::wstring &argument : arguments)
        command += L" " + Quoted(argument);
    fs::path outPath = scratch / L"stdout.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    Finished finished = {(DWORD)-1, std::string()};
    if (CreateProcessW(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        WaitForSingleObject(process.hProcess, CHILD_PATIENCE_MILLISECONDS);
        GetExitCodeProcess(process.hProcess, &finished.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    Bytes bytes = ReadAll(outPath);
    finished.out.assign(bytes.begin(), bytes.end());
    fs::remove(outPath);
    return finished;
}

class FolderNames : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = fs::current_path() / L"flvaudio_folders";
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        // German, Japanese, Russian and Greek names, and a name outside the
        // Basic Multilingual Plane (a surrogate pair in UTF-16).
        archive = scratch / L"Aufnahmen \u00e4\u00f6\u00fc";
        files = {{fs::path(L"\u65e5\u672c\u8a9e") / L"\u4f1a\u8b70.flv", 1},
                 {fs::path(L"\u043b\u0435\u043a\u0446\u0438\u0438") / L"\u043a\u043b\u0438\u043f.FLV", 2},
                 {fs::path(L"\u03a3\u03c7\u03bf\u03bb\u03b5\u03af\u03bf") / L"\U0001F3B5 take.flv", 3}};
        for (const auto &file : files)
            WriteAll(archive / file.first, fixture::FileBytes(Recording(file.second)));
    }

    fs::path scratch, archive;
    std::map<fs::path, uint32_t> files; // below the archive, and the seed of its recording
};

TEST_F(FolderNames, ExtractsAFolderIntoAnotherKeepingEveryName) {
    fs::path out = scratch / L"Ausgabe \u00e9t\u00e9";
    Finished run = RunFlvaudio({L"extract", archive.wstring(), L"-d", out.wstring(), L"-j", L"2", L"-q"}, scratch);
    ASSERT_EQ(run.status, 0u);
    for (const auto &file : files) {
        fs::path output = out / file.first;
        output.replace_extension(L".mp3");
        EXPECT_EQ(ReadAll(output), fixture::AudioStream(Recording(file.second))) << Utf8(output.wstring());
    }
    size_t made = 0;
    for (const auto &entry : fs::recursive_directory_iterator(out))
        made += entry.is_regular_file();
    EXPECT_EQ(made, files.size()) << "nothing else, and no partial file";

    // Run again with -n: every output is there, so every file is skipped.
    Finished again = RunFlvaudio({L"extract", archive.wstring(), L"-d", out.wstring(), L"-n", L"--json"}, scratch);
    EXPECT_EQ(again.status, 0u);
    EXPECT_NE(again.out.find("\"skipped\":3"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find(Utf8(L"\u65e5\u672c\u8a9e\\\\\u4f1a\u8b70.flv")), std::string::npos)
        << "names come back as they are, in UTF-8: " << again.out;
}

TEST_F(FolderNames, AListOfSuchPathsIsReadAsUtf8) {
    std::string list;
    for (const auto &file : files)
        list += Utf8((archive / file.first).wstring()) + "\r\n";
    WriteAll(scratch / L"\u30ea\u30b9\u30c8.txt", Bytes(list.begin(), list.end()));
    Finished run = RunFlvaudio(
        {L"info", L"--summary", L"--json", L"--files-from", (scratch / L"\u30ea\u30b9\u30c8.txt").wstring()}, scratch);
    ASSERT_EQ(run.status, 0u) << run.out;
    EXPECT_NE(run.out.find("\"forms\":[{\"form\":\"MP3\",\"codec\":\"mp3\",\"codec_name\":\"MP3\",\"files\":3"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(Utf8(files.rbegin()->first.filename().wstring())), std::string::npos) << run.out;

    // Listed full paths keep their place under -d, without their drive.
    fs::path out = scratch / L"\u51fa\u529b";
    Finished extracted = RunFlvaudio(
        {L"extract", L"-q", L"--files-from", (scratch / L"\u30ea\u30b9\u30c8.txt").wstring(), L"-d", out.wstring()},
        scratch);
    ASSERT_EQ(extracted.status, 0u);
    for (const auto &file : files) {
        fs::path output = out / (archive / file.first).relative_path();
        output.replace_extension(L".mp3");
        EXPECT_EQ(ReadAll(output), fixture::AudioStream(Recording(file.second))) << Utf8(output.wstring());
    }
}

} // namespace
