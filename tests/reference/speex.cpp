/*
 * Splits a Speex record's packet into frames by walking its bits, copies each frame into whole
 * bytes padded the way the Speex encoder ends a packet, and lays the frames of one record on one
 * Ogg page. SpeexFrames gives bit ranges, SpeexFrameBytes turns each range into bytes,
 * OggPageOfPackets builds the page, and SpeexContribution joins them. SpeexContribution writes the
 * header and comment pages once, then one page per record. It keeps a running granule and page
 * count in the shared CodecState, so records must reach it in file order.
 */
#include "tests/reference/speex.h"

#include <string.h>

namespace reference {

namespace {

// The bits of a narrowband part by mode, and of a wideband layer by
// submode, each counting its own leading bits.
const uint64_t narrowbandPartBits[9] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
// Indexed by the 4-bit mode (0 to 8) or the 3-bit submode (0 to 4); mode 0's 5 bits and submode
// 0's 4 bits are the leading flag and id alone.
const uint64_t widebandLayerBits[5] = {4, 36, 112, 192, 352};

// Bits after a mode-14 code's 4-bit id.
uint64_t SpeexInbandDataBits(uint32_t id) {
    // Ids 0-1 take 1 bit, 2-7 take 4, 8-9 take 8, 10-11 take 16, 12-13 take 32, 14-15 take 64; for
    // example a code with id 2 spans 9 + 4 = 13 bits.
    if (id <= 1)
        return 1;
    if (id <= 7)
        return 4;
    if (id <= 9)
        return 8;
    if (id <= 11)
        return 16;
    if (id <= 13)
        return 32;
    return 64;
}

// Reads the packet as bits, most significant bit first; `count` is in bits, not bytes.
struct PacketBits {
    const uint8_t *bytes;
    uint64_t count;

    // Bit 0 is the high bit of byte 0; there is no bounds check, so callers ask Has first.
    bool Bit(uint64_t at) const { return (bytes[at / 8] >> (7 - at % 8)) & 1; }

    // `width` bits from `at`, all inside the packet.
    uint32_t Field(uint64_t at, int width) const {
        uint32_t value = 0;
        for (int i = 0; i < width; i++)
            value = value << 1 | Bit(at + (uint64_t)i);
        return value;
    }

    // Has(at, 0) asks only whether `at` lies at or before the end, which is how the walk tests
    // that a part it stepped over fits.
    bool Has(uint64_t at, uint64_t width) const { return at + width <= count; }
};

// Least significant byte first, so 80 goes out as 50 00 00 00.
void PutLe32(Bytes &out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

void AppendMade(Contribution &c, const Bytes &bytes, const char *what) {
    // The offset is taken before the insert, so it is where these bytes start in the contribution.
    c.made.push_back({c.bytes.size(), bytes.size(), what});
    c.bytes.insert(c.bytes.end(), bytes.begin(), bytes.end());
}

} // namespace

std::vector<SpeexFrame> SpeexFrames(const uint8_t *packet, size_t size) {
    PacketBits bits{packet, (uint64_t)size * 8};
    std::vector<SpeexFrame> frames;
    uint64_t at = 0;
    for (;;) {
        uint64_t start = at;
        // In-band codes and stray wideband layers, up to a narrowband part.
        for (;;) {
            // Five bits are the most a mode or submode id needs, so fewer left means no further
            // part can be read.
            if (!bits.Has(at, 5))
                return frames;
            // A leading 1 marks a wideband layer; submodes 5 to 7 have no size in the table, so
            // the walk stops there.
            if (bits.Bit(at)) {
                uint32_t submode = bits.Field(at + 1, 3);
                if (submode > 4)
                    return frames;
                at += widebandLayerBits[submode];
                continue;
            }
            uint32_t mode = bits.Field(at + 1, 4);
            if (mode <= 8) {
                at += narrowbandPartBits[mode];
                break;
            }
            if (mode != 13 && mode != 14)
                return frames; // 15: the end; 9 to 12: unreadable
            if (!bits.Has(at, 9))
                return frames;
            uint32_t field = bits.Field(at + 5, 4);
            // Mode 14 adds its id's data bits. Mode 13 adds 5 bits and then 8 bits per unit of its
            // 4-bit field, so a field of 2 spans 9 + 5 + 16 = 30 bits.
            at += 9 + (mode == 14 ? SpeexInbandDataBits(field) : 5 + 8 * (uint64_t)field);
        }
        if (!bits.Has(at, 0))
            return frames;
        // A wideband layer after the narrowband part belongs to this frame only when at least one
        // bit is left and that bit is 1. Its flag and submode need 4 bits, not the 5 the loop
        // above asks for.
        if (bits.Has(at, 1) && bits.Bit(at)) {
            if (!bits.Has(at, 4))
                return frames;
            uint32_t submode = bits.Field(at + 1, 3);
            if (submode > 4)
                return frames;
            at += widebandLayerBits[submode];
            if (!bits.Has(at, 0))
                return frames;
        }
        // A frame is kept only once all of it fits; one that runs past the end ends the walk and
        // is dropped.
        frames.push_back({start, at});
    }
}

Bytes SpeexFrameBytes(const uint8_t *packet, SpeexFrame frame) {
    // Bits are read only inside the frame, so its end is enough of a bound.
    PacketBits bits{packet, frame.end};
    std::vector<bool> out;
    for (uint64_t at = frame.start; at < frame.end; at++)
        out.push_back(bits.Bit(at));
    // A frame of whole bytes gets no padding. Otherwise a 0 comes first and 1s fill the rest: a
    // 9-bit frame takes a 0 and six 1s to make 16 bits.
    if (out.size() % 8 != 0)
        out.push_back(false);
    while (out.size() % 8 != 0)
        out.push_back(true);
    Bytes bytes(out.size() / 8, 0);
    for (size_t i = 0; i < out.size(); i++)
        if (out[i])
            bytes[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    return bytes;
}

// 8 + 20 + 13 × 4 = 80 bytes.
Bytes SpeexHeaderPacket() {
    Bytes out = {'S', 'p', 'e', 'e', 'x', ' ', ' ', ' '};
    // The array is longer than the string, so the bytes after it in the 20-byte field are zeros.
    const char version[20] = "timb_flv";
    out.insert(out.end(), version, version + 20);
    PutLe32(out, 1);          // header version
    PutLe32(out, 80);         // header size
    PutLe32(out, 16000);      // rate
    PutLe32(out, 1);          // mode: wideband
    PutLe32(out, 4);          // mode bitstream version
    PutLe32(out, 1);          // channels
    PutLe32(out, 0xFFFFFFFF); // bitrate: -1, not stated
    // The same 320 samples per frame are what SpeexContribution adds to the granule.
    PutLe32(out, 320);        // frame size
    PutLe32(out, 0);          // vbr
    PutLe32(out, 1);          // frames per packet
    PutLe32(out, 0);          // extra headers
    PutLe32(out, 0);          // reserved
    PutLe32(out, 0);
    return out;
}

Bytes SpeexCommentPacket() {
    Bytes out;
    // The vendor string's length, which must match the string written below.
    PutLe32(out, 8);
    const char *vendor = "timb_flv";
    out.insert(out.end(), vendor, vendor + strlen(vendor));
    PutLe32(out, 0);
    return out;
}

Bytes OggPageOfPackets(uint8_t headerType, uint64_t granule, uint32_t sequence, const std::vector<Bytes> &packets,
                       uint32_t serial) {
    Bytes lacing, body;
    for (const Bytes &packet : packets) {
        // A packet takes one 255 for each full 255 bytes and then its remainder, so 300 bytes give
        // 255, 45, and 255 bytes give 255, 0.
        for (size_t left = packet.size();; left -= 255) {
            lacing.push_back((uint8_t)(left < 255 ? left : 255));
            if (left < 255)
                break;
        }
        body.insert(body.end(), packet.begin(), packet.end());
    }
    Bytes page = {'O', 'g', 'g', 'S', 0, headerType};
    for (int i = 0; i < 8; i++)
        page.push_back((uint8_t)(granule >> (8 * i)));
    PutLe32(page, serial);
    PutLe32(page, sequence);
    PutLe32(page, 0); // the CRC, set below
    // The segment count fits a byte only up to 255, which SpeexContribution makes sure of before
    // it builds a page.
    page.push_back((uint8_t)lacing.size());
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    // The checksum covers the whole page with its own field still zero, and is then written into
    // bytes 22 to 25.
    uint32_t crc = OggCrc(page.data(), page.size());
    for (int i = 0; i < 4; i++)
        page[22 + i] = (uint8_t)(crc >> (8 * i));
    return page;
}

void SpeexContribution(Contribution &c, CodecState &state, const uint8_t *packet, uint64_t present, uint64_t size) {
    if (state.oggCodec == OggCodec::OPUS)
        return; // one logical Ogg stream carries one codec
    // A record cut short pages nothing and reports the bytes it did have as undelivered.
    if (present < size) {
        c.undelivered = present;
        return;
    }
    std::vector<Bytes> packets;
    size_t lacingValues = 0;
    for (SpeexFrame frame : SpeexFrames(packet, size)) {
        packets.push_back(SpeexFrameBytes(packet, frame));
        // This counts lacing values by the same rule OggPageOfPackets uses.
        lacingValues += packets.back().size() / 255 + 1;
    }
    // The state is left alone here, so the header pages wait for the first record that really
    // pages a frame.
    if (packets.empty() || lacingValues > 255)
        return;
    if (state.oggCodec == OggCodec::NONE) {
        // Header type 0x02 marks the first page of the stream; these two pages take sequences 0
        // and 1 and granule 0.
        AppendMade(c, OggPageOfPackets(0x02, 0, 0, {SpeexHeaderPacket()}), "Speex header page");
        AppendMade(c, OggPageOfPackets(0x00, 0, 1, {SpeexCommentPacket()}), "Speex comment page");
        state.oggCodec = OggCodec::SPEEX;
    }
    // The granule counts samples in all, e.g. a record of two frames and then one of one gives 640
    // and then 960.
    state.oggGranule += 320 * packets.size();
    AppendMade(c, OggPageOfPackets(0x00, state.oggGranule, (uint32_t)(2 + state.oggPages), packets), "Speex page");
    state.oggPages++;
}

} // namespace reference
