// make_speex_flv --list: names the variants, one a line.
// make_speex_flv FOLDER VARIANT: builds FOLDER/VARIANT.flv, an FLV file of
// Speex tags (SoundFormat 11) as Flash, Red5 and other recorders write them,
// from the frames of an Ogg Speex file speexenc wrote into FOLDER with one
// frame per packet: several frames joined bit by bit in one tag, silence
// frames among speech frames, in-band codes before frames. Video and script
// records stand between the audio ones. make_fixtures.sh runs it once per
// variant and records the command.
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/oracle/oracle_cases.h"
#include "tests/reference/speex.h"
#include "tests/support/flv_muxer.h"
#include "tests/support/speex_bits.h"

namespace {

using fixture::Tag;
using mux::Bytes;
using speex::Bits;

const uint32_t FRAME_MILLISECONDS = 20;

struct Job {
    std::string folder;
    std::vector<Tag> audio;
    std::string error;
};

// How a variant groups the encoder's frames into tags and what it puts
// before them.
struct Recipe {
    const char *variant;
    const char *input; // speexenc's file in FOLDER, one frame per packet
    uint8_t soundByte; // byte 0 of each tag
    const int *perTag; // frames per tag, taken in turn
    size_t perTagCount;
    Bits (*before)(size_t frame); // in-band codes and stray layers before a frame
};

int Fail(Job *job, const std::string &error) {
    job->error = error;
    return 0;
}

Bits Nothing(size_t) { return Bits(); }

// Every mode-14 id in turn, mode-13 codes of every length, a stray wideband
// layer of submodes 1 to 4, and two codes together, each before some frames.
// Not submode 0: libspeex's skip table steps 4 bits back over such a layer
// and reports more than two wideband layers, so no decoder takes it.
Bits InbandCodes(size_t frame) {
    uint32_t seed = (uint32_t)frame;
    switch (frame % 5) {
    case 0:
        return speex::SpeexInband((int)(frame / 5 % 16), seed);
    case 1:
        return speex::UserInband((int)(frame / 5 % 16), seed);
    case 2:
        return speex::Wideband(1 + (int)(frame / 5 % 4), seed);
    case 3:
        return speex::SpeexInband((int)(frame % 16), seed).Append(speex::UserInband(1, seed));
    default:
        return Bits();
    }
}

// The frames of speexenc's packets, each packet holding exactly one.
int LoadFrames(Job *job, const std::string &name, std::vector<Bits> *frames) {
    mux::OggStream ogg;
    if (!mux::ReadOgg(mux::ReadFile(job->folder + "/" + name), &ogg) || ogg.packets.size() < 3)
        return Fail(job, name + ": no clean Ogg Speex");
    for (size_t i = 2; i < ogg.packets.size(); i++) {
        const Bytes &packet = ogg.packets[i];
        std::vector<reference::SpeexFrame> found = reference::SpeexFrames(packet.data(), packet.size());
        if (found.size() != 1)
            return Fail(job, name + ": packet " + std::to_string(i) + " holds " + std::to_string(found.size()) +
                                 " frames, not one");
        Bits frame;
        for (uint64_t at = found[0].start; at < found[0].end; at++)
            frame.Put((packet[at / 8] >> (7 - at % 8)) & 1, 1);
        frames->push_back(frame);
    }
    return 1;
}

int Build(Job *job, const Recipe &recipe) {
    std::vector<Bits> frames;
    if (!LoadFrames(job, recipe.input, &frames))
        return 0;
    size_t at = 0;
    for (size_t tag = 0; at < frames.size(); tag++) {
        size_t count = (size_t)recipe.perTag[tag % recipe.perTagCount];
        std::vector<Bits> joined;
        uint32_t timestamp = (uint32_t)at * FRAME_MILLISECONDS;
        for (size_t i = 0; i < count && at < frames.size(); i++, at++)
            joined.push_back(recipe.before(at).Append(frames[at]));
        Bytes payload = {recipe.soundByte};
        Bytes packet = speex::Packet(joined);
        payload.insert(payload.end(), packet.begin(), packet.end());
        job->audio.push_back({fixture::AUDIO, payload, timestamp});
    }
    return 1;
}

const int two[] = {2};
const int three[] = {3};
const int oneTwoThree[] = {1, 2, 3, 2};

// Flash writes byte 0 with rate bits 0 (0xB2); Red5 and others 1 and 2.
const Recipe recipes[] = {
    {oracle::SPEEX_TWO_FRAMES, oracle::SPEEX_DTX, 0xB2, two, 1, Nothing},
    {oracle::SPEEX_THREE_FRAMES, oracle::SPEEX_VAD_WHOLE_BYTES, 0xBA, three, 1, Nothing},
    {oracle::SPEEX_INBAND, oracle::SPEEX_DTX, 0xB6, oneTwoThree, 4, InbandCodes},
};

const Recipe *FindRecipe(const std::string &variant) {
    for (const Recipe &recipe : recipes)
        if (variant == recipe.variant)
            return &recipe;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const Recipe &recipe : recipes)
            printf("%s\n", recipe.variant);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: make_speex_flv --list | FOLDER VARIANT\n");
        return 2;
    }
    const Recipe *recipe = FindRecipe(argv[2]);
    if (recipe == nullptr) {
        fprintf(stderr, "make_speex_flv: no variant %s\n", argv[2]);
        return 2;
    }
    Job job;
    job.folder = argv[1];
    std::string out = job.folder + "/" + argv[2] + ".flv";
    if (!Build(&job, *recipe) || !mux::WriteFile(out, fixture::FileBytes(mux::WithVideo(job.audio, 4, 7)))) {
        fprintf(stderr, "make_speex_flv %s: %s\n", argv[2], job.error.empty() ? "cannot write" : job.error.c_str());
        return 1;
    }
    return 0;
}
