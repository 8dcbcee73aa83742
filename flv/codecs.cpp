#include "flv/codecs.h"

#include <string.h>

#include "flv/form_adpcm.h"
#include "flv/form_flac.h"
#include "flv/form_opus.h"
#include "flv/form_speex.h"
#include "flv/form_wav.h"
#include "platform/platform.h"

// ---- The table ----

// Indexed by SoundFormat. Enhanced audio (9) is framed by FourCC instead.
const CodecEntry legacyCodecs[16] = {
    {"pcm", "Linear PCM, platform endian", ".pcm", RULE_COPY, RULE_COPY, WAV_FORMAT_PCM, 0, 1, 0},
    {"adpcm", "ADPCM", ".pcm", RULE_ADPCM, RULE_ADPCM, WAV_FORMAT_PCM, ADPCM_DECODED_BITS, 0, 0},
    {"mp3", "MP3", ".mp3", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"pcm_le", "Linear PCM, little endian", ".pcm", RULE_COPY, RULE_COPY, WAV_FORMAT_PCM, 0, 1, 0},
    {"nellymoser_16k", "Nellymoser, 16 kHz mono", ".nelly", RULE_COPY, RULE_COPY, 0, 0, 0, 16000},
    {"nellymoser_8k", "Nellymoser, 8 kHz mono", ".nelly", RULE_COPY, RULE_COPY, 0, 0, 0, 8000},
    {"nellymoser", "Nellymoser", ".nelly", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"g711_alaw", "G.711 A-law", ".alaw", RULE_COPY, RULE_COPY, WAV_FORMAT_ALAW, 8, 0, 8000},
    {"g711_mulaw", "G.711 mu-law", ".ulaw", RULE_COPY, RULE_COPY, WAV_FORMAT_MULAW, 8, 0, 8000},
    {"enhanced", "Enhanced FLV audio", ".raw", RULE_NOTHING, RULE_NOTHING, 0, 0, 0, 0},
    {"aac", "AAC", ".aac", RULE_AAC_CONFIG, RULE_AAC_FRAME, 0, 0, 0, 0},
    {"speex", "Speex", ".spx", RULE_SPEEX, RULE_SPEEX, 0, 0, 0, 16000},
    {"reserved", "reserved format 12", ".raw", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"reserved", "reserved format 13", ".raw", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
    {"mp3_8k", "MP3, 8 kHz", ".mp3", RULE_COPY, RULE_COPY, 0, 0, 0, 8000},
    {"device_specific", "device-specific sound", ".raw", RULE_COPY, RULE_COPY, 0, 0, 0, 0},
};

namespace {

struct FourCCCodec {
    uint32_t fourcc;
    CodecEntry codec;
};

const FourCCCodec enhancedCodecs[] = {
    {FourCC("mp4a"), {"aac", "AAC", ".aac", RULE_AAC_CONFIG, RULE_AAC_FRAME, 0, 0, 0, 0}},
    {FourCC(".mp3"), {"mp3", "MP3", ".mp3", RULE_NOTHING, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("ac-3"), {"ac3", "AC-3", ".ac3", RULE_NOTHING, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("ec-3"), {"eac3", "E-AC-3", ".eac3", RULE_NOTHING, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("fLaC"), {"flac", "FLAC", ".flac", RULE_FLAC_HEAD, RULE_COPY, 0, 0, 0, 0}},
    {FourCC("Opus"), {"opus", "Opus", ".opus", RULE_OPUS_HEAD, RULE_OPUS_PACKET, 0, 0, 0, 48000}},
};

// ---- Steps the rules share ----

void SetBody(RecordForm *form, uint32_t offset, uint32_t length) {
    form->sourceOffset = offset;
    form->sourceLength = length;
    form->bodyLength = length;
}

// A frame, page or head that would add bytes were it whole, but is cut
// short: the file holds bytes the stream cannot deliver.
bool CutShort(const PacketData *data, RecordForm *form) {
    if (DataWhole(data))
        return false;
    form->undeliverable = DataPresent(data);
    return true;
}

// ---- The rules ----

void FrameCopy(const PacketData *data, FormState *, RecordForm *form) { SetBody(form, data->start, DataPresent(data)); }

void FrameAacConfig(const PacketData *data, FormState *state, RecordForm *form) {
    uint8_t scratch[AAC_CONFIG_LONGEST];
    uint32_t count = DataPresent(data) < AAC_CONFIG_LONGEST ? DataPresent(data) : AAC_CONFIG_LONGEST;
    const uint8_t *bytes = PayloadBytes(data->payload, data->start, count, scratch);
    form->config = ParseAacConfig(bytes, bytes != NULL ? count : 0);
    state->aac = AdtsFieldsOf(&form->config);
}

void FrameAacFrame(const PacketData *data, FormState *state, RecordForm *form) {
    uint32_t size = DataSize(data);
    if (size == 0 || !AdtsUsable(&state->aac) || size + ADTS_HEADER_SIZE > ADTS_FRAME_LIMIT || CutShort(data, form))
        return;
    form->adts = state->aac;
    form->headLength = ADTS_HEADER_SIZE;
    SetBody(form, data->start, size);
}

void FrameFlacHead(const PacketData *data, FormState *, RecordForm *form) {
    uint8_t scratch[FLAC_MARKER_SIZE];
    if (DataSize(data) < FLAC_MARKER_SIZE)
        return;
    const uint8_t *marker = PayloadBytes(data->payload, data->start, FLAC_MARKER_SIZE, scratch);
    if (marker == NULL) {
        CutShort(data, form);
        return;
    }
    if (IsFlacMarker(marker)) {
        SetBody(form, data->start, DataPresent(data));
        return;
    }
    // A bare STREAMINFO: it needs its 34 bytes, not the rest of the data.
    if (DataSize(data) < FLAC_STREAMINFO_SIZE)
        return;
    if (DataPresent(data) < FLAC_STREAMINFO_SIZE) {
        form->undeliverable = DataPresent(data);
        return;
    }
    form->headLength = FLAC_HEAD_SIZE;
    SetBody(form, data->start, FLAC_STREAMINFO_SIZE);
}

// One page holding the data as one packet.
void SetOggPacketPage(RecordForm *form, const PacketData *data, const OggPageFields &fields) {
    uint32_t size = DataSize(data);
    form->page.fields = fields;
    form->page.lacingCount = OggLacingCount(size);
    form->headLength = OGG_PAGE_HEADER_SIZE + form->page.lacingCount;
    SetBody(form, data->start, size);
}

// The next audio page of the Ogg stream, whichever codec began it: its
// number, and its granule `samples` past the page before.
OggPageFields NextAudioPage(FormState *state, uint64_t samples) {
    uint32_t sequence = OGG_FIRST_AUDIO_PAGE + state->oggPages;
    state->oggPages++;
    state->oggGranule += samples;
    return {state->oggGranule, sequence, 0};
}

// Only the first OpusHead begins the Ogg stream; it is paged with the
// comment page made here behind it.
void FrameOpusHead(const PacketData *data, FormState *state, RecordForm *form) {
    uint32_t size = DataSize(data);
    uint8_t scratch[OPUS_HEAD_MAGIC_SIZE];
    if (state->oggCodec != OGG_NONE || size < OPUS_HEAD_SMALLEST || size > OGG_LARGEST_PACKET)
        return;
    // Its magic says whether it is a head at all; cut short, it cannot be paged.
    const uint8_t *magic = PayloadBytes(data->payload, data->start, OPUS_HEAD_MAGIC_SIZE, scratch);
    if (magic != NULL && !IsOpusHeadMagic(magic))
        return;
    if (CutShort(data, form) || magic == NULL)
        return;
    state->oggCodec = OGG_OPUS;
    state->oggPages = 0;
    state->oggGranule = 0;
    SetOggPacketPage(form, data, {0, 0, OGG_BEGINNING});
    form->tailLength = OggPageSize(OPUS_TAGS_SIZE);
}

void FrameOpusPacket(const PacketData *data, FormState *state, RecordForm *form) {
    uint32_t size = DataSize(data);
    uint8_t scratch[2];
    if (state->oggCodec != OGG_OPUS || size == 0 || size > OGG_LARGEST_PACKET || CutShort(data, form))
        return;
    const uint8_t *toc = PayloadBytes(data->payload, data->start, 1, scratch);
    if (toc == NULL)
        return;
    uint8_t frameCount = 0;
    if (OpusPacketNeedsFrameCount(*toc)) {
        const uint8_t *count = size < 2 ? NULL : PayloadBytes(data->payload, data->start, 2, scratch);
        if (count == NULL)
            return;
        frameCount = count[1];
    }
    SetOggPacketPage(form, data, NextAudioPage(state, OpusPacketSamples(*toc, frameCount)));
}

// The whole samples the data present holds, counted from its length and
// first byte; the record is decoded when it is loaded.
void FrameAdpcm(const PacketData *data, FormState *, RecordForm *form) {
    uint8_t scratch[1];
    uint32_t present = DataPresent(data);
    const uint8_t *first = present == 0 ? NULL : PayloadBytes(data->payload, data->start, 1, scratch);
    if (first == NULL)
        return;
    uint32_t pcm = AdpcmPcmSize(first, present, TagChannels(form->tagByte));
    if (pcm == 0)
        return;
    form->sourceOffset = data->start;
    form->sourceLength = present;
    form->bodyLength = pcm;
}

SpeexRun *SpeexRunOf(const PacketData *data) { return data->memo != NULL ? &data->memo->speex : NULL; }

const uint32_t SPEEX_WALK_BUFFER = 4096; // more than a record of 8 speech frames, the most encoders put in one

// A packet the window does not hold whole is read into a buffer here, or
// into one allocated for a packet larger than usual.
bool WalkSpeexPacketRead(const PacketData *data, SpeexPage *page) {
    uint32_t size = DataSize(data);
    uint8_t usual[SPEEX_WALK_BUFFER];
    uint8_t *scratch = size <= sizeof usual ? usual : (uint8_t *)OsAlloc(size, 0);
    if (scratch == NULL)
        return false;
    const uint8_t *packet = PayloadBytes(data->payload, data->start, size, scratch);
    bool paged = packet != NULL && SpeexPageOf(packet, size, page, SpeexRunOf(data));
    if (scratch != usual)
        OsFree(scratch);
    return paged;
}

// The frames must all be walked, so the whole packet is had: in place where
// the window holds it, as it nearly always does.
inline bool WalkSpeexPacket(const PacketData *data, SpeexPage *page) {
    if (data->end <= data->payload->heldCount)
        return SpeexPageOf(data->payload->held + data->start, DataSize(data), page, SpeexRunOf(data));
    return WalkSpeexPacketRead(data, page);
}

uint32_t SpeexHeaderPagesSize(void) {
    return OggPageSize(SPEEX_HEADER_PACKET_SIZE) + OggPageSize(SPEEX_COMMENT_PACKET_SIZE);
}

// Each frame takes a lacing value at least, so a page's frames fit a byte.
static_assert(SPEEX_LARGEST_LACING <= UINT8_MAX, "a Speex page's frames are counted in a byte");

// Frames that end on byte boundaries, as Flash's do, need no padding: the
// body is the packet's bytes as they lie, and the frames' lengths, which the
// walk noted, give the lacing values.
bool FramesAreWholeBytes(const SpeexPage *page) { return page->wholeBytes && page->frameBits[0] != 0; }

// The first Speex record with a frame begins the Ogg stream unless Opus has;
// each record's frames go on one page, 320 samples a frame.
void FrameSpeex(const PacketData *data, FormState *state, RecordForm *form) {
    SpeexPage *page = &form->page.speex;
    if (state->oggCodec == OGG_OPUS || CutShort(data, form) || !WalkSpeexPacket(data, page))
        return;
    form->page.speexHeaderPages = state->oggCodec == OGG_NONE;
    state->oggCodec = OGG_SPEEX;
    form->page.fields = NextAudioPage(state, (uint64_t)SPEEX_FRAME_SAMPLES * page->frames);
    form->page.lacingCount = page->lacingCount;
    form->headLength =
        (form->page.speexHeaderPages ? SpeexHeaderPagesSize() : 0) + OGG_PAGE_HEADER_SIZE + page->lacingCount;
    form->sourceOffset = data->start;
    form->sourceLength = DataSize(data);
    form->bodyLength = page->bodySize;
    if (FramesAreWholeBytes(page)) {
        form->bodyMade = 0;
        form->sourceLength = page->bodySize;
    }
}

// ---- What the rules write ----

void WriteAdtsHead(const RecordForm *form, const uint8_t *, uint8_t *head) {
    WriteAdtsHeader(&form->adts, form->bodyLength, head);
}

void WriteFlacStreamHead(const RecordForm *, const uint8_t *, uint8_t *head) { WriteFlacHead(head); }

void WriteOggPacketPageHead(const RecordForm *form, const uint8_t *body, uint8_t *head) {
    WriteOggLacing(form->bodyLength, head + OGG_PAGE_HEADER_SIZE);
    WriteOggPageHeader(&form->page.fields, form->page.lacingCount, body, form->bodyLength, head);
}

void WriteAdpcmSamples(const RecordForm *form, const uint8_t *source, uint8_t *body) {
    DecodeAdpcm(source, form->sourceLength, TagChannels(form->tagByte), body);
}

void WriteOpusTagsPage(const RecordForm *, uint8_t *tail) {
    const OggPageFields tags = {0, 1, 0};
    WriteOggPage(&tags, opusTags, OPUS_TAGS_SIZE, tail);
}

// The lacing values go last in the head, just before the body.
void WriteSpeexBody(const RecordForm *form, const uint8_t *source, uint8_t *body) {
    WriteSpeexPage(source, form->sourceLength, form->page.speex.frameBits, body, body - form->page.lacingCount);
}

void WriteSpeexHead(const RecordForm *form, const uint8_t *body, uint8_t *head) {
    if (form->page.speexHeaderPages) {
        uint8_t header[SPEEX_HEADER_PACKET_SIZE];
        WriteSpeexHeaderPacket(header);
        const OggPageFields first = {0, 0, OGG_BEGINNING}, comment = {0, 1, 0};
        head += WriteOggPage(&first, header, sizeof header, head);
        head += WriteOggPage(&comment, speexCommentPacket, SPEEX_COMMENT_PACKET_SIZE, head);
    }
    // Frames of whole bytes are the body as they lie; only their lacing is made.
    if (!form->bodyMade)
        WriteSpeexLacing(form->page.speex.frameBits, head + OGG_PAGE_HEADER_SIZE);
    WriteOggPageHeader(&form->page.fields, form->page.lacingCount, body, form->bodyLength, head);
}

struct RuleProcs {
    void (*frame)(const PacketData *data, FormState *state, RecordForm *form);
    void (*writeHead)(const RecordForm *form, const uint8_t *body, uint8_t *head);   // null: none
    void (*writeBody)(const RecordForm *form, const uint8_t *source, uint8_t *body); // null: a copy
    void (*writeTail)(const RecordForm *form, uint8_t *tail);                        // null: none
};

const RuleProcs rules[RULE_COUNT] = {
    /* RULE_NOTHING */ {NULL, NULL, NULL, NULL},
    /* RULE_COPY */ {FrameCopy, NULL, NULL, NULL},
    /* RULE_AAC_CONFIG */ {FrameAacConfig, NULL, NULL, NULL},
    /* RULE_AAC_FRAME */ {FrameAacFrame, WriteAdtsHead, NULL, NULL},
    /* RULE_FLAC_HEAD */ {FrameFlacHead, WriteFlacStreamHead, NULL, NULL},
    /* RULE_OPUS_HEAD */ {FrameOpusHead, WriteOggPacketPageHead, NULL, WriteOpusTagsPage},
    /* RULE_OPUS_PACKET */ {FrameOpusPacket, WriteOggPacketPageHead, NULL, NULL},
    /* RULE_ADPCM */ {FrameAdpcm, NULL, WriteAdpcmSamples, NULL},
    /* RULE_SPEEX */ {FrameSpeex, WriteSpeexHead, WriteSpeexBody, NULL},
};

} // namespace

const CodecEntry *TagLegacyCodec(uint8_t tagByte) {
    return TagSoundFormat(tagByte) == SOUND_FORMAT_ENHANCED ? NULL : LegacyCodec(TagSoundFormat(tagByte));
}

const CodecEntry *EnhancedCodec(uint32_t fourcc) {
    for (const FourCCCodec &entry : enhancedCodecs)
        if (entry.fourcc == fourcc)
            return &entry.codec;
    return NULL;
}

void ApplyRule(FormRule rule, const PacketData *data, FormState *state, RecordForm *form) {
    form->rule = rule;
    form->bodyMade = rules[rule].writeBody != NULL;
    if (rules[rule].frame != NULL)
        rules[rule].frame(data, state, form);
}

void WriteRuleHead(const RecordForm *form, const uint8_t *body, uint8_t *head) {
    if (rules[form->rule].writeHead != NULL)
        rules[form->rule].writeHead(form, body, head);
}

void WriteRuleTail(const RecordForm *form, uint8_t *tail) {
    if (rules[form->rule].writeTail != NULL)
        rules[form->rule].writeTail(form, tail);
}

void WriteRuleBody(const RecordForm *form, const uint8_t *source, uint8_t *body) {
    if (form->bodyMade)
        rules[form->rule].writeBody(form, source, body);
    else if (body != source)
        memmove(body, source, form->bodyLength);
}
