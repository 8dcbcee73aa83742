// The FLV container as the add-on reads it, named once: the file header, the
// record (previous-tag-size field, tag header, payload) and the syntax of an
// audio tag's payload: the legacy first byte, and Enhanced RTMP v2's
// ExHeader with its ModEx wrappers, multitrack tags and default track.
// Nothing here knows a codec's form; flv/codecs.h maps what an audio tag
// names to what it adds to the stream.
#ifndef TIMB_FLV_CONTAINER_H
#define TIMB_FLV_CONTAINER_H

#include <stdint.h>

#include "flv/bytes.h"

enum : uint32_t {
    FLV_HEADER_SIZE = 9,
    FLV_RECORD_OVERHEAD = 15, // previous tag size and tag header
    FLV_TRAILER_SIZE = 4,     // the previous-tag-size field that follows a tag
    FLV_TAG_HEADER_SIZE = 11, // what a well-formed trailer adds to the payload size
    FLV_HEADER_PRESENT = 16,  // bytes from a record's start that make its header present
    FLV_AUDIO_TAG = 8,
    FLV_VIDEO_TAG = 9,
    FLV_SCRIPT_TAG = 18,
};

// Fields of a record, counted from its start (the previous-tag-size field).
enum : uint32_t {
    RECORD_TAG_TYPE_AT = 4,
    RECORD_PAYLOAD_SIZE_AT = 5, // 24 bits
    RECORD_TIMESTAMP_AT = 8,    // 24 low bits, then the 8 high bits
};

// The first record is always here, whatever the header's data offset says.
const uint64_t FLV_FIRST_RECORD = 9;

// A record's tag type, payload size and timestamp, from its first 15 bytes.
inline uint32_t RecordTagType(const uint8_t *record) { return record[RECORD_TAG_TYPE_AT]; }
inline uint32_t RecordPayloadSize(const uint8_t *record) { return BigEndian24(record + RECORD_PAYLOAD_SIZE_AT); }
inline uint32_t RecordTimestamp(const uint8_t *record) {
    return (uint32_t)record[RECORD_TIMESTAMP_AT + 3] << 24 | BigEndian24(record + RECORD_TIMESTAMP_AT);
}

// Audio, video and script data stand wherever a walk meets them; other
// types must prove themselves by the size field after them.
inline bool IsKnownTagType(uint32_t type) {
    return type == FLV_AUDIO_TAG || type == FLV_VIDEO_TAG || type == FLV_SCRIPT_TAG;
}

// Only the bytes a read returned take part: fewer than the signature and
// version byte make no FLV file of version 1.
int IsFlvVersion1(const uint8_t *header, uint32_t count);

// ---- The audio tag's first byte ----

enum : uint32_t {
    SOUND_FORMAT_AAC = 10,     // byte 1 is the AACPacketType
    SOUND_FORMAT_ENHANCED = 9, // bits 3-0 are the AudioPacketType, a FourCC follows
};

// Bits 7-4; for every legacy SoundFormat, rate (bits 3-2), size (bit 1),
// channels (bit 0).
inline uint32_t TagSoundFormat(uint8_t tagByte) { return tagByte >> 4; }
uint32_t TagRate(uint8_t tagByte);
inline uint32_t TagSampleBits(uint8_t tagByte) { return (tagByte & 2) ? 16 : 8; }
inline uint32_t TagChannels(uint8_t tagByte) { return (tagByte & 1) ? 2 : 1; }

// ---- What an audio tag carries ----

enum : uint32_t {
    PACKET_SEQUENCE_START = 0, // AAC's sequence header; enhanced SequenceStart
    PACKET_CODED_FRAMES = 1,   // AAC's raw frames; enhanced CodedFrames; every
                               // packet of a legacy codec without packet types
    PACKET_NONE = 0xFF,        // the tag names no packet the stream can take
};

// The codec an audio tag names, the kind of packet, and where the default
// track's data lies in the payload.
struct AudioPacket {
    uint8_t tagByte;
    uint8_t enhanced;    // 1: the codec is named by `fourcc`, else by the SoundFormat
    uint32_t fourcc;     // big-endian: 'mp4a' is 0x6D703461
    uint32_t packetType; // PACKET_SEQUENCE_START, PACKET_CODED_FRAMES or another type
    uint32_t start;      // the data in the payload
    uint32_t end;
};

// A record's payload as framing reads it: the bytes the reader holds in its
// window, and a way to the rest. Only bytes inside the payload and inside
// the file can be had.
struct PayloadSource {
    const uint8_t *held; // the payload's first `heldCount` bytes
    uint32_t heldCount;
    uint32_t present; // bytes of the payload the file holds
    uint32_t size;    // bytes the tag states
    // Copies `count` bytes from `offset` on; 1 when all were read.
    int (*fetch)(void *context, uint32_t offset, uint8_t *out, uint32_t count);
    void *context;
};

// The `count` payload bytes from `offset` on: where the window holds them,
// else read into `scratch`. Null when they lie beyond the file or the
// payload, or cannot be read.
inline const uint8_t *PayloadBytes(const PayloadSource *payload, uint32_t offset, uint32_t count, uint8_t *scratch) {
    if ((uint64_t)offset + count > payload->present)
        return 0;
    if (offset + count <= payload->heldCount)
        return payload->held + offset;
    return payload->fetch(payload->context, offset, scratch, count) ? scratch : 0;
}

// Reads the tag's syntax from its first byte on. 0 when a field it needs
// lies beyond the payload or the file, or the tag has no default track:
// such a tag adds nothing.
int ParseAudioPacket(const PayloadSource *payload, uint8_t tagByte, AudioPacket *packet);
int ParseEnhancedPacket(const PayloadSource *payload, uint8_t tagByte, AudioPacket *packet);

// Legacy AAC says in byte 1 which packet it is; every other legacy codec's
// payload is its data from byte 1 on.
inline int ParseLegacyPacket(const PayloadSource *payload, uint8_t tagByte, AudioPacket *packet) {
    packet->start = 1;
    packet->end = payload->size;
    packet->packetType = PACKET_CODED_FRAMES;
    if (TagSoundFormat(tagByte) != SOUND_FORMAT_AAC)
        return 1;
    uint8_t scratch[1];
    const uint8_t *packetType = PayloadBytes(payload, 1, 1, scratch);
    if (packetType == 0)
        return 0;
    packet->packetType = *packetType;
    packet->start = 2;
    return 1;
}

inline int ParseAudioPacket(const PayloadSource *payload, uint8_t tagByte, AudioPacket *packet) {
    packet->tagByte = tagByte;
    packet->enhanced = TagSoundFormat(tagByte) == SOUND_FORMAT_ENHANCED;
    packet->fourcc = 0;
    packet->packetType = PACKET_NONE;
    packet->start = packet->end = 0;
    if (packet->enhanced)
        return ParseEnhancedPacket(payload, tagByte, packet);
    return ParseLegacyPacket(payload, tagByte, packet);
}

constexpr uint32_t FourCC(const char (&text)[5]) {
    return (uint32_t)(uint8_t)text[0] << 24 | (uint32_t)(uint8_t)text[1] << 16 | (uint32_t)(uint8_t)text[2] << 8 |
           (uint8_t)text[3];
}

#endif
