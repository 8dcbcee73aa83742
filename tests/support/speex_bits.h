// Speex packets made by hand, bit by bit, for the tests, the fuzz seed
// corpus and the benchmark files: narrowband parts of each mode, wideband
// layers of each submode, in-band codes, and packets of frames joined as
// the Speex encoder joins them (no alignment between frames, the last byte
// padded with a 0 and then 1s). Written apart from the add-on.
#ifndef TIMB_FLV_TESTS_SUPPORT_SPEEX_BITS_H
#define TIMB_FLV_TESTS_SUPPORT_SPEEX_BITS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace speex {

using Bytes = std::vector<uint8_t>;

// Bits, most significant first.
struct Bits {
    std::vector<bool> bits;

    Bits &Put(uint64_t value, int count);
    // `count` bits of a pattern that varies with `seed`.
    Bits &Fill(size_t count, uint32_t seed);
    Bits &Append(const Bits &more);
    // Only the first `count` bits.
    Bits &Cut(size_t count);
    // Packed into bytes, the last one padded with a 0 and then 1s.
    Bytes Padded() const;
};

// The bits of each narrowband part by mode (0-8) and wideband layer by
// submode (0-4), their leading bits included.
extern const int narrowbandBits[9];
extern const int widebandBits[5];
// The bits after a mode-14 code's id, by id.
extern const int speexInbandBits[16];

Bits Narrowband(int mode, uint32_t seed);
Bits Wideband(int submode, uint32_t seed);
// A wideband frame: a narrowband part and a wideband layer.
Bits Frame(int mode, int submode, uint32_t seed);
// A mode-14 code of this id with its data; a mode-13 code of `length` bytes.
Bits SpeexInband(int id, uint32_t seed);
Bits UserInband(int length, uint32_t seed);
// The 5 bits of a narrowband mode alone: 15 is the terminator.
Bits Mode(int mode);

// The frames joined and padded: one packet, as a record carries it.
Bytes Packet(const std::vector<Bits> &frames);

} // namespace speex

#endif
