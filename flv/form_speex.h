// Speex in FLV, as Ogg Speex: each frame of a record's packet becomes an
// Ogg packet of its own. `packet` is a record's payload less its first byte.
//
// A packet is a bit string, most significant bit first, of wideband frames
// packed back to back. A frame is a narrowband part (a 0 bit, a 4-bit mode
// 0-8 and its data), then, when the next bit is 1, a wideband layer (that
// bit, a 3-bit submode 0-4 and its data). In-band codes (mode 14, mode 13)
// and stray wideband layers before a narrowband part belong to its frame.
// Mode 15 or fewer than 5 bits left end the packet; modes 9-12, an invalid
// submode and a frame running past the packet's end make the rest of it
// unreadable, so the packet holds the frames before.
//
// Pure functions over bytes: nothing here reads a file or keeps state.
#ifndef TIMB_FLV_FORM_SPEEX_H
#define TIMB_FLV_FORM_SPEEX_H

#include <stdint.h>

enum : uint32_t {
    SPEEX_NOTED_FRAMES = 4, // frames whose lengths the walk keeps for the writing
    SPEEX_HEADER_PACKET_SIZE = 80,
    SPEEX_COMMENT_PACKET_SIZE = 16,
    SPEEX_FRAME_SAMPLES = 320,             // wideband: the granule counts these
    SPEEX_LARGEST_LACING = 255,            // lacing values one page holds
    SPEEX_LARGEST_PACKET = (1u << 24) - 1, // an FLV record's payload; its bits count in 32 bits
};

// What the frames of one packet become on an Ogg page.
struct SpeexPage {
    uint32_t frames;         // 0: the record adds nothing
    uint32_t bodySize;       // the frames, each padded to whole bytes
    uint32_t lacingCount;    // lacing values the page needs for them
    uint32_t widebandFrames; // frames with a wideband layer over their narrowband part
    // The bit lengths of the first frames, so that writing the page need not
    // walk them again; all 0 when the packet has more frames, or longer ones.
    uint16_t frameBits[SPEEX_NOTED_FRAMES];
    // Every frame ends on a byte boundary: the body is the packet's first
    // bodySize bytes as they lie.
    bool wholeBytes;
};

// A frame that is a narrowband part with or without a wideband layer, and
// nothing before it, as nearly every frame is: what makes its length. A
// frame with the same heads at the same bit offsets has the same length, so
// a run of like frames is walked by checking heads whose places are known
// in advance, not found one after another.
struct SpeexPlainFrame {
    uint32_t bits;           // its length; 0: the last frame was not plain
    uint32_t narrowbandBits; // where its wideband head is
    uint32_t reach;          // bits it needs: its length, or past its wideband head
    uint32_t heads;          // its narrowband head, then its wideband head
    uint32_t headMask;       // the bits of `heads` that decide its length
    bool wideband;
};

// A packet that was one run of like plain frames, kept for the next: a
// packet of the same size with the same heads at the same places, and
// nothing after them, makes the same page, so checking those heads is the
// whole walk. Encoders write one packet after another alike.
struct SpeexRun {
    uint32_t packetSize; // 0: none kept
    SpeexPlainFrame frame;
    SpeexPage page;
};

// Walks the frame bits of a packet. 1 with the page it makes; 0 when it
// makes none (no frame, more lacing values than a page holds, or a packet
// larger than any record's payload). `run`, when not null, is what the
// packet before left; it is checked first and then replaced by this one's.
int SpeexPageOf(const uint8_t *packet, uint32_t size, SpeexPage *page, SpeexRun *run);

// Writes the page's body (bodySize bytes) and lacing values (lacingCount)
// of a packet SpeexPageOf made a page of: each frame's bits at the front of
// fresh bytes, padded with a 0 and then 1s to the byte boundary. `noted` is
// SpeexPage's frameBits: the frames are walked again only when it is all 0.
void WriteSpeexPage(const uint8_t *packet, uint32_t size, const uint16_t *noted, uint8_t *body, uint8_t *lacing);

// Writes the lacing values of a page whose frames' lengths `noted` holds
// (SpeexPage's frameBits, not all 0); returns their count.
uint32_t WriteSpeexLacing(const uint16_t *noted, uint8_t *lacing);

// The identification header packet and the comment packet.
void WriteSpeexHeaderPacket(uint8_t *out); // SPEEX_HEADER_PACKET_SIZE bytes
extern const uint8_t speexCommentPacket[SPEEX_COMMENT_PACKET_SIZE];

#endif
