// Flash ADPCM (SoundFormat 1) decoded to 16-bit PCM, written plainly from
// its rules and nothing else: the data read bit by bit, most significant
// first; a 2-bit code size; blocks of a head per channel (16-bit sample,
// 6-bit step index) and up to 4095 samples of one code per channel; the IMA
// ADPCM step table and the index tables of each code size.
#ifndef TIMB_FLV_TESTS_REFERENCE_ADPCM_H
#define TIMB_FLV_TESTS_REFERENCE_ADPCM_H

#include <stdint.h>

#include <vector>

namespace reference {

// The samples `size` bytes of a record's data (its payload less byte 0)
// decode to, as 16-bit little-endian PCM with `channels` (1 or 2)
// interleaved; nothing for no data.
std::vector<uint8_t> AdpcmSamples(const uint8_t *data, uint64_t size, uint32_t channels);

} // namespace reference

#endif
