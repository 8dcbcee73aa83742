// Writes the seed corpus of every fuzz target: FLV files built in code (well
// formed, empty, header-only, not FLV at all, one of each form the stream
// frames, Flash ADPCM, damaged ones), the FLV files of any folders named on the command
// line cut to the fuzzers' input size, and for the targets that take
// operations, each file behind a few operations.
//
//   fuzz_corpus OUT [FOLDER...]     writes OUT/reader, OUT/scan, OUT/stream, OUT/standin
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "fuzz/fuzz_support.h"
#include "tests/forms/form_records.h"
#include "tests/support/flv_builder.h"
#include "tests/support/speex_bits.h"

namespace {

using fuzz::Bytes;
namespace fs = std::filesystem;

const size_t largestSeed = 32768; // the fuzzers' -max_len
const size_t operationBytes = 64;

using fixture::Tag;

// One small file for each way the stream frames records, so the fuzzers
// start inside the framing rather than having to find its first bytes.
std::vector<std::vector<Tag>> FramedForms() {
    Bytes zero = fixture::NonZeroPattern(40, 1), one = fixture::NonZeroPattern(40, 2);
    return {
        {forms::AacFrame(30, 1), forms::AacConfig(forms::aacLcStereo44100), forms::AacFrame(100, 2),
         forms::AacConfig(forms::heAacExplicitSbr), forms::AacFrame(80, 3)},
        {forms::Legacy(0x3F, 0, 1), forms::Legacy(0x3F, 200, 2), forms::Legacy(0x3F, 150, 3)},
        {forms::Legacy(0x70, 120, 1), forms::Legacy(0x70, 120, 2)},
        {forms::Audio(forms::Enhanced(0, "mp4a", forms::aacLcMono22050)), forms::Audio(forms::Enhanced(1, "mp4a", one)),
         forms::Audio(forms::Enhanced(1, ".mp3", zero)), forms::Audio(forms::Enhanced(1, "ac-3", zero)),
         forms::Audio(forms::Enhanced(1, "ec-3", zero))},
        {forms::Audio(forms::Multitrack(0, 1, ".mp3", {{0, nullptr, zero}})),
         forms::Audio(forms::Multitrack(1, 1, ".mp3", {{1, nullptr, one}, {0, nullptr, zero}})),
         forms::Audio(forms::Multitrack(2, 1, nullptr, {{1, "ac-3", one}, {0, "fLaC", zero}}))},
        {forms::Audio(forms::ModExWrapped(fixture::NonZeroPattern(2, 1), 1, ".mp3", zero)),
         forms::Audio(forms::ModExWrapped(fixture::NonZeroPattern(260, 2), 1, ".mp3", one))},
        {forms::Audio(forms::Enhanced(0, "fLaC", forms::FlacNativeHead())),
         forms::Audio(forms::Enhanced(1, "fLaC", one))},
        {forms::Audio(forms::Enhanced(0, "fLaC", forms::FlacStreamInfo())),
         forms::Audio(forms::Enhanced(1, "fLaC", one))},
        {forms::Audio(forms::Enhanced(0, "Opus", forms::OpusHead())),
         forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x08, 60, 1))),
         forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x63, 300, 2)))},
    };
}

// Speex records as recorders write them: one to three frames of speech and
// silence, in-band codes and a stray wideband layer before frames, a
// terminator, an unreadable mode; then Speex meeting Opus.
std::vector<std::vector<Tag>> SpeexForms() {
    auto record = [](uint8_t soundByte, const std::vector<speex::Bits> &frames) {
        Bytes payload = speex::Packet(frames);
        payload.insert(payload.begin(), soundByte);
        return forms::Audio(payload);
    };
    speex::Bits speech = speex::Frame(5, 1, 1), loud = speex::Frame(6, 3, 2), silence = speex::Frame(0, 0, 3);
    speex::Bits coded = speex::SpeexInband(9, 4).Append(speex::UserInband(2, 5)).Append(speex::Wideband(2, 6));
    return {
        {record(0xB2, {speech, silence}), record(0xB6, {loud}), record(0xBA, {silence, silence, speech}),
         record(0xB2, {coded.Append(speech), speex::Mode(15), loud}), record(0xB2, {speech, speex::Mode(10), loud}),
         record(0xB2, {})},
        {record(0xB2, {loud, loud}), forms::Audio(forms::Enhanced(0, "Opus", forms::OpusHead())),
         forms::Audio(forms::Enhanced(1, "Opus", forms::OpusPacket(0x08, 60, 1))), record(0xB2, {speech})},
    };
}

// Damaged stretches (a zero-filled gap, garbage with stray record types)
// and a recording cut off inside its last record.
std::vector<Bytes> DamagedFiles() {
    std::vector<Tag> tags = {forms::AacConfig(forms::aacLcStereo44100), forms::AacFrame(200, 1), forms::Video(300, 2),
                             forms::AacFrame(150, 3), forms::Legacy(0x2F, 100, 4)};
    Bytes whole = fixture::FileBytes(tags);
    size_t middle = fixture::FileBytes({tags[0], tags[1]}, fixture::Header(), false).size();
    Bytes gap = whole, garbage = whole;
    gap.insert(gap.begin() + (long)middle, 333, 0);
    Bytes strays = fixture::Pattern(200, 5);
    for (size_t i = 3; i < strays.size(); i += 5)
        strays[i] = i % 2 ? 8 : 18;
    garbage.insert(garbage.begin() + (long)middle, strays.begin(), strays.end());
    Bytes cut(whole.begin(), whole.end() - 40);
    return {gap, garbage, cut};
}

// Flash ADPCM of every code size, mono and stereo, records from too short
// for a block head to several blocks, whole and with its last record cut
// short.
std::vector<Bytes> AdpcmFiles() {
    std::vector<Tag> tags = {forms::Adpcm(0x1A, 2, 3, 1),    forms::Adpcm(0x1A, 3, 700, 2),
                             forms::Video(200, 3),           forms::Adpcm(0x16, 4, 1, 4),
                             forms::Adpcm(0x1B, 4, 4101, 5), forms::Adpcm(0x1F, 5, 9000, 6)};
    Bytes whole = fixture::FileBytes(tags);
    return {whole, Bytes(whole.begin(), whole.end() - 2000)};
}

std::vector<Bytes> BuiltFiles() {
    std::vector<Bytes> files;
    struct Shape {
        uint32_t seed;
        size_t tags;
        uint32_t largest;
    } shapes[] = {{1, 20, 300}, {2, 40, 1500}, {3, 8, 5000}, {4, 60, 60}};
    for (const Shape &shape : shapes) {
        std::mt19937 random(shape.seed);
        files.push_back(fixture::FileBytes(fixture::RandomTags(random, shape.tags, shape.largest)));
    }
    files.push_back(fixture::FileBytes({{fixture::AUDIO, fixture::Pattern(1200, 9)}}, fixture::Header(), false));
    files.push_back(fixture::FileBytes({}));
    files.push_back(fixture::HeaderBytes());
    files.push_back({'F', 'L', 'V', 1});
    files.push_back({'F', 'L', 'V', 2, 5, 0, 0, 0, 9});
    for (const std::vector<fixture::Tag> &tags : FramedForms())
        files.push_back(fixture::FileBytes(tags));
    for (const std::vector<fixture::Tag> &tags : SpeexForms())
        files.push_back(fixture::FileBytes(tags));
    for (const Bytes &file : DamagedFiles())
        files.push_back(file);
    for (const Bytes &file : AdpcmFiles())
        files.push_back(file);
    return files;
}

std::vector<Bytes> FilesIn(const std::string &folder) {
    std::vector<Bytes> files;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".flv")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > largestSeed)
            bytes.resize(largestSeed);
        files.push_back(bytes);
    }
    return files;
}

Bytes SomeOperations(std::mt19937 &random) {
    Bytes operations(operationBytes);
    for (uint8_t &byte : operations)
        byte = (uint8_t)random();
    return operations;
}

void Write(const fs::path &folder, size_t number, const Bytes &bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / ("seed" + std::to_string(number)), std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fuzz_corpus OUT [FOLDER...]\n");
        return 2;
    }
    std::vector<Bytes> files = BuiltFiles();
    for (int i = 2; i < argc; i++)
        for (Bytes &file : FilesIn(argv[i]))
            files.push_back(file);
    fs::path out = argv[1];
    std::mt19937 random(2024);
    for (size_t i = 0; i < files.size(); i++) {
        Write(out / "scan", i, files[i]);
        Write(out / "standin", i, files[i]);
        Write(out / "reader", i, fuzz::JoinInput(SomeOperations(random), files[i]));
        Write(out / "stream", i, fuzz::JoinInput(SomeOperations(random), files[i]));
    }
    printf("fuzz_corpus: %zu seeds for each target in %s\n", files.size(), argv[1]);
    return 0;
}
