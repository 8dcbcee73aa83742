// Writes large, realistic FLV files for the benchmarks, fast and the same on
// every run: a script tag with onMetaData, AAC (or MP3) and H.264 sequence
// headers, then audio and video tags interleaved by timestamp. Payloads
// after the codec headers are pseudo-random bytes; nothing here decodes them.
//
//   make_flv av     BYTES OUT [CODEC]  audio ~400 B every 26 ms, video
//                                      4-30 KB every 33 ms, a 150-400 KB
//                                      keyframe every 2 s
//   make_flv audio  BYTES OUT [CODEC]  the audio tags alone
//   make_flv huge   BYTES OUT [CODEC]  few video records of 12-16 MiB, a
//                                      second of audio tags between them
//   make_flv sparse BYTES OUT [CODEC]  like huge, but the video payloads are
//                                      holes: a recording of any size that
//                                      costs nothing on disk
//
// CODEC is aac (the default), mp3, adpcm, speex, speex1 or opus. ADPCM is
// 44.1 kHz stereo, 4-bit codes, one 4096-sample block a tag, as Flash writes
// it: 4102 bytes every 93 ms (any bits are valid codes). Speex tags hold two
// wideband frames (narrowband mode 5, wideband submode 1, 42 bytes each: 16.8
// kbit/s) every 40 ms, as Flash and Red5 write them; speex1 tags one frame or
// two, at random, the hardest case for the frame walk. Opus, the same kind of
// voice recording at a like bit rate, is enhanced FLV: an OpusHead, then a
// 20 ms packet of 40-90 bytes a tag (16-36 kbit/s). Prints the bytes
// written and the largest payload, which the memory figure is set against.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace {

enum : uint8_t { AUDIO_TAG = 8, VIDEO_TAG = 9, SCRIPT_TAG = 18 };

const double videoInterval = 1000.0 / 30;
const uint32_t keyframeInterval = 2000;
const uint32_t hugeVideoMin = 12u << 20, hugeVideoMax = 16777215; // the largest payload a tag can say

// AAC LC, 44100 Hz, stereo.
const uint8_t aacSequenceHeader[] = {0xAF, 0x00, 0x12, 0x10};
// H.264 main profile 1280x720, as an encoder writes it.
const uint8_t avcSequenceHeader[] = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x4d, 0x40, 0x1f, 0xff, 0xe1, 0x00,
                                     0x19, 0x67, 0x4d, 0x40, 0x1f, 0xec, 0xa0, 0x28, 0x02, 0xdd, 0x80, 0x88,
                                     0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0xe0, 0x78, 0xc1,
                                     0x8c, 0xb0, 0x01, 0x00, 0x05, 0x68, 0xeb, 0xe3, 0xcb, 0x20};

struct Random {
    uint64_t state;
    uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint32_t Between(uint32_t low, uint32_t high) { return low + (uint32_t)(Next() % (high - low + 1)); }
};

struct Writer {
    FILE *out;
    uint64_t written;
    uint32_t previousTagSize;
    uint32_t largestPayload;
    Random random;
    std::vector<uint8_t> scratch;
    const struct AudioCodec *audio;
    bool holes;                                       // video payloads are left as holes
    std::vector<std::vector<uint8_t>> speexTags = {}; // whole payloads, picked from
};

// What the audio tags of a codec look like: their first bytes, the rest
// pseudo-random, and how often they come; or a procedure of its own that
// writes a tag and says the time it covers.
struct AudioCodec {
    const char *name; // on the command line
    uint8_t codecId;  // onMetaData's audiocodecid: the SoundFormat
    uint8_t head[3];  // each tag's first payload bytes
    uint32_t headSize;
    uint32_t smallest; // payload size, head included
    uint32_t largest;
    uint32_t intervalMs;        // between tags
    const uint8_t *sequenceTag; // the payload of a tag before the first frame, or null
    uint32_t sequenceTagSize;
    uint32_t (*put)(Writer *w, uint32_t timestamp); // null: the head, then pseudo-random bytes
};

void Put(Writer *w, const void *bytes, size_t count) {
    if (fwrite(bytes, 1, count, w->out) != count) {
        perror("make_flv: write");
        exit(1);
    }
    w->written += count;
}

void PutBigEndian(uint8_t *at, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        at[i] = (uint8_t)value;
}

void SkipHole(Writer *w, uint32_t size) {
    if (fseeko(w->out, (off_t)size, SEEK_CUR) != 0) {
        perror("make_flv: seek");
        exit(1);
    }
    w->written += size;
}

// One record: the previous tag size, the tag header, the codec header bytes
// and `size` payload bytes in all, the rest pseudo-random.
void PutTag(Writer *w, uint8_t type, uint32_t timestamp, const uint8_t *head, uint32_t headSize, uint32_t size) {
    uint8_t header[15];
    PutBigEndian(header, w->previousTagSize, 4);
    header[4] = type;
    PutBigEndian(header + 5, size, 3);
    PutBigEndian(header + 8, timestamp & 0xFFFFFF, 3);
    header[11] = (uint8_t)(timestamp >> 24);
    PutBigEndian(header + 12, 0, 3);
    Put(w, header, sizeof header);
    w->previousTagSize = size + 11;
    if (size > w->largestPayload)
        w->largestPayload = size;
    if (w->holes && type == VIDEO_TAG && size > headSize) {
        Put(w, head, headSize);
        SkipHole(w, size - headSize);
        return;
    }
    w->scratch.resize(size + 8);
    memcpy(w->scratch.data(), head, headSize);
    for (uint32_t i = headSize; i < size; i += 8) {
        uint64_t bits = w->random.Next();
        memcpy(w->scratch.data() + i, &bits, 8);
    }
    Put(w, w->scratch.data(), size);
    if (size > w->largestPayload)
        w->largestPayload = size;
}

void PutAmfString(std::string &out, const char *text) {
    size_t n = strlen(text);
    out.push_back((char)(n >> 8));
    out.push_back((char)n);
    out.append(text, n);
}

void PutAmfNumber(std::string &out, const char *key, double value) {
    PutAmfString(out, key);
    out.push_back(0x00);
    uint64_t bits;
    memcpy(&bits, &value, 8);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back((char)(bits >> shift));
}

void PutMetadata(Writer *w, bool video) {
    std::string amf;
    amf.push_back(0x02);
    PutAmfString(amf, "onMetaData");
    amf.push_back(0x08);
    amf.append(std::string("\0\0\0", 3)).push_back(video ? 5 : 2);
    PutAmfNumber(amf, "duration", 0);
    PutAmfNumber(amf, "audiocodecid", w->audio->codecId);
    if (video) {
        PutAmfNumber(amf, "videocodecid", 7);
        PutAmfNumber(amf, "width", 1280);
        PutAmfNumber(amf, "height", 720);
    }
    PutAmfNumber(amf, "audiosamplerate", 44100);
    amf.append("\0\0\x09", 3);
    PutTag(w, SCRIPT_TAG, 0, (const uint8_t *)amf.data(), (uint32_t)amf.size(), (uint32_t)amf.size());
}

void PutFileHeader(Writer *w, bool video) {
    const uint8_t header[9] = {'F', 'L', 'V', 1, (uint8_t)(video ? 5 : 4), 0, 0, 0, 9};
    Put(w, header, sizeof header);
}

// ---- Speex and Opus ----

const uint32_t speexFrameInterval = 20, opusInterval = 20; // ms
const uint32_t speexFramesOfTag[] = {1, 2};
const int speexModeFiveBits = 300, speexSubmodeOneBits = 36; // each with its leading mode bits
// Opus in enhanced FLV: SequenceStart, then CodedFrames.
const uint8_t opusHeadTag[] = {0x90, 'O', 'p', 'u',  's',  'O',  'p',  'u',  's',  'H',  'e',  'a',
                               'd',  1,   1,   0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t opusFrameTag[] = {0x91, 'O', 'p', 'u', 's', 0x78}; // hybrid, 20 ms, mono, one frame

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bits;
    void Put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; i--, bits++) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= (uint8_t)(((value >> i) & 1) << (7 - bits % 8));
        }
    }
};

// A Speex tag of `frames` wideband frames joined bit by bit, the last byte
// padded with a 0 and 1s as the encoder does: a few of them, made once, are
// enough for the walk to take its real path.
std::vector<uint8_t> SpeexTag(Random *random, uint32_t frames) {
    BitWriter bits = {{0xB2}, 8}; // Speex, rate bits 0, 16-bit, mono, as Flash writes it
    for (uint32_t f = 0; f < frames; f++) {
        bits.Put(0x05, 5); // a narrowband part of mode 5
        for (int i = 5; i < speexModeFiveBits; i += 8)
            bits.Put(random->Next() & 0xFF, speexModeFiveBits - i < 8 ? speexModeFiveBits - i : 8);
        bits.Put(0x9, 4); // a wideband layer of submode 1
        bits.Put(random->Next(), speexSubmodeOneBits - 4);
    }
    if (bits.bits % 8 != 0)
        bits.Put(0, 1);
    while (bits.bits % 8 != 0)
        bits.Put(1, 1);
    return bits.bytes;
}

void MakeSpeexTags(Writer *w) {
    for (int i = 0; i < 16; i++)
        w->speexTags.push_back(SpeexTag(&w->random, speexFramesOfTag[i % 2]));
}

// A tag of one frame or two (`oneOrTwo`), else always two; the time it covers.
uint32_t PutSpeexTag(Writer *w, uint32_t timestamp, bool oneOrTwo) {
    if (w->speexTags.empty())
        MakeSpeexTags(w);
    uint32_t pick = w->random.Between(0, (uint32_t)w->speexTags.size() - 1) | (oneOrTwo ? 0 : 1);
    const std::vector<uint8_t> &tag = w->speexTags[pick];
    PutTag(w, AUDIO_TAG, timestamp, tag.data(), (uint32_t)tag.size(), (uint32_t)tag.size());
    return speexFramesOfTag[pick % 2] * speexFrameInterval;
}

uint32_t PutSpeexTwo(Writer *w, uint32_t timestamp) { return PutSpeexTag(w, timestamp, false); }
uint32_t PutSpeexOneOrTwo(Writer *w, uint32_t timestamp) { return PutSpeexTag(w, timestamp, true); }

uint32_t PutOpusAudio(Writer *w, uint32_t timestamp) {
    PutTag(w, AUDIO_TAG, timestamp, opusFrameTag, sizeof opusFrameTag, w->random.Between(45, 95));
    return opusInterval;
}

const AudioCodec audioCodecs[] = {
    {"aac", 10, {0xAF, 0x01}, 2, 360, 440, 26, aacSequenceHeader, sizeof aacSequenceHeader, NULL},
    {"mp3", 2, {0x2F, 0xFF, 0xFB}, 3, 360, 440, 26, NULL, 0, NULL},
    // 44.1 kHz 16-bit stereo; 4-bit codes: 2 + 2 x 22 + 4095 x 8 bits.
    {"adpcm", 1, {0x1F, 0x80}, 2, 4102, 4102, 93, NULL, 0, NULL},
    {"speex", 11, {}, 0, 0, 0, 0, NULL, 0, PutSpeexTwo},
    {"speex1", 11, {}, 0, 0, 0, 0, NULL, 0, PutSpeexOneOrTwo},
    {"opus", 9, {}, 0, 0, 0, 0, opusHeadTag, sizeof opusHeadTag, PutOpusAudio},
};

const AudioCodec *FindAudioCodec(const std::string &name) {
    for (const AudioCodec &codec : audioCodecs)
        if (name == codec.name)
            return &codec;
    return NULL;
}

// One audio tag; the time it covers in ms.
uint32_t PutAudio(Writer *w, uint32_t timestamp) {
    const AudioCodec *audio = w->audio;
    if (audio->put != NULL)
        return audio->put(w, timestamp);
    PutTag(w, AUDIO_TAG, timestamp, audio->head, audio->headSize, w->random.Between(audio->smallest, audio->largest));
    return audio->intervalMs;
}

void PutAudioSequenceHeader(Writer *w) {
    const AudioCodec *audio = w->audio;
    if (audio->sequenceTag != NULL)
        PutTag(w, AUDIO_TAG, 0, audio->sequenceTag, audio->sequenceTagSize, audio->sequenceTagSize);
}

void PutVideo(Writer *w, uint32_t timestamp, bool keyframe) {
    static const uint8_t key[] = {0x17, 0x01, 0, 0, 0};
    static const uint8_t inter[] = {0x27, 0x01, 0, 0, 0};
    uint32_t size = keyframe ? w->random.Between(150000, 400000) : w->random.Between(4000, 30000);
    PutTag(w, VIDEO_TAG, timestamp, keyframe ? key : inter, sizeof key, size);
}

void WriteAudioVideo(Writer *w, uint64_t target, bool video) {
    PutFileHeader(w, video);
    PutMetadata(w, video);
    if (video)
        PutTag(w, VIDEO_TAG, 0, avcSequenceHeader, sizeof avcSequenceHeader, sizeof avcSequenceHeader);
    PutAudioSequenceHeader(w);
    uint32_t audioTime = 0, videoFrame = 0;
    while (w->written < target) {
        uint32_t videoTime = (uint32_t)(videoFrame * videoInterval);
        if (!video || audioTime <= videoTime) {
            audioTime += PutAudio(w, audioTime);
        } else {
            uint32_t previousKey =
                videoFrame == 0 ? 0 : (uint32_t)((videoFrame - 1) * videoInterval) / keyframeInterval;
            PutVideo(w, videoTime, videoFrame == 0 || videoTime / keyframeInterval != previousKey);
            videoFrame++;
        }
    }
}

void WriteHugeRecords(Writer *w, uint64_t target) {
    PutFileHeader(w, true);
    PutMetadata(w, true);
    PutTag(w, VIDEO_TAG, 0, avcSequenceHeader, sizeof avcSequenceHeader, sizeof avcSequenceHeader);
    PutAudioSequenceHeader(w);
    static const uint8_t key[] = {0x17, 0x01, 0, 0, 0};
    uint32_t second = 0;
    while (w->written < target) {
        PutTag(w, VIDEO_TAG, second * 1000, key, sizeof key, w->random.Between(hugeVideoMin, hugeVideoMax));
        for (uint32_t t = 0; t < 1000;)
            t += PutAudio(w, second * 1000 + t);
        second++;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: make_flv av|audio|huge|sparse BYTES OUT [aac|mp3|adpcm|speex|speex1|opus]\n");
        return 2;
    }
    std::string kind = argv[1];
    uint64_t target = strtoull(argv[2], NULL, 10);
    const AudioCodec *audio = FindAudioCodec(argc == 5 ? argv[4] : "aac");
    if (audio == NULL) {
        fprintf(stderr, "make_flv: unknown audio codec %s\n", argv[4]);
        return 2;
    }
    Writer w = {fopen(argv[3], "wb"), 0, 0, 0, {0x9E3779B97F4A7C15ull}, {}, audio, kind == "sparse"};
    if (w.out == NULL) {
        perror(argv[3]);
        return 1;
    }
    static char buffer[1 << 20];
    setvbuf(w.out, buffer, _IOFBF, sizeof buffer);
    if (kind == "av" || kind == "audio") {
        WriteAudioVideo(&w, target, kind == "av");
    } else if (kind == "huge" || kind == "sparse") {
        WriteHugeRecords(&w, target);
    } else {
        fprintf(stderr, "make_flv: unknown kind %s\n", kind.c_str());
        return 2;
    }
    uint8_t closing[4];
    PutBigEndian(closing, w.previousTagSize, 4);
    Put(&w, closing, sizeof closing);
    if (fclose(w.out) != 0) {
        perror("make_flv: close");
        return 1;
    }
    printf("%llu %u\n", (unsigned long long)w.written, w.largestPayload);
    return 0;
}
