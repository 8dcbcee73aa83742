/*
 * Names a stream's file form and extension from the first contributing record's RecordForm, and
 * AAC profiles from their object type.
 */
#include "tools/stream_form.h"

#include "flv/codecs.h"

const char *StreamFormName(const RecordForm *first) {
    // A WAV header wins over the rule, so such a stream is "WAV" and ".wav" whatever its codec.
    if (first->wavHeader)
        return "WAV";
    switch (first->rule) {
    case RULE_AAC_FRAME:
        return "ADTS";
    case RULE_OPUS_HEAD:
    case RULE_OPUS_PACKET:
    case RULE_SPEEX:
        return "Ogg";
    case RULE_FLAC_HEAD:
        return "FLAC";
    default:
        return first->codec != nullptr ? first->codec->name : "raw";
    }
}

const char *StreamExtension(const RecordForm *first) {
    if (first->wavHeader)
        return ".wav";
    // Apart from WAV, the extension comes from the codec entry, so an ADTS stream takes its
    // codec's extension rather than one of its own.
    return first->codec != nullptr ? first->codec->extension : ".raw";
}

bool StreamIsAdts(const RecordForm *first) { return first->rule == RULE_AAC_FRAME; }

// The numbers are MPEG-4 audio object types; any other gives null.
const char *AacProfileName(uint32_t objectType) {
    switch (objectType) {
    case 1:
        return "Main";
    case 2:
        return "LC";
    case 3:
        return "SSR";
    case 4:
        return "LTP";
    case 5:
        return "HE-AAC";
    case 29:
        return "HE-AACv2";
    default:
        return nullptr;
    }
}
