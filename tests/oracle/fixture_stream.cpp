/*
 * Works out, from an FLV file's bytes alone, the stream expected for one audio track. ReadRecords
 * walks the records, checking the chain of previous-tag-sizes, and passes each audio payload to
 * AddAudio, which dispatches on the sound format. Legacy AAC and enhanced tags go through the AAC,
 * FLAC, Opus and copy paths; other formats have the bytes after the sound byte copied. A Reading
 * carries the current AAC config, the Opus page state and the collected bytes from tag to tag.
 * StreamOfWellFormedFlv then puts a WAV header sized to those bytes in front when the first audio
 * tag was PCM or G.711.
 */
#include "tests/oracle/fixture_stream.h"

namespace oracle {

namespace {

using mux::Bytes;

// Records are taken to start right after this fixed header; the header's own data-offset field is
// never read.
const size_t FLV_HEADER = 9;
const size_t RECORD_HEADER = 15; // previous tag size and tag header
const uint8_t AUDIO = 8;
// WavHeader gives G.711 streams this rate whatever the sound byte's rate bits hold.
const uint32_t G711_RATE = 8000;
// Indexed by the sound byte's two rate bits (bits 2 and 3).
const uint32_t PCM_RATES[4] = {5512, 11025, 22050, 44100};
// The AAC sampling-frequency table in index order; indexes 13 and up have no rate here.
const uint32_t AAC_RATES[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
const size_t ADTS_HEADER = 7;
// The ADTS frame length is 13 bits and counts the 7-byte header, so the longest raw frame is 8184
// bytes.
const uint32_t ADTS_LONGEST = 8191;

// E.g. bytes 01 02 03 read with bytes=3 give 0x010203.
uint32_t BigEndian(const Bytes &in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | in[at + (size_t)i];
    return value;
}

// Least significant byte first, as WAV fields are laid out.
void PutLittleEndian(Bytes &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

void AppendText(Bytes &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

// FLV sound formats 0 and 3 are PCM; 7 and 8 are G.711 A-law and mu-law.
bool IsPcm(uint8_t format) { return format == 0 || format == 3; }
bool IsG711(uint8_t format) { return format == 7 || format == 8; }

// Reads fields of a bit string, most significant bit first; past the end
// it reads zeros and says so in `overrun`.
struct BitReader {
    const Bytes &bytes;
    size_t bit = 0;
    bool overrun = false;
    uint32_t Get(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i++, bit++) {
            // Once a bit falls past the end, overrun stays set and every later bit reads as zero,
            // so a caller checks it once after all its reads.
            overrun |= bit / 8 >= bytes.size();
            value = value << 1 | (overrun ? 0 : (bytes[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return value;
    }
    uint32_t ObjectType() {
        uint32_t type = Get(5);
        // 31 escapes to 32 plus the next 6 bits, e.g. 31 then 0 gives 32, which AdtsHeaderFor
        // rejects.
        return type == 31 ? 32 + Get(6) : type;
    }
    // The table index of a sampling frequency, written as one or as a
    // 24-bit rate; 13 when the rate is in no entry.
    uint32_t SamplingIndex() {
        uint32_t index = Get(4);
        // 15 escapes to an explicit 24-bit rate, mapped back to its table entry, e.g. 22050 gives
        // 7, while 22000 gives 13.
        if (index != 15)
            return index;
        uint32_t rate = Get(24);
        for (uint32_t i = 0; i < 13; i++)
            if (AAC_RATES[i] == rate)
                return i;
        return 13;
    }
};

// One audio tag's place in the stream and what is carried from tag to tag.
struct Reading {
    // Non-multitrack enhanced tags feed only track 0; legacy tags are added whatever the track.
    uint8_t track;
    bool sawAudio = false;
    // The first audio tag's sound byte, from which WavHeader takes format, rate, size and
    // channels.
    uint8_t wavSoundByte = 0;
    bool wav = false;
    // The latest AudioSpecificConfig, replaced by each sequence header; while it is empty, raw AAC
    // frames add nothing.
    Bytes config;
    bool opusStarted = false;
    // The page sequence number given to the next coded-frames page; it counts up from 2.
    uint32_t opusSequence = 2;
    // Total samples of every Opus packet so far, written as each page's granule position.
    uint64_t granule = 0;
    Bytes stream;
    std::string why;
};

// A raw frame is kept only with the ADTS header its config calls for, so an unusable config drops
// its frames until a good one arrives.
void AddAacFrame(Reading *reading, const Bytes &raw) {
    Bytes header;
    if (reading->config.empty() || !AdtsHeaderFor(reading->config, raw.size(), &header))
        return;
    reading->stream.insert(reading->stream.end(), header.begin(), header.end());
    reading->stream.insert(reading->stream.end(), raw.begin(), raw.end());
}

// Data already opening with the marker is copied as it is. Otherwise its first 34 bytes are taken
// as a STREAMINFO body, behind the marker and a metadata block header: 0x80 (last block, type 0)
// and a 24-bit length of 34. Bytes beyond 34 are left out, and data under 34 bytes adds nothing.
void AddFlacHead(Reading *reading, const Bytes &data) {
    const Bytes marker = {'f', 'L', 'a', 'C'};
    if (data.size() >= 4 && Bytes(data.begin(), data.begin() + 4) == marker) {
        reading->stream.insert(reading->stream.end(), data.begin(), data.end());
        return;
    }
    if (data.size() < 34)
        return;
    Bytes head = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    head.insert(head.end(), data.begin(), data.begin() + 34);
    reading->stream.insert(reading->stream.end(), head.begin(), head.end());
}

void AddOpus(Reading *reading, uint8_t packetType, const Bytes &data) {
    const std::string HEAD = "OpusHead";
    // Only the first sequence start that holds an OpusHead of at least 19 bytes opens the Ogg
    // stream; later ones are ignored, and coded frames before it add nothing.
    if (packetType == mux::SEQUENCE_START && !reading->opusStarted && data.size() >= 19 &&
        std::string(data.begin(), data.begin() + 8) == HEAD) {
        Bytes pages = mux::AddonOpusOgg(data, {});
        reading->stream.insert(reading->stream.end(), pages.begin(), pages.end());
        reading->opusStarted = true;
    } else if (packetType == mux::CODED_FRAMES && reading->opusStarted && !data.empty()) {
        // Cumulative, e.g. two packets of 960 samples give pages at 960 and 1920.
        reading->granule += mux::OpusPacketSamples(data);
        Bytes page = mux::OggPage(0, reading->granule, mux::ADDON_OGG_SERIAL, reading->opusSequence++, data);
        reading->stream.insert(reading->stream.end(), page.begin(), page.end());
    }
}

// Any FourCC or packet type not matched below adds nothing; FLAC coded frames are copied as they
// are, after the head AddFlacHead built.
void AddTrackData(Reading *reading, const std::string &fourCc, uint8_t packetType, const Bytes &data) {
    bool copied = fourCc == ".mp3" || fourCc == "ac-3" || fourCc == "ec-3" || fourCc == "fLaC";
    if (fourCc == "mp4a" && packetType == mux::SEQUENCE_START)
        reading->config = data;
    else if (fourCc == "mp4a" && packetType == mux::CODED_FRAMES)
        AddAacFrame(reading, data);
    else if (fourCc == "fLaC" && packetType == mux::SEQUENCE_START)
        AddFlacHead(reading, data);
    else if (copied && packetType == mux::CODED_FRAMES)
        reading->stream.insert(reading->stream.end(), data.begin(), data.end());
    else if (fourCc == "Opus")
        AddOpus(reading, packetType, data);
}

// The fields of an enhanced tag, up to the first track.
struct Enhanced {
    uint8_t packetType;
    bool multitrack = false;
    uint8_t multitrackType = 0;
    std::string fourCc;
    size_t at = 1;
};

// Each ModEx prefix has a size byte holding size minus one, e.g. 0 skips one byte, and 255 escapes
// to a 16-bit size minus one. A many-codecs multitrack tag has no FourCC here, since each track
// carries its own. Returns 0 when the FourCC does not fit.
int ReadEnhancedHead(const Bytes &p, Enhanced *head) {
    head->packetType = p[0] & 0x0F;
    while (head->packetType == mux::MOD_EX) {
        size_t size = (size_t)p.at(head->at++) + 1;
        if (size == 256) {
            size = BigEndian(p, head->at, 2) + 1u;
            head->at += 2;
        }
        head->at += size;
        // The byte after each ModEx body holds the next packet type in its low nibble.
        head->packetType = p.at(head->at++) & 0x0F;
    }
    if (head->packetType == mux::MULTITRACK) {
        head->multitrack = true;
        // The high nibble is the multitrack type and the low nibble the real packet type.
        head->multitrackType = p.at(head->at) >> 4;
        head->packetType = p.at(head->at++) & 0x0F;
    }
    if (!head->multitrack || head->multitrackType != mux::MANY_TRACKS_MANY_CODECS) {
        if (head->at + 4 > p.size())
            return 0;
        head->fourCc = std::string(p.begin() + (long)head->at, p.begin() + (long)head->at + 4);
        head->at += 4;
    }
    return head->at <= p.size();
}

void AddEnhanced(Reading *reading, const Bytes &p) {
    Enhanced head;
    if (!ReadEnhancedHead(p, &head))
        return;
    if (!head.multitrack) {
        if (reading->track == 0)
            AddTrackData(reading, head.fourCc, head.packetType, Bytes(p.begin() + (long)head.at, p.end()));
        return;
    }
    // Each entry holds its own FourCC when the codecs differ, a one-byte id, and a 24-bit size
    // unless the tag holds one track, whose data then runs to the end. A cut-short entry ends the
    // search with nothing added, and only the first entry with the wanted id is used.
    for (size_t at = head.at; at < p.size();) {
        bool ownCodec = head.multitrackType == mux::MANY_TRACKS_MANY_CODECS;
        bool sized = head.multitrackType != mux::ONE_TRACK;
        if (at + (ownCodec ? 4 : 0) + 1 + (sized ? 3 : 0) > p.size())
            return;
        std::string fourCc = head.fourCc;
        if (ownCodec) {
            fourCc = std::string(p.begin() + (long)at, p.begin() + (long)at + 4);
            at += 4;
        }
        uint8_t id = p[at++];
        size_t size = p.size() - at;
        if (sized) {
            size = BigEndian(p, at, 3);
            at += 3;
        }
        if (at + size > p.size())
            return;
        if (id == reading->track) {
            AddTrackData(reading, fourCc, head.packetType, Bytes(p.begin() + (long)at, p.begin() + (long)(at + size)));
            return;
        }
        at += size;
    }
}

void AddLegacyAac(Reading *reading, const Bytes &p) {
    if (p.size() < 2)
        return;
    Bytes data(p.begin() + 2, p.end());
    // Byte 1 is the AAC packet type; other types, and payloads under 2 bytes, add nothing.
    if (p[1] == mux::AAC_SEQUENCE_HEADER)
        reading->config = data;
    else if (p[1] == mux::AAC_RAW)
        AddAacFrame(reading, data);
}

void AddAudio(Reading *reading, const Bytes &p) {
    if (p.empty())
        return;
    uint8_t format = p[0] >> 4;
    // Only the first audio tag decides on a WAV: a PCM tag after a tag of another format does not
    // start one.
    if (!reading->sawAudio && (IsPcm(format) || IsG711(format))) {
        reading->wav = true;
        reading->wavSoundByte = p[0];
    }
    reading->sawAudio = true;
    if (format == mux::SOUND_FORMAT_AAC)
        AddLegacyAac(reading, p);
    else if (format == mux::SOUND_FORMAT_ENHANCED)
        AddEnhanced(reading, p);
    else
        reading->stream.insert(reading->stream.end(), p.begin() + 1, p.end());
}

// Each record's previous-tag-size is the one before it; the file ends with
// the last one's, exactly.
int ReadRecords(const Bytes &flv, Reading *reading) {
    // The file must hold the header and the first previous-tag-size, and start with the FLV
    // signature.
    if (flv.size() < FLV_HEADER + 4 || BigEndian(flv, 0, 3) != 0x464C56) {
        reading->why = "no FLV header";
        return 0;
    }
    uint32_t previous = 0;
    size_t at = FLV_HEADER;
    while (at + RECORD_HEADER <= flv.size()) {
        // The 24-bit data size follows the 4-byte previous size and the type byte.
        uint32_t size = BigEndian(flv, at + 5, 3);
        if (BigEndian(flv, at, 4) != previous || at + RECORD_HEADER + size > flv.size()) {
            reading->why = "record at " + std::to_string(at) + " is not well-formed";
            return 0;
        }
        if (flv[at + 4] == AUDIO)
            AddAudio(reading, Bytes(flv.begin() + (long)(at + RECORD_HEADER),
                                    flv.begin() + (long)(at + RECORD_HEADER + size)));
        // The next previous-tag-size counts the 11-byte tag header, e.g. 100 data bytes give 111.
        previous = size + 11;
        at += RECORD_HEADER + size;
    }
    // Exactly four bytes, holding the last record's size, must remain; trailing bytes or a partial
    // record fail the whole file.
    if (at + 4 != flv.size() || BigEndian(flv, at, 4) != previous) {
        reading->why = "the file does not end with the last record's size";
        return 0;
    }
    return 1;
}

} // namespace

// Bits after the core object type, such as the GASpecificConfig, are never read, so a config may
// end right after it. E.g. bits 00010 0100 0010 give type 2, index 4 and two channels.
int AdtsHeaderFor(const Bytes &config, size_t rawBytes, Bytes *header) {
    BitReader bits{config};
    uint32_t objectType = bits.ObjectType();
    uint32_t samplingIndex = bits.SamplingIndex();
    uint32_t channels = bits.Get(4);
    // For explicit SBR or PS the first index and channels are kept for the core's header; the
    // extension rate is read past, and the core type that follows replaces 5 or 29. An escaped
    // core or another 5 then fails the range check.
    if (objectType == 5 || objectType == 29) {
        bits.SamplingIndex();
        objectType = bits.ObjectType();
    }
    size_t length = rawBytes + ADTS_HEADER;
    // On any failed check it returns 0 and leaves the header untouched; overrun catches a config
    // cut short at any field read.
    if (bits.overrun || objectType < 1 || objectType > 4 || samplingIndex > 12 || channels < 1 || channels > 7 ||
        rawBytes == 0 || length > ADTS_LONGEST)
        return 0;
    *header = mux::AdtsHeader((uint8_t)objectType, (uint8_t)samplingIndex, (uint8_t)channels, length);
    return 1;
}

// E.g. sound byte 0x3E gives format 3, 44100 Hz, 16 bits and mono, so block align 2 and byte rate
// 88200, in a 44-byte header.
Bytes WavHeader(uint8_t soundByte, uint64_t dataBytes) {
    const uint64_t LARGEST = 0xFFFFFFFFu;
    uint8_t format = soundByte >> 4;
    // WAVE format tags: 1 for PCM, 6 for A-law (FLV 7), 7 for mu-law (FLV 8).
    uint16_t formatTag = IsPcm(format) ? 1 : format == 7 ? 6 : 7;
    uint16_t channels = 1 + (soundByte & 1);
    uint32_t rate = IsPcm(format) ? PCM_RATES[(soundByte >> 2) & 3] : G711_RATE;
    // G.711 is always 8-bit; only PCM reads the size bit.
    uint16_t bits = IsPcm(format) && (soundByte & 2) ? 16 : 8;
    uint16_t blockAlign = (uint16_t)(channels * bits / 8);
    Bytes header;
    AppendText(header, "RIFF");
    // The RIFF size counts the 36 header bytes after its own field; both sizes stop at 0xFFFFFFFF
    // rather than wrap.
    PutLittleEndian(header, std::min(36 + dataBytes, LARGEST), 4);
    AppendText(header, "WAVEfmt ");
    PutLittleEndian(header, 16, 4);
    PutLittleEndian(header, formatTag, 2);
    PutLittleEndian(header, channels, 2);
    PutLittleEndian(header, rate, 4);
    PutLittleEndian(header, (uint64_t)rate * blockAlign, 4);
    PutLittleEndian(header, blockAlign, 2);
    PutLittleEndian(header, bits, 2);
    AppendText(header, "data");
    PutLittleEndian(header, std::min(dataBytes, LARGEST), 4);
    return header;
}

// On malformed records it returns 0 with the reason in `why`, and `stream` is left untouched. A
// file with no audio gives an empty stream and 1.
int StreamOfWellFormedFlv(const Bytes &flv, uint8_t track, Bytes *stream, std::string *why) {
    Reading reading;
    reading.track = track;
    if (!ReadRecords(flv, &reading)) {
        *why = reading.why;
        return 0;
    }
    *stream = reading.wav ? WavHeader(reading.wavSoundByte, reading.stream.size()) : Bytes();
    stream->insert(stream->end(), reading.stream.begin(), reading.stream.end());
    return 1;
}

} // namespace oracle
