// flvaudio over archives: folders walked, lists of paths, many files at
// once, runs that go on past bad files and resume after an interruption,
// outputs that never meet inputs or each other, the summary of an archive,
// and the picture of one file, rendered by a real SVG renderer and read
// back pixel by pixel.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/flv_walk.h"
#include "tests/integration/integration_support.h"
#include "tests/support/flv_builder.h"
#include "tests/support/run_tool.h"

namespace {

using namespace integration;
namespace fs = std::filesystem;

// The status the test expects from run::Finish for a child ended by SIGTERM, following the shell's
// convention of 128 plus the signal number.
const int TERMINATED = 128 + SIGTERM;

// Copies the bytes one by one into a std::string, so the builder's output can be written with
// WriteFile and compared with what walk::ReadFile returns.
std::string AsString(const fixture::Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// An MP3 recording of `count` audio tags with video between them, its bytes
// and its sizes set by `seed`.
std::vector<fixture::Tag> Mp3Tags(uint32_t seed, size_t count) {
    // Holds the audio tags and the video tags between them in file order, so the vector is longer
    // than `count`: for count 40 it holds 40 audio and 14 video tags.
    std::vector<fixture::Tag> tags;
    for (size_t i = 0; i < count; i++) {
        // Payload sizes run from 60 to 459 bytes. For seed 7, tag 0 gets 60 + 259 % 400 = 319 and
        // tag 1 gets 60 + 360 = 420. The payload's own seed, seed * 1000 + i, makes recordings of
        // different seeds differ in their bytes as well as their sizes.
        uint32_t size = 60 + (seed * 37 + (uint32_t)i * 101) % 400;
        tags.push_back({fixture::AUDIO, fixture::Mp3Payload(size, seed * 1000 + (uint32_t)i), (uint32_t)i * 26});
        // A video tag follows the audio tags at i = 0, 3, 6 and so on, with the same timestamp i *
        // 26 as the audio tag before it.
        if (i % 3 == 0)
            tags.push_back({fixture::VIDEO, fixture::Pattern(300 + i, seed), (uint32_t)i * 26});
    }
    // Mp3Recording and Mp3Audio both rebuild this list, so the same seed and count must be passed
    // to both for their bytes to belong together.
    return tags;
}

// The whole FLV file, header and records included, as a test would put it in the archive.
std::string Mp3Recording(uint32_t seed, size_t count = 40) {
    return AsString(fixture::FileBytes(Mp3Tags(seed, count)));
}

// The bytes extract is expected to write for Mp3Recording with the same seed and count, built from
// the same tags by the fixture builder.
std::string Mp3Audio(uint32_t seed, size_t count = 40) { return AsString(fixture::AudioStream(Mp3Tags(seed, count))); }

// The fixture cut in the middle of its last audio tag that holds a frame.
std::string CutInTheLastAudioTag(const std::string &fixture) {
    // Reads the fixture's FLV file and walks its records, so that each tag's payload offset and
    // size are known.
    std::string bytes = walk::ReadFile(Flv(fixture));
    walk::Flv flv = walk::WalkFlv(bytes);
    // Walks from the last tag backwards and stops at the first audio tag larger than 8 bytes.
    // Smaller audio tags are passed over, because this size test is what the code takes as holding
    // a frame.
    for (auto tag = flv.tags.rbegin(); tag != flv.tags.rend(); ++tag)
        if (tag->type == fixture::AUDIO && tag->size > 8)
            return bytes.substr(0, tag->payload + tag->size / 2);
    // With no audio tag larger than 8 bytes, the file comes back whole, not cut.
    return bytes;
}

// Plain text under an .flv name. The tests expect extract to fail on it with the "not an FLV file"
// message and the NOT_FLV status.
const char NOT_A_VIDEO[] = "this is a text file, not a video\n";

// Adds to the integration fixture helpers that lay out files in the scratch folder and read back
// every file there, links and folders included.
class Archive : public Integration {
  protected:
    // Writes `bytes` at `name` in the scratch folder, making its folders.
    std::string Put(const std::string &name, const std::string &bytes) {
        // The full path comes back, so callers can hand it straight to flvaudio.
        std::string path = Scratch(name);
        // Names such as "arch/2020/deep/e.flv" need folders that do not exist yet.
        // create_directories throws if a plain file stands where one of those folders must go.
        fs::create_directories(fs::path(path).parent_path());
        WriteFile(path, bytes);
        return path;
    }

    std::string PutFixture(const std::string &name, const std::string &fixtureName) {
        // Copies the fixture's FLV bytes unchanged to `name`.
        return Put(name, walk::ReadFile(Flv(fixtureName)));
    }

    // Every file under `folder` (links not followed) by its path below it:
    // its bytes, "->target" for a link, "/" for a folder.
    std::map<std::string, std::string> Tree(const std::string &folder) const {
        // A std::map keeps the entries sorted by path, so two trees compare equal whatever order
        // the walk visited them in.
        std::map<std::string, std::string> tree;
        // The iterator is built with no options, so it does not descend through a link to a
        // folder: such a link is listed once, as a link.
        for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator();
             ++entry) {
            std::string name = entry->path().lexically_relative(folder).string();
            // The link test comes first because is_directory follows the link. Without it, a link
            // to a folder would show as "/" and a link to a file as that file's bytes.
            if (entry->is_symlink())
                tree[name] = "->" + fs::read_symlink(entry->path()).string();
            else if (entry->is_directory())
                tree[name] = "/";
            else
                tree[name] = walk::ReadFile(entry->path().string());
        }
        return tree;
    }

    // The names of the files under the scratch folder holding `part`.
    std::vector<std::string> FilesNamedLike(const std::string &part) const {
        std::vector<std::string> found;
        // The search covers the whole scratch folder, and full paths come back, so any leftover
        // file shows up by its path when a test compares the result with an empty list.
        for (const auto &entry : fs::recursive_directory_iterator(scratch))
            if (entry.path().filename().string().find(part) != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
};

// Lines of standard error in a set, the run's time taken out of its
// summary, so that runs can be held against each other.
std::multiset<std::string> LinesWithoutTime(const std::string &err) {
    // A multiset ignores the order of the lines but still counts repeated ones, so runs at
    // different -j can be compared line for line.
    std::multiset<std::string> lines;
    for (std::string line : Lines(err))
        lines.insert(std::regex_replace(line, std::regex(" in [0-9.:]+( s)?$"), " in T"));
    return lines;
}

// ---------------------------------------------------------------------------
// A folder of recordings as they come: nested, good and bad, files that are
// not recordings, links.

TEST_F(Archive, ExtractsAFolderIntoAnotherAndGoesOnPastBadFiles) {
    // Built before the layout so that e.flv has bytes no fixture shares. Its expected output is
    // Mp3Audio(7).
    std::string built = Mp3Recording(7);
    PutFixture("arch/2019/a.flv", "mp3_only");
    // The upper-case extension is still taken as a recording: b.FLV is expected to give
    // 2019/b.aac.
    PutFixture("arch/2019/b.FLV", "aac_stereo_only");
    // Not counted among the inputs. The summary expects 6 files: a, b, c, d, e and z.
    Put("arch/2019/notes.txt", "not a recording");
    PutFixture("arch/2020/c.flv", "video_only");
    Put("arch/2020/d.flv", NOT_A_VIDEO);
    Put("arch/2020/deep/e.flv", built);
    // A relative link to the 2019 folder. The run must not walk through it, or a and b would be
    // extracted a second time under "linked".
    fs::create_directory_symlink("2019", Scratch("arch/linked"));
    // A link to a single file is followed and gives z.mp3 beside arch, with a.mp3's bytes.
    fs::create_symlink("2019/a.flv", Scratch("arch/z.flv"));
    // Taken before the run, so the check after it proves that no input, link or folder under arch
    // was changed or added to.
    std::map<std::string, std::string> inputs = Tree(Scratch("arch"));

    run::Result result = Flvaudio({"extract", Scratch("arch"), "-d", Scratch("out"), "-j", "3"});
    // c.flv, with no audio, comes before d.flv in input order, so NO_AUDIO and not d's status
    // decides the exit, whatever order the three jobs finish in.
    EXPECT_EQ(result.status, NO_AUDIO) << "the status of the first failure in input order\n" << result.err;

    std::string mp3 = walk::ReadFile(FixturePath("mp3_only.ffmpeg.mp3"));
    std::string aac = walk::ReadFile(FixturePath("aac_stereo_only.ffmpeg.aac"));
    // The expected tree has no entry for "linked" or notes.txt and no output for c or d.
    std::map<std::string, std::string> expected = {{"2019", "/"},
                                                   {"2019/a.mp3", mp3},
                                                   {"2019/b.aac", aac},
                                                   {"2020", "/"},
                                                   {"2020/deep", "/"},
                                                   {"z.mp3", mp3},
                                                   {"2020/deep/e.mp3", Mp3Audio(7)}};
    EXPECT_EQ(Tree(Scratch("out")), expected) << "a link to a folder is not followed; one to a file is";
    EXPECT_EQ(Tree(Scratch("arch")), inputs) << "inputs are never written";

    // A whole line for each file as it is done, then the summary with the
    // failed files in input order.
    std::string arch = Scratch("arch"), out = Scratch("out");
    std::string e = Mp3Audio(7);
    // A multiset, because with three jobs the per-file lines come out in the order the files
    // finish, not in input order.
    std::multiset<std::string> perFile = {WroteLine(out + "/2019/a.mp3", "MP3", mp3.size()),
                                          WroteLine(out + "/2019/b.aac", "ADTS", aac.size()),
                                          WroteLine(out + "/2020/deep/e.mp3", "MP3", e.size()),
                                          WroteLine(out + "/z.mp3", "MP3", mp3.size()),
                                          "flvaudio: " + arch + "/2020/c.flv: has no audio\n",
                                          "flvaudio: " + arch +
                                              "/2020/d.flv: not an FLV file (no \"FLV\" version 1 header)\n"};
    std::vector<std::string> said = Lines(result.err);
    // Nine lines: one for each of the 6 files, the summary, and one "failed:" line for each of the
    // 2 failures.
    ASSERT_EQ(said.size(), 9u) << result.err;
    std::multiset<std::string> saidPerFile;
    for (size_t i = 0; i < 6; i++)
        saidPerFile.insert(said[i] + "\n");
    EXPECT_EQ(saidPerFile, perFile);
    // a.mp3 and z.mp3 both hold mp3_only's audio, so its size counts twice in the total.
    size_t written = 2 * mp3.size() + aac.size() + e.size();
    // Compares only up to " (", which leaves out the part of the summary after the byte count.
    EXPECT_EQ(said[6].substr(0, said[6].find(" (")),
              "flvaudio: 6 files: 4 extracted, 0 skipped, 2 failed; " + std::to_string(written) + " bytes written");
    EXPECT_EQ(said[7], "flvaudio: failed: " + arch + "/2020/c.flv: has no audio");
    EXPECT_EQ(said[8], "flvaudio: failed: " + arch + "/2020/d.flv: not an FLV file (no \"FLV\" version 1 header)");
    // No temporary ".part" file may be left anywhere in the scratch folder once the run has ended.
    EXPECT_EQ(FilesNamedLike(".part"), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Files around the run: no output over an input or over another output of
// the run, whatever the paths look like. Each case lays files out in the
// scratch folder, runs extract once and lists every file afterwards.

// Contents by name: recordings built here (@one, @two), an AAC fixture
// (@aac), a few words (@keep); their audio is @one.mp3, @two.mp3, @aac.aac.
struct CollisionCase {
    // Also names the case's test, so it must be made of letters, digits and underscores, and no
    // two cases may share it.
    const char *title;
    std::vector<std::string> files;     // "path=@content", or "path->target" for a link
    std::vector<std::string> arguments; // @ starts a path in the scratch folder
    int status;
    const char *message; // part of standard error; @ as in arguments
    // Every file in the scratch folder after the run, in the form of `files`, with links as
    // "path->target". Folders are left out.
    std::vector<std::string> after;
};

// Failures name the case, not its bytes.
void PrintTo(const CollisionCase &value, std::ostream *out) { *out << value.title; }

// For example, in same_name_from_two_folders both a.flv files map to out/a.mp3. The first in input
// order, x, is written; y is refused with USAGE and its bytes never reach out. In
// extension_kept_meets_extension_taken, a.mp3 is not an .flv, so its extension stays and ".mp3" is
// added: it would also write a.mp3.mp3. In output_is_another_input, clip.flv's output would be
// clip.mp3, which is an input, so only clip.mp3.mp3 is made.
const CollisionCase collisionCases[] = {
    {"same_name_from_two_folders",
     {"x/a.flv=@one", "y/a.flv=@two"},
     {"extract", "@x", "@y", "-d", "@out", "-j", "4"},
     USAGE,
     "flvaudio: @out/a.mp3: is the output of @x/a.flv too, an earlier input of this run; it is not written twice\n",
     {"out/a.mp3=@one.mp3", "x/a.flv=@one", "y/a.flv=@two"}},
    {"same_name_with_y",
     {"x/a.flv=@one", "y/a.flv=@two"},
     {"extract", "@x", "@y", "-d", "@out", "-y", "-j", "4"},
     USAGE,
     "flvaudio: failed: @y/a.flv: @out/a.mp3: is the output of @x/a.flv too",
     {"out/a.mp3=@one.mp3", "x/a.flv=@one", "y/a.flv=@two"}},
    {"same_name_when_resumed",
     {"x/a.flv=@one", "y/a.flv=@two", "out/a.mp3=@one.mp3"},
     {"extract", "@x", "@y", "-d", "@out", "-n"},
     USAGE,
     "@x/a.flv: skipped: @out/a.mp3 exists, and -n (--no-overwrite) keeps it\n",
     {"out/a.mp3=@one.mp3", "x/a.flv=@one", "y/a.flv=@two"}},
    {"same_name_other_forms",
     {"x/a.flv=@one", "y/a.flv=@aac"},
     {"extract", "@x", "@y", "-d", "@out"},
     OK,
     "2 files: 2 extracted, 0 skipped, 0 failed",
     {"out/a.aac=@aac.aac", "out/a.mp3=@one.mp3", "x/a.flv=@one", "y/a.flv=@aac"}},
    {"extension_kept_meets_extension_taken",
     {"a.mp3.flv=@one", "a.mp3=@two"},
     {"extract", "@a.mp3.flv", "@a.mp3"},
     USAGE,
     "@a.mp3.mp3: is the output of @a.mp3.flv too",
     {"a.mp3.flv=@one", "a.mp3.mp3=@one.mp3", "a.mp3=@two"}},
    {"output_is_another_input",
     {"clip.mp3=@two", "clip.flv=@one"},
     {"extract", "@clip.mp3", "@clip.flv", "-y"},
     USAGE,
     "flvaudio: @clip.mp3: is one of the inputs; extract never writes over its inputs\n",
     {"clip.flv=@one", "clip.mp3.mp3=@two.mp3", "clip.mp3=@two"}},
    {"same_input_twice",
     {"a.flv=@one"},
     {"extract", "@a.flv", "@./a.flv", "@."},
     OK,
     "1 file: 1 extracted",
     {"a.flv=@one", "a.mp3=@one.mp3"}},
    {"output_folder_inside_the_input_folder",
     {"arch/a.flv=@one", "arch/sub/b.flv=@two"},
     {"extract", "@arch", "-d", "@arch/out"},
     OK,
     "2 files: 2 extracted",
     {"arch/a.flv=@one", "arch/out/a.mp3=@one.mp3", "arch/out/sub/b.mp3=@two.mp3", "arch/sub/b.flv=@two"}},
    {"a_file_where_a_folder_must_be",
     {"arch/a.flv=@one", "arch/sub/b.flv=@two", "out/sub=@keep"},
     {"extract", "@arch", "-d", "@out"},
     WRITE_FAILED,
     "flvaudio: @out/sub/b.mp3: cannot write: cannot make the folder @out/sub: Not a directory\n",
     {"arch/a.flv=@one", "arch/sub/b.flv=@two", "out/a.mp3=@one.mp3", "out/sub=@keep"}},
    {"existing_output_without_a_flag",
     {"x/a.flv=@one", "x/b.flv=@two", "out/a.mp3=@keep"},
     {"extract", "@x", "-d", "@out"},
     USAGE,
     "flvaudio: @out/a.mp3: already exists; give -y (--overwrite) to replace it\n",
     {"out/a.mp3=@keep", "out/b.mp3=@two.mp3", "x/a.flv=@one", "x/b.flv=@two"}},
    {"a_link_that_loops",
     {"arch/real/a.flv=@one", "arch/loop->.."},
     {"extract", "@arch", "-d", "@out"},
     OK,
     "1 file: 1 extracted",
     {"arch/loop->..", "arch/real/a.flv=@one", "out/real/a.mp3=@one.mp3"}},
};

// Runs the test below once for each collision case.
class Collision : public Archive, public ::testing::WithParamInterface<CollisionCase> {
  protected:
    void SetUp() override {
        // The base fixture's set-up runs before the contents are filled in.
        Archive::SetUp();
        // Recordings are built once for each test. The expected outputs under "@one.mp3" and so on
        // come from the same seeds as the recordings.
        contents["@one"] = Mp3Recording(1);
        contents["@two"] = Mp3Recording(2);
        contents["@aac"] = walk::ReadFile(Flv("aac_stereo_only"));
        contents["@keep"] = "keep me";
        contents["@one.mp3"] = Mp3Audio(1);
        contents["@two.mp3"] = Mp3Audio(2);
        contents["@aac.aac"] = walk::ReadFile(FixturePath("aac_stereo_only.ffmpeg.aac"));
    }

    void MakeFile(const std::string &layout) {
        // A "->" is looked for before '=', so a link's target may hold any text. Each layout has
        // one or the other.
        size_t link = layout.find("->"), equals = layout.find('=');
        if (link != std::string::npos) {
            fs::create_directories(fs::path(Scratch(layout.substr(0, link))).parent_path());
            // The target is stored exactly as written, so it is relative to the link's own folder:
            // "arch/loop->.." points at the scratch folder itself.
            fs::create_symlink(layout.substr(link + 2), Scratch(layout.substr(0, link)));
        } else {
            // at() throws for a content name the table lacks, so a misspelt "@" name in a case
            // fails the test instead of writing empty bytes.
            Put(layout.substr(0, equals), contents.at(layout.substr(equals + 1)));
        }
    }

    // Describes every file by the name of the content it holds, so cases can list their
    // expectations without bytes. Unknown bytes are given only by their size.
    std::vector<std::string> Afterwards() const {
        std::vector<std::string> files;
        for (const auto &file : Tree(scratch)) {
            if (file.second == "/")
                continue;
            // The fallback. A link overrides it at 447, and a match with any known content at 449
            // overrides both.
            std::string described = file.first + "=" + std::to_string(file.second.size()) + " other bytes";
            if (file.second.compare(0, 2, "->") == 0)
                described = file.first + file.second;
            for (const auto &content : contents)
                if (file.second == content.second)
                    described = file.first + "=" + content.first;
            files.push_back(described);
        }
        // The tree is already sorted, but the descriptions add text after each path, so they are
        // sorted again the same way the expected list is.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Maps "@" names to bytes. It is filled in SetUp and read by MakeFile and Afterwards.
    std::map<std::string, std::string> contents;
};

TEST_P(Collision, NoOutputIsAnInputOrWrittenTwice) {
    const CollisionCase &collision = GetParam();
    // Lays the files out in the case's order, which matters only where a link must be made after
    // its target.
    for (const std::string &file : collision.files)
        MakeFile(file);
    std::vector<std::string> arguments;
    // Expand turns each "@" argument into a path in the scratch folder, following the case table's
    // convention.
    for (const std::string &argument : collision.arguments)
        arguments.push_back(Expand(argument));
    run::Result result = Flvaudio(arguments);
    EXPECT_EQ(result.status, collision.status) << result.err;
    // The message only needs to appear somewhere in standard error; other lines may come before or
    // after it.
    EXPECT_NE(result.err.find(Expand(collision.message)), std::string::npos)
        << "expected: " << Expand(collision.message) << "\ngot: " << result.err;
    // Sorted the same way as Afterwards, so that case tables may list files in any order.
    std::vector<std::string> after = collision.after;
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Afterwards(), after);
}

// Each instance is named by its case's title.
INSTANTIATE_TEST_SUITE_P(Extract, Collision, ::testing::ValuesIn(collisionCases),
                         [](const ::testing::TestParamInfo<CollisionCase> &info) { return info.param.title; });

// ---------------------------------------------------------------------------
// Resuming: an interrupted run leaves whole outputs only, and the same
// command run again finishes the job.

TEST_F(Archive, AnInterruptedRunResumesWhereItStopped) {
    Put("arch/a.flv", Mp3Recording(1));
    Put("arch/b.flv", Mp3Recording(2));
    // -n keeps outputs already there, which is what lets the same command finish the job later.
    std::vector<std::string> command = {"extract", "-n", "-j", "2", Scratch("arch"), "-d", Scratch("out")};
    // The first run writes a.mp3 and b.mp3 whole.
    run::Result first = Flvaudio(command);
    ASSERT_EQ(first.status, OK) << first.err;

    // More recordings arrive; the next run is stopped while it writes the
    // first of them, whose warning waits on a standard error nobody reads.
    Put("arch/0cut.flv", CutInTheLastAudioTag("aac_h264"));
    Put("arch/c.flv", Mp3Recording(3));
    // The cut file is extracted alone to learn the whole output it must give, since no reference
    // file exists for a cut fixture.
    run::Result reference = Flvaudio({"extract", Scratch("arch/0cut.flv"), "-q", "-o", Scratch("reference.aac")});
    ASSERT_EQ(reference.status, OK) << reference.err;
    std::map<std::string, std::string> whole = {{"0cut.aac", walk::ReadFile(Scratch("reference.aac"))},
                                                {"a.mp3", Mp3Audio(1)},
                                                {"b.mp3", Mp3Audio(2)},
                                                {"c.mp3", Mp3Audio(3)}};
    run::Setup blocked = ChildSetup();
    // The child's standard error is left unread, so the run stops inside its first warning, while
    // that output is still being written.
    blocked.blockedError = true;
    run::Running running = run::Start(FLVAUDIO, command, scratch, blocked);
    // Waits for a ".part" file to appear under out, the sign that an output is being written.
    bool busy = AwaitFile(Scratch("out"), ".part", 0);
    EXPECT_TRUE(busy) << "flvaudio never got to writing";
    // If writing never began, SIGKILL ends the child instead, so the status check below fails as
    // well.
    kill(running.pid, busy ? SIGTERM : SIGKILL);
    run::Result stopped = run::Finish(&running);
    EXPECT_EQ(stopped.status, TERMINATED);
    // What the run finished before it ended (reading its standard error
    // lets it go on for a moment) is whole; nothing else is there.
    EXPECT_EQ(FilesNamedLike(".part"), std::vector<std::string>{}) << "no partial output";
    // Whatever is left must be an expected output, whole and byte for byte: the two from the first
    // run, and any the stopped run finished.
    std::map<std::string, std::string> left = Tree(Scratch("out"));
    for (const auto &file : left)
        EXPECT_TRUE(whole.count(file.first) && SameBytes(file.first, file.second, whole.at(file.first)));

    run::Result resumed = Flvaudio(command);
    EXPECT_EQ(resumed.status, OK) << resumed.err;
    // Files left are skipped, and the rest are extracted. If the stopped run finished nothing,
    // left holds a.mp3 and b.mp3, giving "2 extracted, 2 skipped".
    EXPECT_NE(resumed.err.find("flvaudio: 4 files: " + std::to_string(4 - left.size()) + " extracted, " +
                               std::to_string(left.size()) + " skipped, 0 failed;"),
              std::string::npos)
        << resumed.err;
    // Once resumed, out holds exactly the four whole outputs and nothing more.
    EXPECT_EQ(Tree(Scratch("out")), whole);
}

// ---------------------------------------------------------------------------
// Many at once: the same bytes and the same report as one at a time.

TEST_F(Archive, ManyAtOnceWriteWhatOneAtATimeWrites) {
    const char *const fixtures[] = {"mp3_only", "aac_h264", "pcm_s16le", "g711_alaw", "adpcm", "speex", "video_only"};
    // A fixed seed, so each test run lays out the same 24 files.
    std::mt19937 random(17);
    for (int i = 0; i < 24; i++) {
        // Files r0 to r23 go in four folders, by i modulo 4.
        std::string name = "arch/" + std::to_string(i % 4) + "/r" + std::to_string(i) + ".flv";
        // i = 5 and 17 get the text file; 11 and 23 get the cut recording. Of the rest, multiples
        // of 3 get a fixture, and every other file gets an MP3 recording of random seed and 20 to
        // 219 tags.
        if (i % 6 == 5)
            Put(name, i % 12 == 5 ? NOT_A_VIDEO : CutInTheLastAudioTag("aac_h264"));
        else if (i % 3 == 0)
            PutFixture(name, fixtures[i % 7]);
        else
            Put(name, Mp3Recording((uint32_t)random() % 1000, 20 + random() % 200));
    }
    // The same archive into two folders, one job and then four. --json puts each file's result on
    // standard output.
    run::Result one = Flvaudio({"extract", Scratch("arch"), "-d", Scratch("one"), "-j", "1", "--json"});
    run::Result many = Flvaudio({"extract", Scratch("arch"), "-d", Scratch("many"), "-j", "4", "--json"});
    EXPECT_EQ(one.status, NOT_FLV) << one.err;
    EXPECT_EQ(many.status, one.status) << many.err;
    // Both trees are taken relative to their own folder, so equal trees mean the same names and
    // bytes.
    EXPECT_EQ(Tree(Scratch("many")), Tree(Scratch("one")));

    // Python expressions over the parsed document. Output paths and the seconds total are left
    // out, since these differ between the two runs.
    const std::vector<std::string> results = {
        "[(f['file'], f['result'], f['status'], f['form'], f['bytes'], f['message']) for f in d['files']]",
        "{k: v for k, v in d['totals'].items() if k != 'seconds'}"};
    EXPECT_EQ(JsonValues(many.out, results, scratch), JsonValues(one.out, results, scratch)) << many.out;
    std::string err = many.err;
    // Writes the "one" folder's path over the "many" folder's path in standard error, so that
    // matching lines name the same outputs.
    for (size_t at = err.find(Scratch("many")); at != std::string::npos; at = err.find(Scratch("many"), at))
        err.replace(at, Scratch("many").size(), Scratch("one"));
    // Times removed and order ignored, every line must still match, and each must be whole, not
    // two lines run together.
    EXPECT_EQ(LinesWithoutTime(err), LinesWithoutTime(one.err)) << "whole lines, the same ones";
}

// ---------------------------------------------------------------------------
// extract's JSON: one document, each file's result in input order, totals.

TEST_F(Archive, ExtractGivesOneJsonDocumentWithEveryFileAndTheTotals) {
    Put("arch/a.flv", Mp3Recording(1));
    Put("arch/b.flv", NOT_A_VIDEO);
    Put("arch/c.flv", Mp3Recording(3));
    // c's output already exists, so with -n c is skipped and its output is left alone.
    Put("out/c.mp3", Mp3Audio(3));
    run::Result result =
        Flvaudio({"extract", Scratch("arch"), Scratch("absent.flv"), "-d", Scratch("out"), "-n", "--json"});
    // The status comes from b, the first failure in input order. The same value, 5, shows as b's
    // status and as the totals' status.
    EXPECT_EQ(result.status, NOT_FLV) << result.err;
    // The expected bytes_read adds the sizes of all three files in arch, c included though it is
    // skipped. The seconds total is only checked to be a float.
    EXPECT_EQ(
        JsonValues(result.out,
                   {"[f['result'] for f in d['files']]", "[f['status'] for f in d['files']]",
                    "[f['bytes'] for f in d['files']]", "[f['form'] for f in d['files']]", "d['files'][0]['output']",
                    "d['files'][1]['message']", "d['files'][1]['output']", "d['files'][2]['message']",
                    "d['files'][3]['message']", "{k: v for k, v in d['totals'].items() if k != 'seconds'}",
                    "type(d['totals']['seconds']).__name__"},
                   scratch),
        (std::vector<std::string>{
            R"(["extracted","failed","skipped","failed"])", "[0,5,0,3]",
            "[" + std::to_string(Mp3Audio(1).size()) + ",0,0,0]", R"(["MP3",null,"MP3",null])",
            Quoted(Scratch("out/a.mp3")), R"x("not an FLV file (no \"FLV\" version 1 header)")x", "null",
            Quoted(Scratch("out/c.mp3") + " exists, and -n (--no-overwrite) keeps it"), R"("no such file")",
            "{\"bytes_read\":" +
                std::to_string(fs::file_size(Scratch("arch/a.flv")) + fs::file_size(Scratch("arch/b.flv")) +
                               fs::file_size(Scratch("arch/c.flv"))) +
                ",\"bytes_written\":" + std::to_string(Mp3Audio(1).size()) +
                ",\"extracted\":1,\"failed\":2,\"files\":4,\"skipped\":1,\"status\":5}",
            "\"float\""}))
        << result.out;
    // With --json, the two failures are still reported on standard error, but no summary line is
    // written there.
    EXPECT_EQ(LineCount(result.err), 2u) << "the failures still on standard error, and no summary:\n" << result.err;
}

// ---------------------------------------------------------------------------
// Lists of paths: one a line or NUL-ended, from a file or standard input;
// each listed path keeps its place under -d, made relative.

struct ListCase {
    const char *title;
    // Literal bytes given to flvaudio, after each '@' is replaced by the scratch folder's path and
    // a slash.
    std::string list; // @ starts a path in the scratch folder
    bool nulSeparated;
    bool fromStandardInput;
    // Paths made below out/. An "@" entry stands for the scratch folder's absolute path without
    // its leading slash.
    std::vector<std::string> outputs; // below out/
};

// Failures name the case, not its bytes.
void PrintTo(const ListCase &value, std::ostream *out) { *out << value.title; }

// In lines_from_windows, carriage returns and the empty line are dropped, and the last line has no
// newline. nul_ended needs the length, 26, because the text holds NUL bytes. climbing_out goes up
// twice and down again, and must come out as arch/a.mp3.
const ListCase listCases[] = {
    {"lines", "arch/a.flv\narch/sub/b.flv\n", false, false, {"arch/a.mp3", "arch/sub/b.mp3"}},
    {"lines_from_windows", "arch/a.flv\r\n\r\narch/sub/b.flv", false, false, {"arch/a.mp3", "arch/sub/b.mp3"}},
    {"nul_ended", std::string("arch/a.flv\0arch/sub/b.flv\0", 26), true, false, {"arch/a.mp3", "arch/sub/b.mp3"}},
    {"standard_input", "arch/sub/b.flv\n", false, true, {"arch/sub/b.mp3"}},
    {"a_folder", "./arch/sub\n", false, false, {"arch/sub/b.mp3"}},
    {"climbing_out", "arch/sub/../../arch/a.flv\n", false, false, {"arch/a.mp3"}},
    {"absolute", "@arch/a.flv\n", false, false, {"@arch/a.mp3"}},
};

// Runs the list test once for each list case.
class FilesFrom : public Archive, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FilesFrom, TakesEveryListedPathAndKeepsItsPlace) {
    const ListCase &list = GetParam();
    Put("arch/a.flv", Mp3Recording(1));
    Put("arch/sub/b.flv", Mp3Recording(2));
    std::string text = list.list;
    // Every '@' becomes the scratch folder's path followed by a slash.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, scratch + "/");
    // Both the output folder and the list are given as relative paths, resolved in the folder
    // flvaudio is started in.
    std::vector<std::string> arguments = {"extract", "-d", "out", "-q"};
    if (list.nulSeparated)
        arguments.push_back("-0");
    run::Setup setup = ChildSetup();
    if (list.fromStandardInput) {
        // "-" as the list name reads the list from standard input, which the set-up pipes in.
        arguments.insert(arguments.end(), {"--files-from", "-"});
        setup.pipeInput = true;
        setup.input = text;
    } else {
        Put("list", text);
        arguments.insert(arguments.end(), {"--files-from", "list"});
    }
    // Relative paths are taken from the working folder: the scratch folder.
    std::vector<std::string> command = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", scratch, FLVAUDIO};
    command.insert(command.end(), arguments.begin(), arguments.end());
    run::Result result = run::Run("/bin/sh", command, scratch, setup);
    ASSERT_EQ(result.status, OK) << result.err;
    std::vector<std::string> made, expected;
    for (const auto &file : Tree(Scratch("out")))
        if (file.second != "/")
            made.push_back(file.first);
    for (std::string output : list.outputs) {
        if (output[0] == '@')
            output = fs::path(scratch).relative_path().string() + "/" + output.substr(1);
        expected.push_back(output);
    }
    // `made` comes from a sorted map, so only the expected list needs sorting.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
}

INSTANTIATE_TEST_SUITE_P(Extract, FilesFrom, ::testing::ValuesIn(listCases),
                         [](const ::testing::TestParamInfo<ListCase> &info) { return info.param.title; });

TEST_F(Archive, AListedPathThatIsMissingFailsInItsPlace) {
    Put("arch/a.flv", Mp3Recording(1));
    // The missing file is listed first, ahead of a good one.
    Put("list", Scratch("absent.flv") + "\n" + Scratch("arch/a.flv") + "\n");
    // Nothing is given in place of the list except the -d folder.
    run::Result result = Flvaudio({"extract", "--files-from", Scratch("list"), "-d", Scratch("out")});
    // The run goes on past the missing file, but its NO_FILE status is the one the run exits with.
    EXPECT_EQ(result.status, NO_FILE) << result.err;
    EXPECT_NE(result.err.find("flvaudio: failed: " + Scratch("absent.flv") + ": no such file\n"), std::string::npos)
        << result.err;
    // Scratch paths are absolute, so joining the two keeps the listed path's place whole under
    // out.
    EXPECT_EQ(walk::ReadFile(Scratch("out") + Scratch("arch/a.mp3")), Mp3Audio(1));
}

// ---------------------------------------------------------------------------
// What is shown while a run goes on.

TEST_F(Archive, ProgressShowsOnATerminalOnlyAndNotWhenQuiet) {
    for (int i = 0; i < 3; i++)
        Put("arch/r" + std::to_string(i) + ".flv", Mp3Recording((uint32_t)i));
    run::Setup terminal = ChildSetup();
    // Standard error looks like a terminal to the child, which is the case where progress is
    // shown.
    terminal.terminalError = true;
    run::Result shown = Flvaudio({"extract", Scratch("arch"), "-d", Scratch("a")}, terminal);
    ASSERT_EQ(shown.status, OK) << shown.err;
    // Progress lines start with a carriage return, so each overwrites the one before. The last of
    // them shows all 3 files done.
    EXPECT_NE(shown.err.find("\rflvaudio: 3/3 files 100%, 0:00 left, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" so far, "), std::string::npos) << shown.err;

    run::Result piped = Flvaudio({"extract", Scratch("arch"), "-d", Scratch("b")});
    ASSERT_EQ(piped.status, OK) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << "no progress off a terminal: " << piped.err;
    // With no terminal there are only the three per-file lines and the summary.
    EXPECT_EQ(LineCount(piped.err), 4u) << "a line per file and the summary: " << piped.err;

    run::Result quiet = Flvaudio({"extract", Scratch("arch"), "-d", Scratch("c"), "-q"}, terminal);
    ASSERT_EQ(quiet.status, OK) << quiet.err;
    // -q keeps standard error empty, even on a terminal.
    EXPECT_EQ(quiet.err, "");
}

// ---------------------------------------------------------------------------
// The survey of an archive.

// A file of MP3 tags with `garbage` bytes where a record should start after
// the first `before` tags; *stretch is where the walk must pass over.
std::string DamagedRecording(size_t before, size_t garbage, uint64_t *stretchStart, uint64_t *stretchEnd) {
    // Sixty audio tags of seed 5, plus 20 video tags between them: 80 tags in all. `before` counts
    // video tags too.
    std::vector<fixture::Tag> tags = Mp3Tags(5, 60);
    // `before` must be at least 1, since the first later record below reads tags[before - 1], and
    // no more than the 80 tags.
    std::vector<fixture::Tag> first(tags.begin(), tags.begin() + (ptrdiff_t)before);
    // The bytes of the first `before` tags, built by the fixture builder with its third argument
    // set to false.
    fixture::Bytes bytes = fixture::FileBytes(first, fixture::Header(), false);
    *stretchStart = bytes.size();
    // 4 + garbage bytes of 0xAB go where the next record would begin. For before 20 and garbage
    // 3000, that is 3004 bytes between stretchStart and stretchEnd.
    bytes.insert(bytes.end(), 4 + garbage, 0xAB);
    *stretchEnd = bytes.size();
    for (size_t i = before; i < tags.size(); i++) {
        // In FLV, the back-pointer before each record is 11 header bytes plus the payload size of
        // the record before it; the first one names the tag before the garbage.
        fixture::Bytes record = fixture::RecordBytes(tags[i], 11 + (uint32_t)tags[i - 1].payload.size());
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    uint32_t lastSize = 11 + (uint32_t)tags.back().payload.size();
    // Ends the file with the last record's back-pointer, as four big-endian bytes at shifts 24,
    // 16, 8 and 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back((uint8_t)(lastSize >> shift));
    return AsString(bytes);
}

TEST_F(Archive, TheSummaryCountsFormsDamageAndFailures) {
    uint64_t start = 0, end = 0;
    Put("arch/a.flv", Mp3Recording(1));
    Put("arch/b/damaged.flv", DamagedRecording(20, 3000, &start, &end));
    // Losing 30 bytes at the end cuts the last record short, so the summary counts this file as
    // cut off.
    Put("arch/b/cut.flv", Mp3Recording(2).substr(0, Mp3Recording(2).size() - 30));
    PutFixture("arch/c/aac1.flv", "aac_h264");
    PutFixture("arch/c/aac2.flv", "aac_stereo_only");
    PutFixture("arch/video.flv", "video_only");
    Put("arch/text.flv", NOT_A_VIDEO);
    // A folder and a missing path can both be listed: the folder is walked and the missing path
    // becomes the "unreadable" file. That makes eight files.
    Put("list", Scratch("arch") + "\n" + Scratch("absent.flv") + "\n");

    // The MP3 form counts a, damaged and cut, and the ADTS form counts the two AAC fixtures.
    run::Result json = Flvaudio({"info", "--summary", "--json", "--files-from", Scratch("list"), "-j", "3"});
    EXPECT_EQ(json.status, NOT_FLV) << "the first failure in input order: " << json.err;
    // The last check requires each form's duration to be within 0.01 of the sum of its files'
    // durations.
    std::vector<std::string> values =
        JsonValues(json.out,
                   {"len(d['files'])", "[(f['form'], f['codec'], f['files']) for f in d['summary']['forms']]",
                    "{k: v for k, v in d['summary'].items() if k not in ('forms', 'audio_bytes')}",
                    "d['summary']['audio_bytes'] == sum(f.get('audio_bytes', 0) for f in d['files'])",
                    "[abs(s['duration'] - sum(f['duration'] for f in d['files'] if f.get('stream_form') and "
                    "f['stream_form']['name'] == s['form'])) < 0.01 for s in d['summary']['forms']]"},
                   scratch);
    EXPECT_EQ(values, (std::vector<std::string>{
                          "8", R"([["MP3","mp3",3],["ADTS","aac",2]])",
                          R"({"cut_off":1,"damaged":1,"files":8,"not_flv":1,"unreadable":1,"without_audio":1})", "true",
                          "[true,true]"}))
        << json.out;

    run::Result text = Flvaudio({"info", "--summary", "--files-from", Scratch("list"), "-j", "1"});
    EXPECT_EQ(text.status, NOT_FLV) << text.err;
    ASSERT_NE(text.out.find("summary of 8 files\n"), std::string::npos) << text.out;
    std::string summary = text.out.substr(text.out.find("summary of 8 files\n"));
    // The MP3 total is under ten seconds, and the AAC total has two digits of seconds.
    for (const char *line :
         {R"(\n  MP3 \(mp3\) +3 files, 0:00:0\d\.\d{3}\n)", R"(\n  ADTS \(aac\) +2 files, 0:00:\d\d\.\d{3}\n)",
          R"(\n  with damaged stretches +1 file\n)", R"(\n  cut off +1 file\n)", R"(\n  without audio +1 file\n)",
          R"(\n  not FLV +1 file\n)", R"(\n  unreadable +1 file\n)"})
        EXPECT_TRUE(std::regex_search(summary, std::regex(line))) << line << "\n" << summary;

    // The same survey with four jobs must print exactly the same text.
    run::Result parallel = Flvaudio({"info", "--summary", "--files-from", Scratch("list"), "-j", "4"});
    EXPECT_EQ(parallel.out, text.out) << "standard output does not depend on -j";
}

TEST_F(Archive, JsonLinesEndWithTheSummary) {
    Put("arch/a.flv", Mp3Recording(1));
    Put("arch/b.flv", Mp3Recording(2));
    run::Result result = Flvaudio({"info", "--json-lines", "--summary", Scratch("arch")});
    ASSERT_EQ(result.status, OK) << result.err;
    std::vector<std::string> lines = Lines(result.out);
    // One line for each of the two files, then one line holding the summary.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(JsonValue(lines[2], "(d['summary']['files'], d['summary']['forms'][0]['files'])", scratch), "[2,2]");
}

// ---------------------------------------------------------------------------
// The picture of one file, rendered by rsvg-convert and read back.

// Python that decodes an 8-bit RGB or RGBA PNG and prints, for each row
// asked, the colour of every pixel as hex, space-separated.
const char pngRowsScript[] = R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
at, idat = 8, b''
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    at += 12 + length
assert depth == 8 and colour in (2, 6)
step = 4 if colour == 6 else 3
raw, stride, rows, prior = zlib.decompress(idat), width * step, [], bytearray(width * step)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - step] if i >= step else 0
        b, c = prior[i], prior[i - step] if i >= step else 0
        p = a + b - c
        near = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        line[i] = (line[i] + (0, a, b, (a + b) // 2, near)[kind]) & 255
    rows.append(line)
    prior = line
for y in sys.argv[2:]:
    line = rows[int(y)]
    print(' '.join('%02x%02x%02x' % tuple(line[x * step:x * step + 3]) for x in range(width)))
)";

// The colours as the PNG script prints them: six lower-case hex digits, with no '#'.
const char DAMAGE_COLOUR[] = "d62728";
const char CUT_COLOUR[] = "9467bd";

// Where the strip lies in the picture, as the SVG itself says.
struct Strip {
    // Read from the strip's rect element in the SVG. fileSize must not be zero, since At divides
    // by it.
    int x, y, width, height;
    uint64_t fileSize;
    // Maps a byte offset to a pixel column, rounding down. With x 10, width 800 and fileSize
    // 400000, offset 100000 lies at column 210.
    int At(uint64_t position) const { return x + (int)(position * (uint64_t)width / fileSize); }
};

class Picture : public Archive {
  protected:
    // Draws `file` into a map, renders it, and gives the strip's middle row.
    std::vector<std::string> StripRow(const std::string &file, Strip *strip) {
        // -y lets each call replace the map.svg written by the one before.
        run::Result info = Flvaudio({"info", "--map", Scratch("map.svg"), "-y", file});
        EXPECT_EQ(info.status, OK) << info.err;
        std::string svg = walk::ReadFile(Scratch("map.svg"));
        std::smatch found;
        // The pattern expects the attributes in this order, with data-file-size later in the same
        // tag.
        std::regex geometry(
            R"re(<rect id="strip" x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)"[^>]*data-file-size="(\d+)")re");
        if (!std::regex_search(svg, found, geometry)) {
            ADD_FAILURE() << "no strip in the picture:\n" << svg;
            // On failure the row is empty and *strip is not set, so callers check the row's size
            // before indexing into it.
            return {};
        }
        *strip = {std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4]),
                  std::stoull(found[5])};
        run::Result render = run::Run(RSVG_CONVERT, {Scratch("map.svg"), "-o", Scratch("map.png")}, scratch);
        EXPECT_EQ(render.status, 0) << render.err;
        std::vector<std::string> rows;
        // Asks for every row inside the strip except its top and bottom edges.
        for (int y = strip->y + 1; y < strip->y + strip->height - 1; y++)
            rows.push_back(std::to_string(y));
        std::vector<std::string> arguments = {"-c", pngRowsScript, Scratch("map.png")};
        arguments.insert(arguments.end(), rows.begin(), rows.end());
        run::Result pixels = run::Run(PYTHON, arguments, scratch);
        EXPECT_EQ(pixels.status, 0) << pixels.err;
        std::vector<std::string> lines = Lines(pixels.out), middle;
        // Takes the middle one of the rows asked for. With no output at all, the row is empty.
        std::istringstream row(lines.empty() ? std::string() : lines[lines.size() / 2]);
        for (std::string pixel; row >> pixel;)
            middle.push_back(pixel);
        // Keeps every row for StripHolds, which looks for a colour anywhere in the strip.
        allStripRows = lines;
        return middle;
    }

    bool StripHolds(const char *colour) const {
        // Pixels are space-separated groups of six hex digits, so a six-digit colour can only
        // match a whole pixel.
        for (const std::string &line : allStripRows)
            if (line.find(colour) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> allStripRows;
};

TEST_F(Picture, ADamagedStretchShowsWhereItLies) {
    uint64_t start = 0, end = 0;
    // 6004 bytes of garbage, to make the stretch wide enough to measure in pixels.
    std::string damaged = Put("damaged.flv", DamagedRecording(20, 6000, &start, &end));
    Strip strip = {};
    std::vector<std::string> row = StripRow(damaged, &strip);
    // The row must reach the strip's right edge before any column below is indexed.
    ASSERT_GT(row.size(), (size_t)(strip.x + strip.width));
    EXPECT_GT(strip.At(end) - strip.At(start), 20) << "wide enough to look at";
    // Leaves one pixel at each end of the stretch, where the boundary may fall.
    for (int x = strip.At(start) + 1; x < strip.At(end) - 1; x++)
        EXPECT_EQ(row[(size_t)x], DAMAGE_COLOUR)
            << "x " << x << ", inside the stretch [" << start << ", " << end << ")";
    for (int x = strip.x + 1; x < strip.At(start) - 1; x++)
        ASSERT_NE(row[(size_t)x], DAMAGE_COLOUR) << "x " << x << ", before the stretch";
    // Checking begins two pixels after the stretch's end and stops one pixel before the strip's
    // right edge.
    for (int x = strip.At(end) + 2; x < strip.x + strip.width - 1; x++)
        ASSERT_NE(row[(size_t)x], DAMAGE_COLOUR) << "x " << x << ", after the stretch";
    // Damage in the middle of a file is not shown as a cut end.
    EXPECT_FALSE(StripHolds(CUT_COLOUR));
}

TEST_F(Picture, AFileWithoutDamageShowsNone) {
    Strip strip = {};
    // A recording of 80 tags with no damage and nothing missing.
    std::vector<std::string> row = StripRow(Put("clean.flv", Mp3Recording(4, 80)), &strip);
    ASSERT_FALSE(row.empty());
    EXPECT_FALSE(StripHolds(DAMAGE_COLOUR));
    EXPECT_FALSE(StripHolds(CUT_COLOUR));
}

TEST_F(Picture, ACutOffEndShowsAtTheEnd) {
    std::string recording = Mp3Recording(4, 80);
    Strip strip = {};
    // Dropping 100 bytes cuts the file inside its last record.
    std::vector<std::string> row = StripRow(Put("cut.flv", recording.substr(0, recording.size() - 100)), &strip);
    ASSERT_FALSE(row.empty());
    // The last column inside the strip's edge shows the cut, and the first column does not.
    EXPECT_EQ(row[(size_t)(strip.x + strip.width - 2)], CUT_COLOUR);
    EXPECT_NE(row[(size_t)(strip.x + 1)], CUT_COLOUR);
    EXPECT_FALSE(StripHolds(DAMAGE_COLOUR));
}

// Records narrower than a pixel are merged: a file of 100,000 records with
// timestamps all over the place and damage everywhere still makes a small
// picture.
TEST_F(Picture, AnyFileMakesASmallPicture) {
    std::vector<fixture::Tag> tags;
    std::mt19937 random(3);
    // Video and audio alternate, payloads are 1 to 40 bytes, and timestamps are random below
    // 100,000,000.
    for (uint32_t i = 0; i < 100000; i++)
        tags.push_back({i % 2 ? fixture::VIDEO : fixture::AUDIO, fixture::Mp3Payload(1 + random() % 40, i),
                        (uint32_t)random() % 100000000});
    fixture::Bytes bytes = fixture::FileBytes(tags);
    // Starting at offset 1000, 40 bytes are overwritten every 1 to 5000 bytes. The bound at + 40 <
    // size keeps each overwrite inside the file.
    for (size_t at = 1000; at + 40 < bytes.size(); at += 1 + random() % 5000)
        std::fill(bytes.begin() + (ptrdiff_t)at, bytes.begin() + (ptrdiff_t)at + 40, 0xAB);
    std::string file = Put("busy.flv", AsString(bytes));
    run::Result info = Flvaudio({"info", "--map", Scratch("busy.svg"), file});
    ASSERT_EQ(info.status, OK) << info.err;
    // The map must stay under 300 KiB.
    EXPECT_LT(fs::file_size(Scratch("busy.svg")), 300u * 1024);
    // The renderer must also accept the small map.
    EXPECT_EQ(run::Run(RSVG_CONVERT, {Scratch("busy.svg"), "-o", Scratch("busy.png")}, scratch).status, 0);
}

TEST_F(Picture, AMapFollowsTheRulesOfEveryOutput) {
    std::string file = Put("clip.flv", Mp3Recording(1));
    // A file already at the map's path, which the first run must leave alone.
    Put("map.svg", "keep me");
    run::Result refused = Flvaudio({"info", "--map", Scratch("map.svg"), file});
    EXPECT_EQ(refused.status, USAGE);
    EXPECT_NE(refused.err.find("map.svg: already exists; give -y (--overwrite) to replace it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(walk::ReadFile(Scratch("map.svg")), "keep me");
    // A map that would be written over its own input is refused, even with -y.
    run::Result itself = Flvaudio({"info", "--map", file, "-y", file});
    EXPECT_EQ(itself.status, USAGE);
    EXPECT_EQ(walk::ReadFile(file), Mp3Recording(1)) << "the input is never written";
    // Writes to /dev/full fail with "No space left on device", which must end the run with
    // WRITE_FAILED.
    run::Result full = Flvaudio({"info", "--map", "/dev/full", file});
    EXPECT_EQ(full.status, WRITE_FAILED);
    EXPECT_NE(full.err.find("flvaudio: /dev/full: cannot write: No space left on device\n"), std::string::npos)
        << full.err;
    run::Result replaced = Flvaudio({"info", "--map", Scratch("map.svg"), "-y", file});
    EXPECT_EQ(replaced.status, OK) << replaced.err;
    // With -y, the kept file is replaced by an SVG document.
    EXPECT_EQ(walk::ReadFile(Scratch("map.svg")).compare(0, 5, "<?xml"), 0);
    // None of the four runs may leave a ".part" file behind.
    EXPECT_EQ(FilesNamedLike(".part"), std::vector<std::string>{});
}

} // namespace
