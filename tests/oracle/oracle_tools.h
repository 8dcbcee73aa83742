// What the oracle and the fixture checks run: flvaudio, ffmpeg and ffprobe
// as child processes, and the fixtures folder they work on.
#ifndef TIMB_FLV_TESTS_ORACLE_TOOLS_H
#define TIMB_FLV_TESTS_ORACLE_TOOLS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/oracle/oracle_cases.h"
#include "tests/support/flv_muxer.h"
#include "tests/support/run_tool.h"

namespace oracle {

using mux::Bytes;

std::string Fixture(const std::string &name);

// What ffprobe says of the first audio stream of a file whose format it
// finds itself; empty fields when it finds none.
struct Probe {
    std::string codec;
    std::string format;
    long rate = 0;
    long channels = 0;
};
Probe ProbeAudio(const std::string &path, const std::string &scratch);

// The first audio stream of `path` decoded by ffmpeg, its format not named,
// to interleaved signed 16-bit little-endian samples; 0 when ffmpeg fails.
int DecodePcm(const std::string &path, const std::string &scratch, Bytes *pcm, std::string *error);

// Decodes `path` and `reference` and holds the samples of the first to
// those of the second as `decoding` says.
::testing::AssertionResult DecodesLike(const std::string &path, const std::string &reference, Decoding decoding,
                                       const std::string &scratch);

// The add-on's stream as `flvaudio extract FILE -o OUT` writes it, into an
// output named without an extension so nothing but its bytes tells its form.
int ExtractStream(const std::string &flv, const std::string &scratch, std::string *out, std::string *error);

// Where two byte strings part, for a failure message.
::testing::AssertionResult SameBytes(const std::string &what, const Bytes &got, const Bytes &expected);

// Failures name a case by its file, not by its bytes.
inline void PrintTo(const EnhancedCase &c, std::ostream *out) { *out << c.variant; }
inline void PrintTo(const LegacyCase &c, std::ostream *out) { *out << c.name; }
inline void PrintTo(const SharedSample &c, std::ostream *out) { *out << c.name; }

// Makes the fixtures when this program runs outside ctest, whose setup test
// makes them first.
class FixtureEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
};

// Each test gets an empty folder of its own for what it writes.
class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override;
    std::string Scratch(const std::string &name) const { return scratch + "/" + name; }
    std::string scratch;
};

} // namespace oracle

#endif
