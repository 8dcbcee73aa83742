// AAC as ADTS (ISO/IEC 14496-3): the AudioSpecificConfig as far as an ADTS
// header needs it, and the 7-byte header before each raw frame.
#ifndef TIMB_FLV_FORM_ADTS_H
#define TIMB_FLV_FORM_ADTS_H

#include <stdint.h>

enum : uint32_t {
    ADTS_HEADER_SIZE = 7,
    ADTS_FRAME_LIMIT = 8191, // the 13-bit frame length, header included
    AAC_CONFIG_LONGEST = 16, // more than the fields read here ever take
};

// An AudioSpecificConfig as far as it is read.
struct AacConfig {
    uint32_t objectType;     // as signalled: 5 (SBR) and 29 (PS) for HE-AAC
    uint32_t coreObjectType; // the AAC core under explicit SBR or PS, else objectType
    uint32_t rateIndex;      // of the core; an explicit rate is mapped to its index
    uint32_t rate;           // Hz, of the core; 0 when not read
    uint32_t channelConfig;
    // Which fields the bytes held whole; a field cut short reads as 0.
    uint8_t haveObjectType;
    uint8_t haveRate;
    uint8_t haveChannelConfig;
    uint8_t complete; // every field was there and the rate has a table entry
};

// What an ADTS header says of the config in force. A usable config has a
// channel configuration of 1 to 7; 0 means none is in force.
struct AdtsFields {
    uint8_t profile; // object type - 1
    uint8_t rateIndex;
    uint8_t channelConfig;
};

// Reads the config from `size` bytes; fields beyond them stay 0 and leave
// it incomplete.
AacConfig ParseAacConfig(const uint8_t *bytes, uint32_t size);

// The header fields of a config, or channelConfig 0 when ADTS cannot carry
// it (incomplete, an object type ADTS has no profile for, no channel
// configuration of 1 to 7).
AdtsFields AdtsFieldsOf(const AacConfig *config);

inline bool AdtsUsable(const AdtsFields *fields) { return fields->channelConfig != 0; }

// The channels a channel configuration stands for (ISO/IEC 14496-3,
// including the configurations 11 to 14 of its later editions); 0 for 0 (a
// program config element says) and the reserved ones.
uint32_t AacChannelCount(uint32_t channelConfig);

// The header before a raw frame of `frameSize` bytes: MPEG-4, layer 0, no
// CRC, variable bit rate, one raw data block.
void WriteAdtsHeader(const AdtsFields *fields, uint32_t frameSize, uint8_t *out);

#endif
