#include "flv/form_speex.h"

#include <string.h>

#include "flv/bytes.h"
#include "flv/form_ogg.h"

namespace {

// Whole bits of a narrowband part by mode 0-8, the 0 bit and the mode included.
constexpr uint32_t narrowbandBits[9] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
// Whole bits of a wideband layer by submode, its 1 bit and submode included;
// 0 marks the invalid submodes 5-7.
constexpr uint32_t widebandBits[8] = {4, 36, 112, 192, 352, 0, 0, 0};
// Bits after the id of a mode-14 in-band code, by its id.
const uint32_t speexInbandBits[16] = {1, 1, 4, 4, 4, 4, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64};

const uint32_t CODE_HEAD_BITS = 5;    // a 0 and a mode, or a 1, a submode and a bit more
const uint32_t INBAND_FIELD_BITS = 4; // mode 14's id, mode 13's length in bytes
const uint32_t USER_INBAND_HEAD = 5;  // mode 13's bits before its bytes
const uint32_t WIDEBAND_HEAD_BITS = 4;
const uint32_t LARGEST_NARROWBAND_MODE = 8;
const uint32_t MODE_USER_INBAND = 13, MODE_SPEEX_INBAND = 14;

static_assert(SPEEX_HEADER_PACKET_SIZE == 8 + 20 + 13 * 4, "the Speex header's fields");

// What the first 5 bits of whatever comes next in a packet make of it, by
// their value: a 0 and a mode (0-15), or a 1, a submode and one bit of the
// layer (16-31). One look-up serves the common case, a narrowband part.
enum CodeKind : uint8_t { NARROWBAND_PART, STRAY_LAYER, SPEEX_INBAND, USER_INBAND, PACKET_ENDS };

struct CodeHeads {
    CodeKind kind[32];
    uint16_t bits[32]; // the whole part or layer
};

constexpr CodeHeads MakeCodeHeads() {
    CodeHeads heads = {};
    for (uint32_t head = 0; head < 32; head++) {
        uint32_t layer = widebandBits[head >> 1 & 7];
        CodeKind kind = head <= LARGEST_NARROWBAND_MODE ? NARROWBAND_PART
                        : head >= 16                    ? (layer != 0 ? STRAY_LAYER : PACKET_ENDS)
                        : head == MODE_SPEEX_INBAND     ? SPEEX_INBAND
                        : head == MODE_USER_INBAND      ? USER_INBAND
                                                        : PACKET_ENDS; // 15 ends it, 9-12 spoil the rest
        heads.kind[head] = kind;
        heads.bits[head] = (uint16_t)(kind == NARROWBAND_PART ? narrowbandBits[head] : kind == STRAY_LAYER ? layer : 0);
    }
    return heads;
}

constexpr CodeHeads codeHeads = MakeCodeHeads();

struct BitString {
    const uint8_t *bytes;
    uint32_t size;
    uint32_t length; // in bits: a packet is at most SPEEX_LARGEST_PACKET bytes
};

// `count` bits (at most 9) from bit `at` on; at + count must not pass the end.
inline uint32_t PeekBits(const BitString *bits, uint32_t at, uint32_t count) {
    uint32_t byte = at >> 3;
    // The bits end in the packet: when they end in its last byte, the byte
    // after it is not needed, and that byte stands in for it.
    uint32_t next = byte + 1 < bits->size ? byte + 1 : byte;
    uint32_t pair = (uint32_t)bits->bytes[byte] << 8 | bits->bytes[next];
    return (pair << (at & 7) & 0xFFFF) >> (16 - count);
}

// The bits of an in-band code of this kind at `at`; 0 when its field runs
// past the end.
uint32_t InbandCodeBits(const BitString *bits, uint32_t at, CodeKind kind) {
    if (at + CODE_HEAD_BITS + INBAND_FIELD_BITS > bits->length)
        return 0;
    uint32_t field = PeekBits(bits, at + CODE_HEAD_BITS, INBAND_FIELD_BITS);
    uint32_t data = kind == SPEEX_INBAND ? speexInbandBits[field] : USER_INBAND_HEAD + 8 * field;
    return CODE_HEAD_BITS + INBAND_FIELD_BITS + data;
}

// The bit after the frame's narrowband part, found past in-band codes and
// stray wideband layers; 0 when no narrowband part follows.
inline uint32_t NarrowbandEnd(const BitString *bits, uint32_t bit) {
    for (;;) {
        if (bit + CODE_HEAD_BITS > bits->length)
            return 0;
        uint32_t head = PeekBits(bits, bit, CODE_HEAD_BITS);
        CodeKind kind = codeHeads.kind[head];
        if (kind == NARROWBAND_PART)
            return bit + codeHeads.bits[head];
        if (kind == STRAY_LAYER) {
            bit += codeHeads.bits[head];
            continue;
        }
        if (kind == PACKET_ENDS)
            return 0;
        uint32_t step = InbandCodeBits(bits, bit, kind);
        if (step == 0)
            return 0;
        bit += step;
    }
}

uint32_t HeadsAt(const BitString *bits, uint32_t at, uint32_t narrowbandBits) {
    return PeekBits(bits, at, CODE_HEAD_BITS) << WIDEBAND_HEAD_BITS |
           PeekBits(bits, at + narrowbandBits, WIDEBAND_HEAD_BITS);
}

// The bit after the frame at `at` when it is like `plain`; 0 when it is not
// or the packet does not hold its heads.
inline uint32_t LikeFrameEnd(const BitString *bits, uint32_t at, const SpeexPlainFrame *plain) {
    if (plain->bits == 0 || at + plain->reach > bits->length)
        return 0;
    if ((HeadsAt(bits, at, plain->narrowbandBits) & plain->headMask) != plain->heads)
        return 0;
    return at + plain->bits;
}

// The bit after the frame that starts at `at`, saying whether it has a
// wideband layer; `plain` says what makes it when it is plain. 0 when no
// whole frame follows: the packet has ended, or its rest is unreadable. A
// frame is never empty, so 0 is no frame's end.
inline uint32_t FrameEnd(const BitString *bits, uint32_t at, bool *wideband, SpeexPlainFrame *plain) {
    *wideband = false;
    plain->bits = 0;
    if (at + CODE_HEAD_BITS > bits->length)
        return 0;
    uint32_t first = PeekBits(bits, at, CODE_HEAD_BITS);
    bool isPlain = codeHeads.kind[first] == NARROWBAND_PART;
    uint32_t bit = isPlain ? at + codeHeads.bits[first] : NarrowbandEnd(bits, at);
    if (bit == 0)
        return 0;
    uint32_t narrowbandBits = bit - at;
    uint32_t head = 0;
    bool headPresent = bit + WIDEBAND_HEAD_BITS <= bits->length;
    if (headPresent) {
        head = PeekBits(bits, bit, WIDEBAND_HEAD_BITS);
        if (head >> 3) {
            uint32_t layer = widebandBits[head & 7];
            if (layer == 0)
                return 0;
            bit += layer;
            *wideband = true;
        }
    } else if (bit < bits->length && PeekBits(bits, bit, 1)) {
        return 0; // a wideband layer whose head runs past the end
    }
    if (bit > bits->length)
        return 0;
    if (isPlain && headPresent) {
        plain->bits = bit - at;
        plain->narrowbandBits = narrowbandBits;
        plain->reach = *wideband ? plain->bits : narrowbandBits + WIDEBAND_HEAD_BITS;
        plain->headMask = *wideband ? 0x1FF : 0x1F8;
        plain->heads = (first << WIDEBAND_HEAD_BITS | head) & plain->headMask;
        plain->wideband = *wideband;
    }
    return bit;
}

// The next frame's end, by its likeness to the last plain frame when it has
// it; `walked` counts the frames found by walking their bits instead.
inline uint32_t NextFrameEnd(const BitString *bits, uint32_t at, bool *wideband, SpeexPlainFrame *plain,
                             uint32_t *walked) {
    uint32_t end = LikeFrameEnd(bits, at, plain);
    if (end != 0) {
        *wideband = plain->wideband;
        return end;
    }
    end = FrameEnd(bits, at, wideband, plain);
    *walked += end != 0;
    return end;
}

uint32_t FrameBytes(uint32_t frameBits) { return (frameBits + 7) / 8; }

// The frame's bits [start, start + count) at the front of `to`, the last
// byte padded with a 0 and then 1s, as the encoder ends a packet.
void CopyFrameBits(const BitString *bits, uint32_t start, uint32_t count, uint8_t *to) {
    const uint8_t *from = bits->bytes + (start >> 3);
    uint32_t shift = start & 7;
    uint32_t bytes = FrameBytes(count);
    if (shift == 0) {
        memcpy(to, from, bytes);
    } else {
        const uint8_t *end = bits->bytes + bits->size;
        for (uint32_t i = 0; i < bytes; i++) {
            uint32_t next = from + i + 1 < end ? from[i + 1] : 0;
            to[i] = (uint8_t)(from[i] << shift | next >> (8 - shift));
        }
    }
    uint32_t used = count & 7;
    if (used != 0)
        to[bytes - 1] = (uint8_t)((to[bytes - 1] & (0xFF << (8 - used))) | 0x7F >> used);
}

// Whether the packet, of the size of the one `run` keeps, is that run again:
// its frames have the same heads at the same places and nothing follows
// them. Those places and the packet's end lie where they did, so the heads
// are in the packet.
bool RunHoldsAgain(const BitString *bits, const SpeexRun *run) {
    const SpeexPlainFrame *like = &run->frame;
    uint32_t at = 0;
    for (uint32_t frame = 0; frame < run->page.frames; frame++, at += like->bits)
        if ((HeadsAt(bits, at, like->narrowbandBits) & like->headMask) != like->heads)
            return false;
    if (at + CODE_HEAD_BITS > bits->length)
        return true; // the common end: too few bits for another frame
    bool wideband;
    SpeexPlainFrame next;
    return FrameEnd(bits, at, &wideband, &next) == 0;
}

// The page of a packet whose frames are walked one by one, the way
// SpeexPageOf describes; keeps it in `run` when it was one run of like frames.
int WalkedPage(const BitString *bits, SpeexPage *page, SpeexRun *run) {
    uint32_t frames = 0, widebandFrames = 0, bodySize = 0, lacingCount = 0;
    uint32_t walked = 0;  // frames found by walking their bits, not by likeness
    bool allNoted = true; // every frame's length is in frameBits
    memset(page->frameBits, 0, sizeof page->frameBits);
    uint32_t start = 0, end;
    bool wideband;
    SpeexPlainFrame plain, first;
    plain.bits = 0;
    while ((end = NextFrameEnd(bits, start, &wideband, &plain, &walked)) != 0) {
        if (frames == 0)
            first = plain; // the first frame is always walked
        uint32_t frameBits = end - start;
        uint32_t bytes = FrameBytes(frameBits);
        lacingCount += OggLacingCount(bytes);
        // Each frame takes a lacing value at least, so this stops a long walk too.
        if (lacingCount > SPEEX_LARGEST_LACING) {
            *page = SpeexPage{};
            return 0;
        }
        if (frames < SPEEX_NOTED_FRAMES && frameBits <= UINT16_MAX)
            page->frameBits[frames] = (uint16_t)frameBits;
        else
            allNoted = false;
        frames++;
        widebandFrames += wideband;
        bodySize += bytes;
        start = end;
    }
    page->frames = frames;
    page->bodySize = bodySize;
    page->lacingCount = lacingCount;
    page->widebandFrames = widebandFrames;
    page->wholeBytes = bodySize * 8 == start; // the frames lie from bit 0 to `start`
    // Either every frame's length is kept, or none.
    if (!allNoted)
        memset(page->frameBits, 0, sizeof page->frameBits);
    // One plain frame walked and every other found like it: a run.
    bool oneRun = walked == 1 && first.bits != 0;
    if (run != NULL) {
        run->packetSize = oneRun ? bits->size : 0;
        if (oneRun) {
            run->frame = first;
            run->page = *page;
        }
    }
    return frames != 0;
}

} // namespace

int SpeexPageOf(const uint8_t *packet, uint32_t size, SpeexPage *page, SpeexRun *run) {
    if (size > SPEEX_LARGEST_PACKET) {
        *page = SpeexPage{};
        return 0;
    }
    BitString bits = {packet, size, size * 8};
    // No run is empty: a kept size of 0 is none.
    if (run != NULL && size != 0 && run->packetSize == size && RunHoldsAgain(&bits, run)) {
        *page = run->page;
        return 1;
    }
    return WalkedPage(&bits, page, run);
}

void WriteSpeexPage(const uint8_t *packet, uint32_t size, const uint16_t *noted, uint8_t *body, uint8_t *lacing) {
    BitString bits = {packet, size, size * 8};
    uint32_t start = 0, end = 0;
    uint32_t lacingCount = 0, walked = 0;
    bool wideband = false;
    SpeexPlainFrame plain = {};
    for (uint32_t frame = 0; lacingCount < SPEEX_LARGEST_LACING; frame++) {
        if (noted[0] != 0) {
            if (frame == SPEEX_NOTED_FRAMES || noted[frame] == 0)
                break;
            end = start + noted[frame];
        } else if ((end = NextFrameEnd(&bits, start, &wideband, &plain, &walked)) == 0) {
            break;
        }
        uint32_t bytes = FrameBytes(end - start);
        CopyFrameBits(&bits, start, end - start, body);
        lacingCount += WriteOggLacing(bytes, lacing + lacingCount);
        body += bytes;
        start = end;
    }
}

uint32_t WriteSpeexLacing(const uint16_t *noted, uint8_t *lacing) {
    uint32_t count = 0;
    for (uint32_t frame = 0; frame < SPEEX_NOTED_FRAMES && noted[frame] != 0; frame++)
        count += WriteOggLacing(FrameBytes(noted[frame]), lacing + count);
    return count;
}

void WriteSpeexHeaderPacket(uint8_t *out) {
    // Version 1 of the header, 16 kHz wideband mono, bitstream version 4,
    // no stated bit rate, 320-sample frames, one frame to a packet.
    static const uint32_t fields[13] = {
        1, SPEEX_HEADER_PACKET_SIZE, 16000, 1, 4, 1, 0xFFFFFFFFu, SPEEX_FRAME_SAMPLES, 0, 1, 0, 0, 0};
    memcpy(out, "Speex   ", 8);
    memset(out + 8, 0, 20);
    memcpy(out + 8, "timb_flv", 8);
    for (uint32_t i = 0; i < 13; i++)
        PutLittleEndian(out + 28 + 4 * i, fields[i], 4);
}

// The vendor string's length, the vendor "timb_flv", no comments.
const uint8_t speexCommentPacket[SPEEX_COMMENT_PACKET_SIZE] = {8,   0,   0,   0,   't', 'i', 'm', 'b',
                                                               '_', 'f', 'l', 'v', 0,   0,   0,   0};
