// Speex records in the Ogg Speex form, worked out plainly: the frames of a
// record's packet found by walking its bits, each frame copied to an Ogg
// packet of its own and padded as the Speex encoder ends a packet, one page
// per record behind the Speex header and comment pages. Nothing here knows
// how the add-on does it.
#ifndef TIMB_FLV_TESTS_REFERENCE_SPEEX_H
#define TIMB_FLV_TESTS_REFERENCE_SPEEX_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tests/reference/forms.h"

namespace reference {

// A frame's bits [start, end) in its packet: any in-band codes and stray
// wideband layers before its narrowband part, that part, and its wideband
// layer when it has one.
struct SpeexFrame {
    uint64_t start;
    uint64_t end;
};

// The whole frames of a packet (a record's payload less byte 0), up to
// where the packet ends (mode 15, fewer than 5 bits left) or its rest is
// unreadable (modes 9 to 12, an invalid submode, a frame running past the
// end).
std::vector<SpeexFrame> SpeexFrames(const uint8_t *packet, size_t size);

// The frame's bits at the front of fresh bytes, the last byte padded with
// a 0 and then 1s.
Bytes SpeexFrameBytes(const uint8_t *packet, SpeexFrame frame);

// The 80-byte header packet of the stream: 16 kHz wideband mono, one frame
// per packet, version string "timb_flv".
Bytes SpeexHeaderPacket();

// The comment packet: vendor "timb_flv", no comments.
Bytes SpeexCommentPacket();

// One page holding these whole packets.
Bytes OggPageOfPackets(uint8_t headerType, uint64_t granule, uint32_t sequence, const std::vector<Bytes> &packets,
                       uint32_t serial = oggSerial);

// A Speex record's contribution: `packet` holds `present` of its `size`
// bytes. Adds the header pages when it is the first record to page a frame.
void SpeexContribution(Contribution &c, CodecState &state, const uint8_t *packet, uint64_t present, uint64_t size);

} // namespace reference

#endif
