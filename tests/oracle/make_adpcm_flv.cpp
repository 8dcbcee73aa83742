// make_adpcm_flv --list: names the variants, one a line.
// make_adpcm_flv FOLDER VARIANT: builds FOLDER/VARIANT.flv, an FLV file of
// Flash ADPCM written by the tests' own encoder (ffmpeg writes only 4-bit
// codes in one 4096-sample block a tag, at 11025 Hz and up), and beside it
// FOLDER/VARIANT.source.s16, the samples it encoded (16-bit little-endian,
// channels interleaved; a record's last sample repeated where the bits that
// fill its last byte hold more). The samples are made here: a tone for each
// channel, a full-scale square wave that drives the predictor and the step
// index to their limits, silence that brings the index down to 0, then a
// louder sweep with some noise.
// make_adpcm_fixtures.sh runs it once per variant and records the command.
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/oracle/adpcm_cases.h"
#include "tests/support/adpcm_encoder.h"
#include "tests/support/flv_muxer.h"

namespace {

using mux::Bytes;

const double seconds = 3.0;
const double pi = 3.14159265358979323846;

// The source's sample of `channel` at frame `frame` of `frames`.
int16_t SourceSample(uint32_t channel, size_t frame, size_t frames, uint32_t rate) {
    double t = (double)frame / rate;
    double part = (double)frame / (double)frames;
    double tone = channel == 0 ? 440.0 : 660.0;
    if (part < 0.4)
        return (int16_t)(16000 * sin(2 * pi * tone * t));
    if (part < 0.55)
        return (int)(t * 2 * 110) % 2 ? 32767 : -32768;
    if (part < 0.7)
        return 0;
    uint32_t noise = (uint32_t)(frame * 2654435761u + channel * 40503u) >> 20; // 0 to 4095
    double sweep = 28000 * sin(2 * pi * (200 + 3000 * (part - 0.7)) * t);
    return (int16_t)(sweep + (double)noise - 2048);
}

std::vector<int16_t> Source(const oracle::AdpcmCase &c) {
    size_t frames = (size_t)(seconds * c.rate);
    std::vector<int16_t> samples;
    for (size_t frame = 0; frame < frames; frame++)
        for (uint32_t channel = 0; channel < c.channels; channel++)
            samples.push_back(SourceSample(channel, frame, frames, c.rate));
    return samples;
}

// The records: the samples cut into the variant's record sizes in turn,
// each encoded with its code size (the variant's, or 2, 3, 4, 5 in turn).
std::vector<fixture::Tag> AudioTags(const oracle::AdpcmCase &c, const std::vector<int16_t> &samples,
                                    std::vector<int16_t> *aimed) {
    adpcm::Encoder encoder;
    encoder.channels = c.channels;
    std::vector<fixture::Tag> tags;
    size_t frames = samples.size() / c.channels;
    for (size_t at = 0, turn = 0; at < frames; turn++) {
        size_t count = c.recordFrames[turn % c.recordSizes];
        if (count > frames - at)
            count = frames - at;
        encoder.codeBits = c.codeBits != 0 ? c.codeBits : 2 + (uint32_t)(turn % 4);
        std::vector<int16_t> part(samples.begin() + (long)(at * c.channels),
                                  samples.begin() + (long)((at + count) * c.channels));
        Bytes payload = {adpcm::TagByte(c.rate, c.channels)};
        Bytes data = adpcm::EncodeRecord(encoder, part, aimed);
        payload.insert(payload.end(), data.begin(), data.end());
        fixture::Tag tag;
        tag.type = fixture::AUDIO;
        tag.payload = payload;
        tag.timestamp = (uint32_t)(at * 1000 / c.rate);
        tags.push_back(tag);
        at += count;
    }
    return tags;
}

Bytes LittleEndian(const std::vector<int16_t> &samples) {
    Bytes out;
    for (int16_t sample : samples) {
        out.push_back((uint8_t)((uint16_t)sample & 0xFF));
        out.push_back((uint8_t)((uint16_t)sample >> 8));
    }
    return out;
}

// Video records between the audio ones, as a muxer leaves them, marked as
// On2 VP6, the video of Flash's era: ffprobe then reads the file without
// trying to make pictures of them.
std::vector<fixture::Tag> WithVp6Video(const std::vector<fixture::Tag> &audio) {
    const uint8_t VP6 = 4;
    std::vector<fixture::Tag> tags = mux::WithVideo(audio, 3, 31);
    for (fixture::Tag &tag : tags)
        if (tag.type == fixture::VIDEO)
            tag.payload[0] = (uint8_t)((tag.payload[0] & 0xF0) | VP6);
    return tags;
}

const oracle::AdpcmCase *FindVariant(const std::string &name) {
    for (const oracle::AdpcmCase &c : oracle::adpcmCases)
        if (c.origin == oracle::OUR_ENCODER && name == c.name)
            return &c;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const oracle::AdpcmCase &c : oracle::adpcmCases)
            if (c.origin == oracle::OUR_ENCODER)
                printf("%s\n", c.name);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: make_adpcm_flv --list | FOLDER VARIANT\n");
        return 2;
    }
    const oracle::AdpcmCase *variant = FindVariant(argv[2]);
    if (variant == nullptr) {
        fprintf(stderr, "make_adpcm_flv: no variant %s\n", argv[2]);
        return 2;
    }
    std::vector<int16_t> aimed;
    std::vector<fixture::Tag> tags = WithVp6Video(AudioTags(*variant, Source(*variant), &aimed));
    std::string base = std::string(argv[1]) + "/" + argv[2];
    if (!mux::WriteFile(base + ".flv", fixture::FileBytes(tags)) ||
        !mux::WriteFile(base + ".source.s16", LittleEndian(aimed))) {
        fprintf(stderr, "make_adpcm_flv: cannot write %s\n", base.c_str());
        return 1;
    }
    return 0;
}
