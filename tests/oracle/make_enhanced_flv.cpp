// make_enhanced_flv --list: names the variants, one a line.
// make_enhanced_flv FOLDER VARIANT: builds FOLDER/VARIANT.flv, an enhanced
// FLV file (Enhanced RTMP v2 audio), from the elementary streams ffmpeg
// wrote into FOLDER. When the audio byte stream the file must give is not
// one of those streams as it is, it also writes FOLDER/VARIANT.expected.
// make_fixtures.sh runs it once per variant and records the command.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/oracle/oracle_cases.h"
#include "tests/support/flv_muxer.h"

namespace {

using mux::Bytes;
using fixture::Tag;

// Where the variant's inputs are and what it leaves behind.
struct Job {
    std::string folder;
    std::string variant;
    std::vector<Tag> tags;
    Bytes expected; // written only when not empty
    std::string error;
};

struct Recipe {
    const char *variant;
    int (*build)(Job *job);
};

std::string InputPath(const Job &job, const std::string &name) { return job.folder + "/" + name; }

int Fail(Job *job, const std::string &error) {
    job->error = error;
    return 0;
}

Tag AudioTag(const Bytes &payload, uint64_t samples, uint32_t rate) {
    Tag tag;
    tag.type = fixture::AUDIO;
    tag.payload = payload;
    tag.timestamp = (uint32_t)(samples * 1000 / rate);
    return tag;
}

void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// --- Reading the inputs

int LoadAdts(Job *job, const std::string &name, std::vector<mux::AdtsFrame> *frames) {
    return mux::SplitAdts(mux::ReadFile(InputPath(*job, name)), frames) || Fail(job, name + ": no clean ADTS stream");
}

int LoadMp3(Job *job, const std::string &name, std::vector<Bytes> *frames) {
    return mux::SplitMp3(mux::ReadFile(InputPath(*job, name)), frames) || Fail(job, name + ": no clean MP3 stream");
}

int LoadAc3(Job *job, const std::string &name, std::vector<Bytes> *frames) {
    return mux::SplitAc3(mux::ReadFile(InputPath(*job, name)), frames) || Fail(job, name + ": no clean AC-3 stream");
}

int LoadFlac(Job *job, const std::string &name, mux::FlacStream *flac) {
    return mux::SplitFlac(mux::ReadFile(InputPath(*job, name)), flac) || Fail(job, name + ": no native FLAC");
}

// The Opus packets of an Ogg Opus file: OpusHead, then the audio packets
// (OpusTags dropped: the FLV does not carry it).
int LoadOpus(Job *job, const std::string &name, Bytes *head, std::vector<Bytes> *packets) {
    mux::OggStream ogg;
    if (!mux::ReadOgg(mux::ReadFile(InputPath(*job, name)), &ogg) || ogg.packets.size() < 3)
        return Fail(job, name + ": no clean Ogg Opus");
    *head = ogg.packets[0];
    packets->assign(ogg.packets.begin() + 2, ogg.packets.end());
    return 1;
}

Bytes ConfigOf(const mux::AdtsFrame &frame) {
    return mux::AudioSpecificConfig(frame.objectType, frame.samplingIndex, frame.channels);
}

uint32_t RateOf(const mux::AdtsFrame &frame) {
    const uint32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    return frame.samplingIndex < 13 ? rates[frame.samplingIndex] : 44100;
}

// Cuts `bytes` into records of sizes that follow no frame boundary.
std::vector<Bytes> UnalignedPieces(const Bytes &bytes) {
    const size_t sizes[] = {4096, 1, 777, 12000, 64, 333, 2};
    std::vector<Bytes> pieces;
    size_t turn = 0;
    for (size_t at = 0; at < bytes.size(); turn++) {
        size_t count = std::min(sizes[turn % (sizeof sizes / sizeof sizes[0])], bytes.size() - at);
        pieces.emplace_back(bytes.begin() + (long)at, bytes.begin() + (long)(at + count));
        at += count;
    }
    return pieces;
}

Bytes Joined(const std::vector<Bytes> &pieces) {
    Bytes out;
    for (const Bytes &piece : pieces)
        Append(out, piece);
    return out;
}

// --- MP3

int Mp3Plain(Job *job) {
    std::vector<Bytes> frames;
    if (!LoadMp3(job, oracle::MP3_STEREO, &frames))
        return 0;
    // A sequence start, an empty record and a sequence end: none adds a byte.
    std::vector<Tag> audio = {AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, ".mp3", fixture::Pattern(4, 1)), 0, 1),
                              AudioTag({}, 0, 1)};
    for (size_t i = 0; i < frames.size(); i++)
        audio.push_back(AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, ".mp3", frames[i]), i * 1152, 44100));
    audio.push_back(AudioTag(mux::EnhancedAudio(mux::SEQUENCE_END, ".mp3", {}), frames.size() * 1152, 44100));
    job->tags = mux::WithVideo(audio, 3, 11);
    return 1;
}

int Mp3Unaligned(Job *job) {
    std::vector<Bytes> frames;
    if (!LoadMp3(job, oracle::MP3_STEREO, &frames))
        return 0;
    std::vector<Bytes> pieces = UnalignedPieces(Joined(frames));
    std::vector<Tag> audio;
    for (size_t i = 0; i < pieces.size(); i++)
        audio.push_back(AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, ".mp3", pieces[i]), i * 10, 1000));
    job->tags = mux::WithVideo(audio, 5, 12);
    return 1;
}

// Tracks 0 and 1 in turn first; track 1 runs longer, so the last records
// hold track 1 alone. Every fourth record is behind a ModEx.
int Mp3Multitrack(Job *job) {
    std::vector<Bytes> main, other;
    if (!LoadMp3(job, oracle::MP3_STEREO, &main) || !LoadMp3(job, oracle::MP3_OTHER, &other))
        return 0;
    std::vector<Tag> audio;
    for (size_t i = 0; i < std::max(main.size(), other.size()); i++) {
        std::vector<mux::Track> tracks;
        if (i < main.size())
            tracks.push_back({0, ".mp3", main[i]});
        if (i < other.size())
            tracks.insert(i % 2 ? tracks.begin() : tracks.end(), mux::Track{1, ".mp3", other[i]});
        Bytes payload = mux::MultitrackAudio(mux::CODED_FRAMES, mux::MANY_TRACKS, tracks);
        if (i % 4 == 3)
            payload = mux::WithModEx(payload, mux::TIMESTAMP_OFFSET_NANO, {0, 0x10, 0});
        audio.push_back(AudioTag(payload, i * 1152, 44100));
    }
    job->tags = mux::WithVideo(audio, 4, 13);
    return 1;
}

// --- AC-3, E-AC-3

// Two frames a record; a sequence start and a multichannel config that add nothing.
int Ac3Plain(Job *job) {
    std::vector<Bytes> frames;
    if (!LoadAc3(job, oracle::AC3_MONO, &frames))
        return 0;
    std::vector<Tag> audio = {
        AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "ac-3", fixture::Pattern(3, 2)), 0, 1),
        AudioTag(mux::EnhancedAudio(mux::MULTICHANNEL_CONFIG, "ac-3", {0, 1, 4}), 0, 1),
    };
    for (size_t i = 0; i < frames.size(); i += 2) {
        Bytes pair = frames[i];
        if (i + 1 < frames.size())
            Append(pair, frames[i + 1]);
        audio.push_back(AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, "ac-3", pair), i * 1536, 44100));
    }
    job->tags = mux::WithVideo(audio, 4, 14);
    return 1;
}

// Every record a one-track multitrack tag; every fifth one is followed by a
// one-track tag for track 1 holding E-AC-3, which must not come out.
int Ac3OneTrack(Job *job) {
    std::vector<Bytes> frames, other;
    if (!LoadAc3(job, oracle::AC3_MONO, &frames) || !LoadAc3(job, oracle::EAC3_STEREO, &other))
        return 0;
    std::vector<Tag> audio;
    for (size_t i = 0; i < frames.size(); i++) {
        audio.push_back(AudioTag(mux::MultitrackAudio(mux::CODED_FRAMES, mux::ONE_TRACK, {{0, "ac-3", frames[i]}}),
                                 i * 1536, 44100));
        if (i % 5 == 0 && i < other.size())
            audio.push_back(AudioTag(
                mux::MultitrackAudio(mux::CODED_FRAMES, mux::ONE_TRACK, {{1, "ec-3", other[i]}}), i * 1536, 44100));
    }
    job->tags = mux::WithVideo(audio, 3, 15);
    return 1;
}

int Eac3Plain(Job *job) {
    std::vector<Bytes> frames;
    if (!LoadAc3(job, oracle::EAC3_STEREO, &frames))
        return 0;
    std::vector<Tag> audio;
    uint64_t samples = 0;
    for (const Bytes &frame : frames) {
        audio.push_back(AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, "ec-3", frame), samples, 48000));
        samples += mux::Ac3FrameSamples(frame);
    }
    job->tags = mux::WithVideo(audio, 2, 16);
    return 1;
}

// --- AAC

void AddAacFrames(std::vector<Tag> *audio, const std::vector<mux::AdtsFrame> &frames, bool legacy, uint64_t *samples) {
    for (const mux::AdtsFrame &frame : frames) {
        Bytes payload = legacy ? mux::LegacyAac(mux::AAC_RAW, frame.raw)
                               : mux::EnhancedAudio(mux::CODED_FRAMES, "mp4a", frame.raw);
        audio->push_back(AudioTag(payload, *samples, RateOf(frame)));
        *samples += 1024;
    }
}

Bytes AdtsBytes(const std::vector<mux::AdtsFrame> &frames) {
    Bytes out;
    for (const mux::AdtsFrame &frame : frames) {
        Append(out, frame.header);
        Append(out, frame.raw);
    }
    return out;
}

int AacPlain(Job *job) {
    std::vector<mux::AdtsFrame> frames;
    if (!LoadAdts(job, oracle::AAC_MONO, &frames))
        return 0;
    std::vector<Tag> audio = {AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", ConfigOf(frames[0])), 0, 1)};
    uint64_t samples = 0;
    AddAacFrames(&audio, frames, false, &samples);
    job->tags = mux::WithVideo(audio, 2, 17);
    return 1;
}

// ModEx before the sequence start and before some frames: the usual 3-byte
// timestamp offset, two ModEx in a row, and modifier data of 255 (the
// longest with a one-byte size), 256 and 300 bytes (16-bit sizes).
Bytes ModExFor(size_t frame, const Bytes &payload) {
    const Bytes offset = {0x00, 0x3A, 0x98};
    switch (frame) {
    case 5:
        return mux::WithModEx(mux::WithModEx(payload, mux::TIMESTAMP_OFFSET_NANO, offset), 1, {0x55});
    case 7:
        return mux::WithModEx(payload, 2, fixture::Pattern(300, 7));
    case 9:
        return mux::WithModEx(payload, 2, fixture::Pattern(256, 9));
    case 11:
        return mux::WithModEx(payload, 2, fixture::Pattern(255, 11));
    default:
        return frame % 3 == 0 ? mux::WithModEx(payload, mux::TIMESTAMP_OFFSET_NANO, offset) : payload;
    }
}

int AacModEx(Job *job) {
    std::vector<mux::AdtsFrame> frames;
    if (!LoadAdts(job, oracle::AAC_STEREO, &frames))
        return 0;
    Bytes start = mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", ConfigOf(frames[0]));
    std::vector<Tag> audio = {AudioTag(mux::WithModEx(start, mux::TIMESTAMP_OFFSET_NANO, {0, 0, 1}), 0, 1)};
    for (size_t i = 0; i < frames.size(); i++)
        audio.push_back(
            AudioTag(ModExFor(i, mux::EnhancedAudio(mux::CODED_FRAMES, "mp4a", frames[i].raw)), i * 1024, 48000));
    job->tags = mux::WithVideo(audio, 3, 18);
    return 1;
}

// Many tracks, many codecs, both AAC: track 1 has another config, set in the
// same record as track 0's and before it; it runs longer than track 0.
int AacMultitrack(Job *job) {
    std::vector<mux::AdtsFrame> main, other;
    if (!LoadAdts(job, oracle::AAC_MONO, &main) || !LoadAdts(job, oracle::AAC_STEREO, &other))
        return 0;
    std::vector<Tag> audio = {AudioTag(mux::MultitrackAudio(mux::SEQUENCE_START, mux::MANY_TRACKS_MANY_CODECS,
                                                            {{1, "mp4a", ConfigOf(other[0])}, {0, "mp4a", ConfigOf(main[0])}}),
                                       0, 1)};
    for (size_t i = 0; i < std::max(main.size(), other.size()); i++) {
        std::vector<mux::Track> tracks;
        if (i < main.size())
            tracks.push_back({0, "mp4a", main[i].raw});
        if (i < other.size())
            tracks.insert(i % 2 ? tracks.begin() : tracks.end(), mux::Track{1, "mp4a", other[i].raw});
        audio.push_back(
            AudioTag(mux::MultitrackAudio(mux::CODED_FRAMES, mux::MANY_TRACKS_MANY_CODECS, tracks), i * 1024, 44100));
    }
    job->tags = mux::WithVideo(audio, 3, 19);
    return 1;
}

// Mono 44.1 kHz, then stereo 48 kHz after a second sequence start.
int AacConfigChange(Job *job) {
    std::vector<mux::AdtsFrame> first, second;
    if (!LoadAdts(job, oracle::AAC_MONO, &first) || !LoadAdts(job, oracle::AAC_STEREO, &second))
        return 0;
    uint64_t samples = 0;
    std::vector<Tag> audio = {AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", ConfigOf(first[0])), 0, 1)};
    AddAacFrames(&audio, first, false, &samples);
    audio.push_back(AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", ConfigOf(second[0])), samples, 44100));
    AddAacFrames(&audio, second, false, &samples);
    job->tags = mux::WithVideo(audio, 3, 20);
    job->expected = AdtsBytes(first);
    Append(job->expected, AdtsBytes(second));
    return 1;
}

// Legacy and enhanced AAC records share the config in force: a legacy config
// for enhanced frames, then an enhanced config for legacy frames.
int AacLegacyMixed(Job *job) {
    std::vector<mux::AdtsFrame> first, second;
    if (!LoadAdts(job, oracle::AAC_MONO, &first) || !LoadAdts(job, oracle::AAC_STEREO, &second))
        return 0;
    uint64_t samples = 0;
    std::vector<Tag> audio = {AudioTag(mux::LegacyAac(mux::AAC_SEQUENCE_HEADER, ConfigOf(first[0])), 0, 1)};
    AddAacFrames(&audio, first, false, &samples);
    audio.push_back(AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", ConfigOf(second[0])), samples, 44100));
    AddAacFrames(&audio, second, true, &samples);
    job->tags = mux::WithVideo(audio, 4, 21);
    job->expected = AdtsBytes(first);
    Append(job->expected, AdtsBytes(second));
    return 1;
}

// A legacy and an enhanced raw frame before any config: neither comes out.
int AacFrameBeforeConfig(Job *job) {
    std::vector<mux::AdtsFrame> frames;
    if (!LoadAdts(job, oracle::AAC_MONO, &frames))
        return 0;
    std::vector<Tag> audio = {
        AudioTag(mux::LegacyAac(mux::AAC_RAW, frames[0].raw), 0, 1),
        AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, "mp4a", frames[1].raw), 0, 1),
        AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", ConfigOf(frames[0])), 0, 1),
    };
    uint64_t samples = 0;
    AddAacFrames(&audio, frames, false, &samples);
    job->tags = mux::WithVideo(audio, 3, 22);
    return 1;
}

// Explicit SBR (object type 5) and SBR with PS (29) over an AAC LC core at
// 22.050 kHz, the second with both rates as 24-bit escapes. No HE-AAC
// encoder is at hand, so the frames are plain LC ones: a decoder that
// follows the ADTS header plays them as they are.
Bytes ExplicitSbrConfig(uint8_t objectType, bool escapedRates) {
    const uint8_t LC = 2, CORE_INDEX = 7, OUTPUT_INDEX = 4, ESCAPE = 15, MONO = 1;
    mux::BitWriter config;
    config.Put(objectType, 5);
    config.Put(escapedRates ? ESCAPE : CORE_INDEX, 4);
    if (escapedRates)
        config.Put(22050, 24);
    config.Put(MONO, 4);
    config.Put(escapedRates ? ESCAPE : OUTPUT_INDEX, 4);
    if (escapedRates)
        config.Put(44100, 24);
    config.Put(LC, 5);
    config.Put(0, 3); // GASpecificConfig: 1024-sample frames, no core coder, no extension
    return config.bytes;
}

int AacExplicitSbr(Job *job, uint8_t objectType, bool escapedRates, bool legacy) {
    std::vector<mux::AdtsFrame> frames;
    if (!LoadAdts(job, oracle::AAC_LOW_RATE, &frames))
        return 0;
    Bytes config = ExplicitSbrConfig(objectType, escapedRates);
    std::vector<Tag> audio = {AudioTag(legacy ? mux::LegacyAac(mux::AAC_SEQUENCE_HEADER, config)
                                              : mux::EnhancedAudio(mux::SEQUENCE_START, "mp4a", config),
                                       0, 1)};
    uint64_t samples = 0;
    AddAacFrames(&audio, frames, legacy, &samples);
    job->tags = mux::WithVideo(audio, 0, 23);
    return 1;
}

int AacSbr(Job *job) { return AacExplicitSbr(job, 5, false, true); }

int AacPs(Job *job) { return AacExplicitSbr(job, 29, true, false); }

// --- FLAC

int FlacVariant(Job *job, bool wholeHead) {
    mux::FlacStream flac;
    if (!LoadFlac(job, oracle::FLAC_STEREO, &flac))
        return 0;
    Bytes start = wholeHead ? flac.head : flac.streamInfo;
    std::vector<Tag> audio = {AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "fLaC", start), 0, 1)};
    std::vector<Bytes> pieces = UnalignedPieces(flac.frames);
    for (size_t i = 0; i < pieces.size(); i++)
        audio.push_back(AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, "fLaC", pieces[i]), i * 20, 1000));
    job->tags = mux::WithVideo(audio, 4, 24);
    if (!wholeHead) {
        job->expected = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34}; // STREAMINFO, the last block
        Append(job->expected, flac.streamInfo);
        Append(job->expected, flac.frames);
    }
    return 1;
}

int FlacWholeHead(Job *job) { return FlacVariant(job, true); }

int FlacStreamInfo(Job *job) { return FlacVariant(job, false); }

// --- Opus

void AddOpusPackets(std::vector<Tag> *audio, const std::vector<Bytes> &packets) {
    uint64_t samples = 0;
    for (const Bytes &packet : packets) {
        audio->push_back(AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, "Opus", packet), samples, 48000));
        samples += mux::OpusPacketSamples(packet);
    }
}

// A packet before the head, and a second head halfway: neither adds a page.
int OpusStereo(Job *job) {
    Bytes head;
    std::vector<Bytes> packets;
    if (!LoadOpus(job, oracle::OPUS_STEREO, &head, &packets))
        return 0;
    Bytes otherHead = head;
    otherHead[9] = 1; // one channel
    std::vector<Tag> audio = {AudioTag(mux::EnhancedAudio(mux::CODED_FRAMES, "Opus", packets[0]), 0, 1),
                              AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "Opus", head), 0, 1)};
    std::vector<Bytes> firstHalf(packets.begin(), packets.begin() + (long)packets.size() / 2);
    std::vector<Bytes> secondHalf(packets.begin() + (long)packets.size() / 2, packets.end());
    AddOpusPackets(&audio, firstHalf);
    audio.push_back(AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "Opus", otherHead), 0, 1));
    AddOpusPackets(&audio, secondHalf);
    job->tags = mux::WithVideo(audio, 3, 25);
    job->expected = mux::AddonOpusOgg(head, packets);
    return 1;
}

int OpusMono(Job *job) {
    Bytes head;
    std::vector<Bytes> packets;
    if (!LoadOpus(job, oracle::OPUS_MONO, &head, &packets))
        return 0;
    std::vector<Tag> audio = {AudioTag(mux::EnhancedAudio(mux::SEQUENCE_START, "Opus", head), 0, 1)};
    AddOpusPackets(&audio, packets);
    job->tags = mux::WithVideo(audio, 2, 26);
    job->expected = mux::AddonOpusOgg(head, packets);
    return 1;
}

const Recipe recipes[] = {
    {"mp3_plain", Mp3Plain},
    {"mp3_unaligned", Mp3Unaligned},
    {"mp3_multitrack", Mp3Multitrack},
    {"ac3_plain", Ac3Plain},
    {"ac3_one_track", Ac3OneTrack},
    {"eac3_plain", Eac3Plain},
    {"aac_plain", AacPlain},
    {"aac_modex", AacModEx},
    {"aac_multitrack", AacMultitrack},
    {"aac_config_change", AacConfigChange},
    {"aac_legacy_mixed", AacLegacyMixed},
    {"aac_frame_before_config", AacFrameBeforeConfig},
    {"aac_explicit_sbr", AacSbr},
    {"aac_explicit_ps", AacPs},
    {"flac_whole_head", FlacWholeHead},
    {"flac_streaminfo", FlacStreamInfo},
    {"opus_stereo", OpusStereo},
    {"opus_mono", OpusMono},
};

const Recipe *FindRecipe(const std::string &variant) {
    for (const Recipe &recipe : recipes)
        if (variant == recipe.variant)
            return &recipe;
    return nullptr;
}

int WriteOutputs(Job *job) {
    std::string base = job->folder + "/" + job->variant;
    if (!mux::WriteFile(base + ".flv", fixture::FileBytes(job->tags)))
        return Fail(job, base + ".flv: cannot write");
    if (!job->expected.empty() && !mux::WriteFile(base + ".expected", job->expected))
        return Fail(job, base + ".expected: cannot write");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const Recipe &recipe : recipes)
            printf("%s\n", recipe.variant);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: make_enhanced_flv --list | FOLDER VARIANT\n");
        return 2;
    }
    Job job;
    job.folder = argv[1];
    job.variant = argv[2];
    const Recipe *recipe = FindRecipe(job.variant);
    if (recipe == nullptr) {
        fprintf(stderr, "make_enhanced_flv: no variant %s\n", argv[2]);
        return 2;
    }
    if (!recipe->build(&job) || !WriteOutputs(&job)) {
        fprintf(stderr, "make_enhanced_flv %s: %s\n", argv[2], job.error.c_str());
        return 1;
    }
    return 0;
}
