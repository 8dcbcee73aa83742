// The Flash ADPCM fixtures and what each holds: names shared by
// make_adpcm_fixtures.sh, make_adpcm_flv, the fixture checks and the oracle.
#ifndef TIMB_FLV_TESTS_ORACLE_ADPCM_CASES_H
#define TIMB_FLV_TESTS_ORACLE_ADPCM_CASES_H

#include <stddef.h>
#include <stdint.h>

namespace oracle {

enum AdpcmOrigin {
    FFMPEG_ENCODER, // ffmpeg's adpcm_swf: 4-bit codes, one 4096-sample block a tag
    OUR_ENCODER,    // make_adpcm_flv, through the tests' own encoder
};

struct AdpcmCase {
    const char *name; // NAME.flv in the ADPCM fixtures folder
    AdpcmOrigin origin;
    uint32_t rate;
    uint32_t channels;
    // Our encoder: the code size (0: 2, 3, 4 and 5 in turn, record by
    // record) and the samples a record holds, the sizes taken in turn.
    uint32_t codeBits;
    size_t recordFrames[8];
    size_t recordSizes;
};

inline const AdpcmCase adpcmCases[] = {
    {"adpcm_ffmpeg_11025_mono", FFMPEG_ENCODER, 11025, 1, 4, {}, 0},
    {"adpcm_ffmpeg_22050_stereo", FFMPEG_ENCODER, 22050, 2, 4, {}, 0},
    {"adpcm_ffmpeg_44100_mono_h263", FFMPEG_ENCODER, 44100, 1, 4, {}, 0},
    {"adpcm_ffmpeg_44100_stereo", FFMPEG_ENCODER, 44100, 2, 4, {}, 0},
    // Two full blocks and a short one a record.
    {"adpcm2_5512_mono", OUR_ENCODER, 5512, 1, 2, {9000}, 1},
    {"adpcm2_44100_stereo", OUR_ENCODER, 44100, 2, 2, {4096}, 1},
    {"adpcm3_11025_stereo", OUR_ENCODER, 11025, 2, 3, {3 * 4096 + 100}, 1},
    // A record of the head alone, a block exactly, a block and a head, ...
    {"adpcm4_22050_mono_odd_records", OUR_ENCODER, 22050, 1, 4, {1, 2, 4095, 4096, 4097, 8193, 5000, 300}, 8},
    {"adpcm5_44100_stereo", OUR_ENCODER, 44100, 2, 5, {6000}, 1},
    {"adpcm5_11025_mono", OUR_ENCODER, 11025, 1, 5, {4096}, 1},
    {"adpcm_code_sizes_in_turn_22050_stereo", OUR_ENCODER, 22050, 2, 0, {3000, 7000}, 2},
};

} // namespace oracle

#endif
