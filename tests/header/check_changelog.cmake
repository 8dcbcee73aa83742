# The newest entry of CHANGELOG.md is the project's version. An
# "[Unreleased]" entry above it gathers what the next release will bring.
#   cmake -DCHANGELOG=CHANGELOG.md -DVERSION=1.2.3 -P check_changelog.cmake
file(STRINGS ${CHANGELOG} headings REGEX "^## \\[")
list(FILTER headings EXCLUDE REGEX "^## \\[Unreleased\\]")
list(GET headings 0 newest)
string(REGEX REPLACE "^## \\[([^]]*)\\].*" "\\1" newest "${newest}")
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${newest}; the project's version is ${VERSION}")
endif()
message(STATUS "CHANGELOG.md's newest entry is ${newest}")
