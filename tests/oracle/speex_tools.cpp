/*
 * Runs the two Speex decoders as child processes and compares their samples. Each decoder writes
 * to a fixed file name in the scratch folder, which is read back and then removed. Calls sharing
 * one scratch folder must therefore run one after another. DecodesLikeTheFlv first decodes the FLV
 * with libspeex as the yardstick, then decodes the stream with libspeex and with speexdec. It
 * returns at the first decoder that fails or disagrees.
 */
#include "tests/oracle/speex_tools.h"

#include <filesystem>

namespace oracle {

// The `-c:a libspeex` placed before `-i` picks the input decoder, so ffmpeg's own Speex decoder is
// never used. The second `-c:a`, after the input, picks the output encoder.
int DecodeWithLibspeex(const std::string &path, const std::string &scratch, Bytes *pcm, std::string *error) {
    std::string out = scratch + "/libspeex.s16le";
    run::Result result = run::Run(FFMPEG,
                                  {"-nostdin", "-v", "error", "-y", "-c:a", "libspeex", "-i", path, "-map", "0:a:0",
                                   "-c:a", "pcm_s16le", "-f", "s16le", out},
                                  scratch);
    *pcm = mux::ReadFile(out);
    std::filesystem::remove(out);
    *error = result.err;
    // Empty output counts as failure even with status 0, so a run that decodes nothing cannot pass
    // as matching nothing.
    return result.status == 0 && !pcm->empty();
}

int DecodeWithSpeexdec(const std::string &path, const std::string &scratch, Bytes *pcm, std::string *error) {
    // A .raw output is headerless native-order samples: little-endian here.
    std::string out = scratch + "/speexdec.raw";
    run::Result result = run::Run(SPEEXDEC, {path, out}, scratch);
    *pcm = mux::ReadFile(out);
    std::filesystem::remove(out);
    *error = result.err;
    return result.status == 0 && !pcm->empty();
}

::testing::AssertionResult DecodesLikeTheFlv(const std::string &stream, const std::string &flv,
                                             const std::string &scratch) {
    Bytes fromFlv, fromLibspeex, fromSpeexdec;
    std::string error;
    if (!DecodeWithLibspeex(flv, scratch, &fromFlv, &error))
        return ::testing::AssertionFailure() << "libspeex does not decode " << flv << ": " << error;
    if (!DecodeWithLibspeex(stream, scratch, &fromLibspeex, &error))
        return ::testing::AssertionFailure() << "libspeex does not decode the stream: " << error;
    if (!DecodeWithSpeexdec(stream, scratch, &fromSpeexdec, &error))
        return ::testing::AssertionFailure() << "speexdec does not decode the stream: " << error;
    ::testing::AssertionResult libspeex = SameBytes("libspeex's samples", fromLibspeex, fromFlv);
    if (!libspeex)
        return libspeex;
    return SameBytes("speexdec's samples", fromSpeexdec, fromFlv);
}

} // namespace oracle
