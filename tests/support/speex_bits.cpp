/*
 * Builds Speex bit strings most significant bit first, in a Bits value whose methods return it so
 * calls chain, then packs them into bytes. Each frame helper writes its leading bits with Put and
 * fills the rest with a seeded pattern; Packet joins frames unaligned and pads only once, at the
 * end.
 */
#include "tests/support/speex_bits.h"

namespace speex {

const int narrowbandBits[9] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
const int widebandBits[5] = {4, 36, 112, 192, 352};
const int speexInbandBits[16] = {1, 1, 4, 4, 4, 4, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64};

Bits &Bits::Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; i--)
        bits.push_back((value >> i) & 1);
    return *this;
}

Bits &Bits::Fill(size_t count, uint32_t seed) {
    for (size_t i = 0; i < count; i++) {
        // Linear congruential step; bit 16 of each new state becomes the next bit.
        seed = seed * 1103515245u + 12345u;
        bits.push_back((seed >> 16) & 1);
    }
    return *this;
}

Bits &Bits::Append(const Bits &more) {
    bits.insert(bits.end(), more.bits.begin(), more.bits.end());
    return *this;
}

Bits &Bits::Cut(size_t count) {
    bits.resize(count);
    return *this;
}

Bytes Bits::Padded() const {
    std::vector<bool> all = bits;
    // One 0, then 1s up to a byte boundary: 13 bits gain 0,1,1,1 to make 16. A length already
    // divisible by 8 gains nothing.
    if (all.size() % 8 != 0)
        all.push_back(false);
    while (all.size() % 8 != 0)
        all.push_back(true);
    Bytes out(all.size() / 8, 0);
    for (size_t i = 0; i < all.size(); i++)
        out[i / 8] |= (uint8_t)(all[i] << (7 - i % 8));
    return out;
}

Bits Narrowband(int mode, uint32_t seed) {
    // The table counts include the 5 leading bits, so only the rest is filled; mode must be 0-8.
    return Bits().Put(0, 1).Put((uint64_t)mode, 4).Fill((size_t)narrowbandBits[mode] - 5, seed);
}

Bits Wideband(int submode, uint32_t seed) {
    return Bits().Put(1, 1).Put((uint64_t)submode, 3).Fill((size_t)widebandBits[submode] - 4, seed);
}

// The wideband layer gets seed + 1, so its fill differs from the narrowband part's.
Bits Frame(int mode, int submode, uint32_t seed) { return Narrowband(mode, seed).Append(Wideband(submode, seed + 1)); }

Bits SpeexInband(int id, uint32_t seed) {
    return Bits().Put(14, 5).Put((uint64_t)id, 4).Fill((size_t)speexInbandBits[id], seed);
}

Bits UserInband(int length, uint32_t seed) {
    // With length 2, 5 + 16 = 21 bits follow the 4-bit length.
    return Bits().Put(13, 5).Put((uint64_t)length, 4).Fill(5 + 8 * (size_t)length, seed);
}

Bits Mode(int mode) { return Bits().Put((uint64_t)mode, 5); }

Bytes Packet(const std::vector<Bits> &frames) {
    Bits all;
    for (const Bits &frame : frames)
        all.Append(frame);
    return all.Padded();
}

} // namespace speex
