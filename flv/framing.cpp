/*
 * Decides what one audio record adds to the stream and makes those bytes. FrameAudioRecord resets
 * the form and reads the tag byte. FramePacket then picks the codec and applies its rule to the
 * shared FormState, and a WAV header goes in front when the first audio record's codec has a WAV
 * format tag. MakeContribution writes head, body and tail into one buffer. ContributionRoom and
 * SourcePlacement tell a caller how large that buffer must be and where to read the source into
 * it.
 */
#include "flv/framing.h"

#include <string.h>

namespace {

// Only the fields every record sets; the rest are the rule's.
void StartForm(RecordForm *form, uint32_t present, uint32_t size) {
    form->codec = NULL;
    form->rule = RULE_NOTHING;
    // A record cut short by the file's end has present below size and is not whole.
    form->whole = present == size;
    form->tagByte = 0;
    form->wavHeader = 0;
    form->bodyMade = 0;
    form->headLength = 0;
    form->sourceOffset = 0;
    form->sourceLength = 0;
    form->bodyLength = 0;
    form->tailLength = 0;
    form->undeliverable = 0;
}

void FramePacket(const PayloadSource *payload, uint8_t tagByte, FormState *state, RecordForm *form, FramingMemo *memo) {
    AudioPacket packet;
    bool parsed = ParseAudioPacket(payload, tagByte, &packet);
    // A legacy tag names its codec in its first byte, whatever follows.
    if (!packet.enhanced)
        form->codec = LegacyCodec(TagSoundFormat(tagByte));
    if (!parsed)
        return;
    // An enhanced codec is known only from a parsed packet's FourCC.
    if (packet.enhanced)
        form->codec = EnhancedCodec(packet.fourcc);
    if (form->codec == NULL)
        return;
    // The rule reads only as far as the file holds: packet.end 1000 with 600 bytes present gives
    // 600.
    uint32_t presentEnd = payload->present < packet.end ? payload->present : (uint32_t)packet.end;
    PacketData data = {payload, packet.start, packet.end, presentEnd, memo};
    ApplyRule(RuleForPacket(form->codec, packet.packetType), &data, state, form);
}

uint32_t WavHeaderLength(const RecordForm *form) { return form->wavHeader ? (uint32_t)WAV_HEADER_SIZE : 0; }

} // namespace

FormState InitialFormState(void) {
    FormState state;
    memset(&state, 0, sizeof state);
    return state;
}

uint32_t FrameAudioRecord(FlvReader *reader, uint32_t size, const FormState *before, FormState *after, RecordForm *form,
                          FramingMemo *memo) {
    *after = *before;
    PayloadSource payload = CurrentPayload(reader, size);
    StartForm(form, payload.present, size);
    uint8_t scratch[1];
    // An empty payload has no tag byte: it adds nothing and, since after is still a copy of
    // before, does not count as the first audio record.
    const uint8_t *tagByte = size == 0 ? NULL : PayloadBytes(&payload, 0, 1, scratch);
    if (tagByte == NULL)
        return 0;
    form->tagByte = *tagByte;
    bool firstAudio = !before->firstAudioMet;
    after->firstAudioMet = 1;
    FramePacket(&payload, *tagByte, after, form, memo);
    // Checked after the rule, so the WAV header's 44 bytes lead any head the rule set; MakeHead
    // writes them at the start.
    if (firstAudio && form->codec != NULL && form->codec->wavFormatTag != 0) {
        form->wavHeader = 1;
        form->headLength += WAV_HEADER_SIZE;
    }
    return ContributionLength(form);
}

bool BodyIsSource(const RecordForm *form) { return !form->bodyMade; }

uint32_t ContributionRoom(const RecordForm *form, bool sourceInBuffer) {
    // A transformed body is made from source bytes lying behind the contribution, so the buffer
    // holds both; a copied body is read straight into its place behind the head.
    bool sourceBehind = sourceInBuffer && form->bodyMade;
    return ContributionLength(form) + (sourceBehind ? form->sourceLength : 0);
}

uint32_t SourcePlacement(const RecordForm *form) {
    return form->bodyMade ? ContributionLength(form) : form->headLength;
}

void MakeHead(const RecordForm *form, uint64_t streamLength, const uint8_t *body, uint8_t *out) {
    uint32_t wavLength = WavHeaderLength(form);
    if (form->wavHeader) {
        WavFormat format = WavFormatOf(form);
        // The WAV header states the bytes after itself: the stream length less 44, or 0 for a
        // shorter stream.
        WriteWavHeader(&format, streamLength >= WAV_HEADER_SIZE ? streamLength - WAV_HEADER_SIZE : 0, out);
    }
    if (form->headLength > wavLength)
        WriteRuleHead(form, body, out + wavLength);
}

void MakeContribution(const RecordForm *form, uint64_t streamLength, const uint8_t *source, uint8_t *out) {
    uint8_t *body = out + form->headLength;
    WriteRuleBody(form, source, body);
    MakeHead(form, streamLength, body, out);
    if (form->tailLength > 0)
        WriteRuleTail(form, body + form->bodyLength);
}

WavFormat WavFormatOf(const RecordForm *form) {
    const CodecEntry *codec = form->codec;
    WavFormat format;
    format.formatTag = codec->wavFormatTag;
    format.channels = TagChannels(form->tagByte);
    // A codec's fixed rate and WAV sample size take precedence over what the tag byte's bits
    // state.
    format.rate = codec->fixedRate != 0 ? codec->fixedRate : TagRate(form->tagByte);
    format.bitsPerSample = codec->wavBits != 0 ? codec->wavBits : TagSampleBits(form->tagByte);
    return format;
}
