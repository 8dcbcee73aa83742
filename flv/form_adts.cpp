/*
 * Reads the leading fields of an AAC AudioSpecificConfig most significant bit first, reduces them
 * to the three fields an ADTS header carries, and writes that 7-byte header. ParseAacConfig reads
 * the object type, rate index and channel configuration in that order; under SBR or PS it also
 * reads past the extension rate to reach the core object type. A read past the end sets a sticky
 * overrun flag and yields 0, which is how the have* flags and `complete` are judged. AdtsFieldsOf
 * then turns an unusable config into channelConfig 0.
 */
#include "flv/form_adts.h"

#include <string.h>

namespace {

const uint32_t aacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
const uint32_t AAC_RATE_INDICES = 13;
const uint32_t AAC_ESCAPE_OBJECT_TYPE = 31;
const uint32_t AAC_ESCAPED_TYPES_START = 32; // the 6 bits after the escape count from here
const uint32_t AAC_EXPLICIT_RATE = 15;
const uint32_t AAC_SBR = 5;
const uint32_t AAC_PS = 29;
const uint32_t ADTS_LARGEST_OBJECT_TYPE = 4; // two bits hold object type - 1
const uint32_t ADTS_LARGEST_CHANNEL_CONFIG = 7;
const uint32_t ADTS_BUFFER_FULLNESS_VBR = 0x7FF;

struct BitReader {
    const uint8_t *bytes;
    uint32_t size;
    uint32_t bit;
    bool overrun;
};

uint32_t ReadBits(BitReader *reader, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; i++) {
        // On running out, any bits already gathered by this call are dropped and 0 is returned;
        // `bit` stops advancing, so every later read also overruns.
        if (reader->bit >= reader->size * 8) {
            reader->overrun = true;
            return 0;
        }
        // Bit 10, for example, is bit 5 of bytes[1], its third most significant.
        value = value << 1 | ((reader->bytes[reader->bit / 8] >> (7 - reader->bit % 8)) & 1);
        reader->bit++;
    }
    return value;
}

uint32_t ReadObjectType(BitReader *reader) {
    uint32_t type = ReadBits(reader, 5);
    // Escape value 31 followed by 6 bits of 10 gives object type 42.
    return type == AAC_ESCAPE_OBJECT_TYPE ? AAC_ESCAPED_TYPES_START + ReadBits(reader, 6) : type;
}

// The rate index; an explicit 24-bit rate is mapped to the table entry that
// has it, AAC_RATE_INDICES when none does.
uint32_t ReadRateIndex(BitReader *reader, uint32_t *rate) {
    uint32_t index = ReadBits(reader, 4);
    if (index == AAC_EXPLICIT_RATE) {
        *rate = ReadBits(reader, 24);
        // A linear search: 44100 stops at index 4, while a rate absent from the table leaves index
        // at AAC_RATE_INDICES and *rate keeping the explicit value.
        for (index = 0; index < AAC_RATE_INDICES && aacRates[index] != *rate; index++) {
        }
        return index;
    }
    *rate = index < AAC_RATE_INDICES ? aacRates[index] : 0;
    // Indices 13 and 14 have no rate: both give rate 0 and index 13.
    return index < AAC_RATE_INDICES ? index : AAC_RATE_INDICES;
}

} // namespace

AacConfig ParseAacConfig(const uint8_t *bytes, uint32_t size) {
    BitReader reader = {bytes, size, 0, false};
    AacConfig config;
    memset(&config, 0, sizeof config);
    config.objectType = ReadObjectType(&reader);
    config.haveObjectType = !reader.overrun;
    uint32_t rate = 0;
    config.rateIndex = ReadRateIndex(&reader, &rate);
    config.haveRate = !reader.overrun;
    config.rate = config.haveRate ? rate : 0;
    config.channelConfig = ReadBits(&reader, 4);
    config.haveChannelConfig = !reader.overrun;
    // Without SBR or PS, the core is the signalled type; with them, the extension rate is read
    // only to step over it, and rateIndex stays the core's.
    config.coreObjectType = config.objectType;
    if (config.objectType == AAC_SBR || config.objectType == AAC_PS) {
        uint32_t extensionRate = 0;
        ReadRateIndex(&reader, &extensionRate);
        config.coreObjectType = ReadObjectType(&reader);
    }
    // Takes in every read, the extension fields included, and rejects an explicit rate that has no
    // table index.
    config.complete = !reader.overrun && config.rateIndex < AAC_RATE_INDICES;
    return config;
}

AdtsFields AdtsFieldsOf(const AacConfig *config) {
    AdtsFields fields = {0, 0, 0};
    // ADTS profile is two bits of object type - 1, so only core types 1 to 4 fit: an HE-AAC config
    // with core type 2 gives profile 1.
    bool usable = config->complete && config->coreObjectType >= 1 &&
                  config->coreObjectType <= ADTS_LARGEST_OBJECT_TYPE && config->channelConfig >= 1 &&
                  config->channelConfig <= ADTS_LARGEST_CHANNEL_CONFIG;
    if (usable) {
        fields.profile = (uint8_t)(config->coreObjectType - 1);
        fields.rateIndex = (uint8_t)config->rateIndex;
        fields.channelConfig = (uint8_t)config->channelConfig;
    }
    return fields;
}

void WriteAdtsHeader(const AdtsFields *fields, uint32_t frameSize, uint8_t *out) {
    // The frame length counts the header: a 100-byte frame gives 107, split as 2 bits in out[3], 8
    // in out[4] and 3 in out[5].
    uint32_t length = frameSize + ADTS_HEADER_SIZE;
    out[0] = 0xFF;
    out[1] = 0xF1;
    // Profile in bits 7-6, rate index in 5-2, private bit 0, then the high bit of the 3-bit
    // channel configuration.
    out[2] = (uint8_t)(fields->profile << 6 | fields->rateIndex << 2 | fields->channelConfig >> 2);
    out[3] = (uint8_t)((fields->channelConfig & 3) << 6 | length >> 11);
    out[4] = (uint8_t)(length >> 3);
    // Buffer fullness spans 11 bits: its top 5 end out[5], its low 6 open out[6], and the final 2
    // bits stay 0 for one raw data block.
    out[5] = (uint8_t)((length & 7) << 5 | ADTS_BUFFER_FULLNESS_VBR >> 6);
    out[6] = (uint8_t)((ADTS_BUFFER_FULLNESS_VBR & 0x3F) << 2);
}

uint32_t AacChannelCount(uint32_t channelConfig) {
    // Configuration 7 stands for 8 channels and 11 for 7; 13 gives 24.
    static const uint32_t channels[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
    return channelConfig < 16 ? channels[channelConfig] : 0;
}
