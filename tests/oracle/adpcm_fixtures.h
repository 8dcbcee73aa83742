// The Flash ADPCM fixtures folder (make_adpcm_fixtures.sh), shared by the
// fixture checks and the oracle.
#ifndef TIMB_FLV_TESTS_ORACLE_ADPCM_FIXTURES_H
#define TIMB_FLV_TESTS_ORACLE_ADPCM_FIXTURES_H

#include <gtest/gtest.h>

#include <string>

#include "tests/oracle/adpcm_cases.h"

namespace oracle {

// NAME in the ADPCM fixtures folder.
std::string AdpcmFixture(const std::string &name);

// The case's FLV file.
std::string AdpcmFlv(const AdpcmCase &c);

// Makes the fixtures when a test program runs outside ctest, whose setup
// test makes them first.
class AdpcmFixtureEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
};

// Failures name a case by its file, not by its fields.
inline void PrintTo(const AdpcmCase &c, std::ostream *out) { *out << c.name; }

} // namespace oracle

#endif
