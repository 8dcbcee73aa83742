// What the Speex oracle and fixture checks run besides the common tools:
// libspeex through ffmpeg (never ffmpeg's own Speex decoder, whose samples
// differ from libspeex's) and speexdec.
#ifndef TIMB_FLV_TESTS_ORACLE_SPEEX_TOOLS_H
#define TIMB_FLV_TESTS_ORACLE_SPEEX_TOOLS_H

#include <gtest/gtest.h>

#include <string>

#include "tests/oracle/oracle_tools.h"

namespace oracle {

// The Speex of `path` (FLV or Ogg) decoded by libspeex through ffmpeg, as
// signed 16-bit little-endian samples; 0 when ffmpeg fails.
int DecodeWithLibspeex(const std::string &path, const std::string &scratch, Bytes *pcm, std::string *error);

// An Ogg Speex file decoded by speexdec; 0 when it fails.
int DecodeWithSpeexdec(const std::string &path, const std::string &scratch, Bytes *pcm, std::string *error);

// `stream`, decoded by libspeex through ffmpeg and by speexdec, gives
// exactly the samples libspeex through ffmpeg decodes from `flv`.
::testing::AssertionResult DecodesLikeTheFlv(const std::string &stream, const std::string &flv,
                                             const std::string &scratch);

} // namespace oracle

#endif
