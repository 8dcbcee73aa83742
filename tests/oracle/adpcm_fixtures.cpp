/*
 * Gives the paths of the ADPCM fixtures, and before any test runs it makes them with the fixture
 * script unless a READY file in their folder shows they were already made.
 */
#include "tests/oracle/adpcm_fixtures.h"

#include <stdlib.h>

#include <filesystem>

namespace oracle {

std::string AdpcmFixture(const std::string &name) { return std::string(ADPCM_FIXTURE_DIR) + "/" + name; }

std::string AdpcmFlv(const AdpcmCase &c) { return AdpcmFixture(std::string(c.name) + ".flv"); }

void AdpcmFixtureEnvironment::SetUp() {
    if (std::filesystem::exists(AdpcmFixture("READY")))
        return;
    std::string command = std::string(ADPCM_FIXTURE_SCRIPT) + " " + ADPCM_FIXTURE_DIR + " " + MAKE_ADPCM_FLV;
    ASSERT_EQ(system(command.c_str()), 0) << "could not make the ADPCM fixtures: " << command;
}

} // namespace oracle
