// The settings procedure, the plugin query and attach/detach, called
// directly against the recording host.
#include <gtest/gtest.h>

#include "plugin/stream.h"
#include "plugin/plugin.h"
#include "tests/plugin/heap_count.h"
#include "tests/support/flv_builder.h"
#include "tests/support/recording_host.h"

namespace {

using recording::answers;

// Sentinel a refused or store-only call must leave in place; any other value afterwards means the
// procedure wrote through the pointer.
const uint32_t untouched = 0xDEADBEEF;

// Attach with TIMB's version `version`, its standard error captured. The
// add-on is detached first, as a fresh load would find it.
int AttachWithVersion(uint32_t version, std::string *errorOutput) {
    // Detaching first gives attach a clean start even if the previous test left the add-on
    // attached; the recording is reset after the detach, so Calls() afterwards holds only what
    // attach did.
    DetachAddOn(0);
    recording::Reset();
    answers.version = version;
    testing::internal::CaptureStderr();
    int result = AttachAddOn();
    *errorOutput = testing::internal::GetCapturedStderr();
    return result;
}

class Entry : public ::testing::Test {
protected:
    // Every test starts attached with an accepted version, and the reset drops the attach's own
    // calls so tests can demand an empty recording.
    void SetUp() override {
        std::string ignored;
        ASSERT_EQ(AttachWithVersion(0x02040000, &ignored), 1);
        recording::Reset();
    }
    // Re-attaches whatever the test did, since several tests end detached or after a refused
    // attach.
    void TearDown() override {
        std::string ignored;
        AttachWithVersion(0x02040000, &ignored);
    }
};

// Flags 0 means load; if the procedure writes nothing, the failure shows 0xDEADBEEF.
uint32_t Load(uint32_t option) {
    uint32_t value = untouched;
    EXPECT_EQ(plugin::SettingsProc(option, 0, &value), 1) << std::hex << option;
    return value;
}

// Flag bit 0x1 selects a store; the value is passed by address, as for a load.
void Store(uint32_t option, uint32_t value) { EXPECT_EQ(plugin::SettingsProc(option, 0x1, &value), 1); }

// Settings persist between tests, so the starting values are saved here and stored back at the
// end.
TEST_F(Entry, SettingsStoreAndLoadWholeValuesWithoutAnyRangeTest) {
    uint32_t first = Load(0x11000), second = Load(0x11001);
    uint32_t other = second;
    for (uint32_t value : {0u, 1u, 48000u, 0x80000000u, 0xFFFFFFFFu}) {
        Store(0x11000, value);
        EXPECT_EQ(Load(0x11000), value);
        EXPECT_EQ(Load(0x11001), other) << "the settings are independent";
        // The XOR gives the second option a value other than the first, e.g. 0 becomes 0x5A5A and
        // 1 becomes 0x5A5B, so crosstalk between the two would show.
        other = value ^ 0x5A5A;
        Store(0x11001, other);
        EXPECT_EQ(Load(0x11001), other);
        EXPECT_EQ(Load(0x11000), value);
    }
    // Flag bits other than 0x1 and 0x2 do not matter.
    uint32_t value = 777;
    // 0xFFFFFFF1 has bit 0x1 set and bit 0x2 clear, so it still stores 777.
    EXPECT_EQ(plugin::SettingsProc(0x11000, 0x1 | 0xFFFFFFF0, &value), 1);
    value = untouched;
    // 0xFFFFFFFC has both 0x1 and 0x2 clear, so it loads.
    EXPECT_EQ(plugin::SettingsProc(0x11000, 0xFFFFFFFC, &value), 1);
    EXPECT_EQ(value, 777u);
    Store(0x11000, first);
    Store(0x11001, second);
}

TEST_F(Entry, SettingsRefuseOtherOptionsAndFlagTwoWithoutTouchingTheValue) {
    struct Case {
        uint32_t option, flags;
    };
    // Bit 0x2 refuses even with 0x1 set (0x3, 0xFFFFFFFF); options must match exactly, so
    // neighbours and 0x11000 with a high bit added are refused too.
    const Case refusals[] = {
        {0x11000, 0x2}, {0x11001, 0x2}, {0x11001, 0x3}, {0x11000, 0xFFFFFFFF},
        {0x11002, 0},   {0x11002, 0x1}, {0x10FFF, 0},   {0, 0},
        {0x21000, 0},   {0x11000 | 0x10000000, 0x1}, {0xFFFFFFFF, 0x1},
    };
    uint32_t first = Load(0x11000), second = Load(0x11001);
    for (const Case &c : refusals) {
        uint32_t value = untouched;
        EXPECT_EQ(plugin::SettingsProc(c.option, c.flags, &value), 0)
            << std::hex << "option 0x" << c.option << ", flags 0x" << c.flags;
        EXPECT_EQ(value, untouched) << std::hex << "option 0x" << c.option << ", flags 0x" << c.flags;
    }
    EXPECT_EQ(Load(0x11000), first);
    EXPECT_EQ(Load(0x11001), second);
    EXPECT_TRUE(recording::Calls().empty()) << "settings never call TIMB";
}

// No value to read or write: refused for both options, loads and stores
// alike, and nothing changes; the same through the procedure TIMB was given.
TEST_F(Entry, SettingsRefuseANullValuePointer) {
    uint32_t first = Load(0x11000), second = Load(0x11001);
    // Exactly one procedure was registered at attach; both it and the direct function must refuse
    // null.
    std::vector<SettingsProc> offered = recording::SettingsProcs();
    ASSERT_EQ(offered.size(), 1u);
    for (SettingsProc proc : {offered[0], (SettingsProc)plugin::SettingsProc}) {
        for (uint32_t option : {0x11000u, 0x11001u}) {
            // 0xFFFFFFFC loads and 0xFFFFFFFD stores with extra bits set, so both paths meet the
            // null check.
            for (uint32_t flags : {0x0u, 0x1u, 0xFFFFFFFCu, 0xFFFFFFFDu}) {
                EXPECT_EQ(proc(option, flags, nullptr), 0) << std::hex << "option 0x" << option << ", flags 0x"
                                                           << flags;
            }
        }
    }
    EXPECT_EQ(Load(0x11000), first);
    EXPECT_EQ(Load(0x11001), second);
}

TEST_F(Entry, PluginQueryAnswersTheFormatRecordAndTheCreateProcedure) {
    // Query 0 answers a static record, query 1 the stream-creating procedure, and every other
    // query null.
    const PluginInfo *info = (const PluginInfo *)TIMBplugin(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x02040000u);
    ASSERT_EQ(info->formatCount, 1u);
    EXPECT_EQ(info->formats[0].type, 0x13000u);
    EXPECT_STREQ(info->formats[0].name, "FLV AudioStream");
    EXPECT_STREQ(info->formats[0].filter, "*.flv");
    EXPECT_EQ(TIMBplugin(0), info) << "the same record every time";
    EXPECT_EQ(TIMBplugin(1), reinterpret_cast<const void *>(&CreateFlvStream));
    for (uint32_t query : {2u, 3u, 0x100u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(TIMBplugin(query), nullptr) << query;
    EXPECT_TRUE(recording::Calls().empty());
}

TEST_F(Entry, AttachAcceptsVersionTwoFourWhateverItsLowHalf) {
    // Only the high half must be 0x0204; the low half ranges here from 0 to 0xFFFF.
    for (uint32_t version : {0x02040000u, 0x02040001u, 0x0204FFFFu, 0x02048000u}) {
        std::string errors;
        EXPECT_EQ(AttachWithVersion(version, &errors), 1) << std::hex << version;
        EXPECT_EQ(errors, "") << std::hex << version;
        // Attach asks for the version once, then registers SettingsProc with second argument 0;
        // detach uses 1 for the same procedure.
        std::vector<recording::Call> expected = {
            {"TIMB_GetVersion", {}},
            {"ManageSettingsProc", {(uint64_t)(uintptr_t)(const void *)plugin::SettingsProc, 0}}};
        EXPECT_EQ(recording::Calls(), expected) << std::hex << version;
        EXPECT_NE(TIMBplugin(0), nullptr);
    }
}

TEST_F(Entry, AttachRefusesOtherVersionsWithTheMessageAndOffersNothing) {
    // A lower and a higher second part, other first parts, the halves swapped, all ones and zero.
    for (uint32_t version : {0x02030000u, 0x0205FFFFu, 0x03040000u, 0x00000204u, 0x01040000u, 0xFFFFFFFFu, 0u}) {
        std::string errors;
        EXPECT_EQ(AttachWithVersion(version, &errors), 0) << std::hex << version;
        EXPECT_NE(errors.find("Incorrect TIMB.DLL version (2.4 is required)"), std::string::npos) << errors;
        EXPECT_NE(errors.find("TIMB_FLV"), std::string::npos) << errors;
        EXPECT_EQ(recording::CallNames(), std::vector<std::string>{"TIMB_GetVersion"}) << std::hex << version;
        // The add-on now refuses all work without calling TIMB.
        for (uint32_t query : {0u, 1u, 2u})
            EXPECT_EQ(TIMBplugin(query), nullptr);
        // Reset so the checks below see only calls from the exports and the detach, and none are
        // expected.
        recording::Reset();
        EXPECT_EQ(TIMB_FLV_StreamCreateFile(0, "clip.flv", 0, 0, 0), 0u);
        EXPECT_EQ(TIMB_FLV_StreamCreateURL("http://example.invalid/", 0, 0, nullptr, nullptr), 0u);
        FileProcTable procs = {};
        EXPECT_EQ(TIMB_FLV_StreamCreateFileUser(0, 0, &procs, nullptr), 0u);
        // The refused attach registered nothing, so this detach must withdraw nothing.
        DetachAddOn(0);
        EXPECT_TRUE(recording::Calls().empty()) << "detach removes only what attach added";
    }
}

TEST_F(Entry, DetachWithdrawsTheSettingsProcedureOnce) {
    recording::Reset();
    DetachAddOn(0);
    std::vector<recording::Call> expected = {
        {"ManageSettingsProc", {(uint64_t)(uintptr_t)(const void *)plugin::SettingsProc, 1}}};
    EXPECT_EQ(recording::Calls(), expected);
    DetachAddOn(0);
    EXPECT_EQ(recording::Calls(), expected) << "a second detach has nothing left to withdraw";
    // After detach the plugin query answers null, as after a refused attach.
    EXPECT_EQ(TIMBplugin(0), nullptr);
}

// Streams created and closed, as TIMB freeing them leaves them: closed
// records the add-on keeps answerable until detach.
void LeaveClosedRecords(const fixture::TempFile &file, int count) {
    // Each round resets the recording and names the source so the host's answers lead
    // CreateFlvStream to the temp file; closing the stream leaves a closed record that, by the
    // counts below, holds one block and no file.
    for (int n = 0; n < count; n++) {
        recording::Reset();
        answers.sourceName = file.Utf16Path();
        HostStream stream = CreateFlvStream(0x51, 0);
        ASSERT_NE(stream, 0u);
        recording::Close(stream);
    }
}

// Detach when the process is ending withdraws the settings procedure but
// frees no closed record and takes no lock: another thread may have died
// holding it. An unload frees them all, those left by an earlier process-end
// detach included.
TEST_F(Entry, DetachFreesClosedRecordsOnUnloadOnlyAndTakesNoLockWhenTheProcessEnds) {
    fixture::TempFile file(fixture::FileBytes({{fixture::AUDIO, fixture::Pattern(500, 1)}}));
    // Frees records earlier tests left, so the snapshot taken next is the baseline the final check
    // returns to.
    FreeClosedStreams();
    counting::Live empty = counting::Now();
    const uint64_t withdraw = (uint64_t)(uintptr_t)(const void *)plugin::SettingsProc;

    LeaveClosedRecords(file, 3);
    // Three closed records, one block each: empty.blocks + 3.
    EXPECT_EQ(counting::Now().blocks, empty.blocks + 3);
    EXPECT_EQ(counting::Now().files, empty.files);
    recording::Reset();
    long locks = counting::LocksTaken();
    // Argument 1 is the process-end detach: the settings withdrawal is the only recorded call,
    // with no lock taken and no block freed.
    DetachAddOn(1);
    EXPECT_EQ(recording::Calls(), (std::vector<recording::Call>{{"ManageSettingsProc", {withdraw, 1}}}));
    EXPECT_EQ(counting::LocksTaken(), locks) << "the process-end detach took the lock";
    EXPECT_EQ(counting::Now().blocks, empty.blocks + 3) << "the process-end detach freed closed records";

    std::string ignored;
    // The add-on is detached now, so attach again before making more records.
    ASSERT_EQ(AttachWithVersion(0x02040000, &ignored), 1);
    LeaveClosedRecords(file, 2);
    recording::Reset();
    // The unload frees the two new records and the three the process-end detach kept: five blocks,
    // back to the baseline.
    DetachAddOn(0);
    EXPECT_EQ(recording::Calls(), (std::vector<recording::Call>{{"ManageSettingsProc", {withdraw, 1}}}));
    EXPECT_TRUE(counting::Now() == empty) << "the unload left closed records behind";
}

} // namespace
