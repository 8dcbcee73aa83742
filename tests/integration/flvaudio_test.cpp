// flvaudio on FLV files made by a real muxer (ffmpeg, from synthetic
// sources) and on small files made here. What it extracts is held against
// ffmpeg's own extraction (MP3, ADTS, raw packets) or ffmpeg's decoding (PCM
// and G.711, which come out as WAV); what it reports is read back through
// Python's JSON parser; what it does to the files around it is checked file
// by file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/flv_walk.h"
#include "tests/integration/integration_support.h"
#include "tests/support/run_tool.h"

namespace {

using namespace integration;
namespace fs = std::filesystem;

const uint32_t AUDIO_TAG = 8;
const uint32_t VIDEO_TAG = 9;
const uint32_t SCRIPT_TAG = 18;
// The index test below rebuilds, from this spacing, the slots the tool's own index should keep; no
// other test uses it.
const uint64_t INDEX_SPACING = 32768; // a stream's index keeps a slot at least this far past the last
// The first record's position: the 9-byte header ends here and the first previous-tag-size field
// begins. A fresh SmallFlv's first Tag returns this value, and the index rule starts counting from
// it.
const uint32_t FIRST_RECORD = 9;
const uint32_t ONE_MIB = 1024 * 1024;
// AAC packet types, carried in the byte after the tag byte: 0 holds the AudioSpecificConfig, 1 a
// raw frame.
const uint32_t AAC_SEQUENCE_HEADER = 0;
const uint32_t AAC_RAW = 1;
const uint32_t AAC_FRAME_OFFSET = 2; // the tag byte and the packet type
// An ADTS header without CRC is 7 bytes. SplitAdts needs that many before it reads a frame's
// length, and stops on any length below it.
const uint32_t ADTS_HEADER = 7;
// Upper bound on the bundled sample's file size, checked in the last test.
const uintmax_t BUNDLED_SAMPLE_LIMIT = 300 * 1024;
// 128 plus the signal number: the statuses the Safety cases expect when flvaudio is ended by
// SIGINT or SIGTERM.
const int INTERRUPT = 128 + SIGINT;
const int TERMINATED = 128 + SIGTERM;

// How many frames ffprobe decodes from the first audio stream of `path`; -1
// when ffprobe fails.
long DecodedAudioFrames(const std::string &path, const std::string &scratch) {
    // -count_frames makes ffprobe decode the first audio stream and count its frames. csv=p=0
    // prints nb_read_frames bare, with no section name before it.
    run::Result probe = run::Run(FFPROBE,
                                 {"-v", "error", "-select_streams", "a:0", "-count_frames", "-show_entries",
                                  "stream=nb_read_frames", "-of", "csv=p=0", path},
                                 scratch);
    // The number is what comes before the first comma or newline, so an output of "1234\n" gives
    // "1234".
    std::string field = probe.out.substr(0, probe.out.find_first_of(",\n"));
    // An empty field counts as a failure too, so a probe that printed nothing reads as -1 and not
    // as 0 frames.
    if (probe.status != 0 || field.empty())
        return -1;
    return strtol(field.c_str(), nullptr, 10);
}

// ---------------------------------------------------------------------------
// Small FLV files built here, where a fixture from ffmpeg cannot show the case.

std::string BigEndian(uint32_t value, int bytes) {
    std::string out;
    // Most significant byte first, keeping only the low `bytes` bytes. BigEndian(0x010203, 3)
    // gives 01 02 03, and BigEndian(300, 4) gives 00 00 01 2C.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += (char)(uint8_t)(value >> shift);
    return out;
}

// Each tag is followed by its previous-tag-size field, as muxers write them.
// A record, as the walk counts it, begins with the field before its tag.
struct SmallFlv {
    // The 9-byte FLV header, then the zero previous-tag-size field before the first tag: 13 bytes
    // in all.
    std::string bytes = std::string("FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    // The timestamp written into the next tag. Tag raises it by 26 after each tag, so the tags'
    // timestamps keep rising.
    uint32_t timestamp = 0;

    // A tag and the field after it. Returns where its record starts.
    uint64_t Tag(uint32_t type, const std::string &payload) {
        // The previous-tag-size field already at the end of `bytes` opens this record. On a fresh
        // SmallFlv `bytes` holds 13 bytes, so the first record starts at 9.
        uint64_t record = bytes.size() - 4;
        // FLV tag header: type, 3-byte payload size, 3-byte timestamp, timestamp extension byte,
        // 3-byte stream id of zero. Then the payload, then the whole tag's size, 11 header bytes
        // plus the payload. A 100-byte payload adds 115 bytes, and its trailing field holds 111.
        bytes += (char)type + BigEndian((uint32_t)payload.size(), 3) + BigEndian(timestamp, 3) + '\0' +
                 BigEndian(0, 3) + payload + BigEndian(11 + (uint32_t)payload.size(), 4);
        timestamp += 26;
        return record;
    }

    // Bytes that hold no tag, after the field that ends the last tag. The
    // record that starts at that field is the first one damaged: returns its
    // position.
    uint64_t Garbage(size_t count) {
        // The garbage goes after the field that closed the last tag, so that field begins the
        // damaged stretch. The next Tag's record then starts 4 bytes before its tag, inside the
        // garbage when count is 4 or more, and that is where the stretch ends.
        uint64_t record = bytes.size() - 4;
        bytes += std::string(count, '\xAB');
        return record;
    }
};

const char MP3_TAG_BYTE = '\x2E'; // MP3, 44100 Hz, 16-bit, mono

// An MP3 tag's payload: the tag byte, then `size` - 1 bytes of its own.
std::string Mp3Payload(uint32_t size, char fill) { return MP3_TAG_BYTE + std::string(size - 1, fill); }

// ---------------------------------------------------------------------------
// Every codec the FLV muxer writes: the stream, the name it gets, what info
// says of it.

// How ffmpeg sees the audio, which the output is held against.
enum Reference {
    FFMPEG_MP3,  // ffmpeg's -c copy -f mp3: byte for byte
    FFMPEG_ADTS, // ffmpeg's -c copy -f adts: byte for byte
    FFMPEG_DATA, // ffmpeg's -c copy -f data, the raw packets: byte for byte
    FFMPEG_PCM,  // ffmpeg decodes the output to the samples it decodes from the FLV file
    // ffmpeg with libspeex decodes the output to the samples it decodes from the FLV file
    FFMPEG_LIBSPEEX,
};

struct CodecCase {
    const char *fixture;
    Reference reference;
    const char *form;       // stream_form.name
    const char *extension;  // stream_form.extension, and the default output's
    const char *codec;      // audio_format.codec
    const char *rate;       // audio_format.rate, as JSON
    const char *channels;   // audio_format.channels, as JSON
    const char *sampleSize; // audio_format.sample_size, as JSON: PCM only
    const char *aac;        // audio_format.aac, as JSON
};

// Failures name the case, not its bytes.
void PrintTo(const CodecCase &value, std::ostream *out) { *out << value.fixture; }

// A row's fixture name also names its test cases and, with a suffix chosen by its Reference, its
// reference file: .ffmpeg.mp3, .ffmpeg.aac, .ffmpeg.data, .ffmpeg.s16 or .libspeex.s16.
const CodecCase codecCases[] = {
    {"mp3_h263", FFMPEG_MP3, "MP3", ".mp3", "mp3", "44100", "1", "null", "<none>"},
    {"mp3_only", FFMPEG_MP3, "MP3", ".mp3", "mp3", "22050", "1", "null", "<none>"},
    {"mp3_large_keyframes", FFMPEG_MP3, "MP3", ".mp3", "mp3", "44100", "1", "null", "<none>"},
    {"aac_h264", FFMPEG_ADTS, "ADTS", ".aac", "aac", "44100", "1", "null",
     R"({"channel_config":1,"complete":true,"object_type":2,"profile":"LC","rate":44100})"},
    {"aac_stereo_only", FFMPEG_ADTS, "ADTS", ".aac", "aac", "48000", "2", "null",
     R"({"channel_config":2,"complete":true,"object_type":2,"profile":"LC","rate":48000})"},
    {"pcm_s16le", FFMPEG_PCM, "WAV", ".wav", "pcm_le", "44100", "1", "16", "<none>"},
    {"pcm_u8", FFMPEG_PCM, "WAV", ".wav", "pcm", "22050", "1", "8", "<none>"},
    {"g711_alaw", FFMPEG_PCM, "WAV", ".wav", "g711_alaw", "8000", "1", "null", "<none>"},
    {"g711_mulaw", FFMPEG_PCM, "WAV", ".wav", "g711_mulaw", "8000", "1", "null", "<none>"},
    {"adpcm", FFMPEG_PCM, "WAV", ".wav", "adpcm", "22050", "1", "null", "<none>"},
    {"nellymoser", FFMPEG_DATA, "Nellymoser, 16 kHz mono", ".nelly", "nellymoser_16k", "16000", "1", "null", "<none>"},
    {"speex", FFMPEG_LIBSPEEX, "Ogg", ".spx", "speex", "16000", "1", "null", "<none>"},
};

// What ffmpeg makes of `path`'s first audio stream: its samples as 16-bit
// little-endian PCM, through `decoder` when one is named.
std::string DecodedSamples(const std::string &path, const std::string &scratch, const char *decoder = nullptr) {
    // Written into scratch and removed once read, so it never shows in a later listing of the
    // scratch folder. -y lets a later call replace it if it is still there.
    std::string out = scratch + "/decoded.s16";
    // -nostdin keeps ffmpeg from reading the test's standard input.
    std::vector<std::string> arguments = {"-nostdin", "-loglevel", "error", "-y"};
    // A decoder named before -i applies to the input, so the named decoder, not ffmpeg's default
    // for the codec, reads the stream.
    if (decoder != nullptr)
        arguments.insert(arguments.end(), {"-c:a", decoder});
    // -map 0:a takes the audio alone, decoded to raw 16-bit little-endian samples with no
    // container, so the bytes compare directly with the .s16 references.
    arguments.insert(arguments.end(), {"-i", path, "-map", "0:a", "-c:a", "pcm_s16le", "-f", "s16le", out});
    run::Result result = run::Run(FFMPEG, arguments, scratch);
    // When ffmpeg fails, its error text stands in for the samples, so the failure surfaces as a
    // mismatch that carries the reason.
    std::string samples = result.status == 0 ? walk::ReadFile(out) : "ffmpeg failed: " + result.err;
    fs::remove(out);
    return samples;
}

// Runs each of its tests once per row of codecCases.
class EveryCodec : public Integration, public ::testing::WithParamInterface<CodecCase> {
  protected:
    // The fixture's path. ExtractWhole copies it into scratch before extracting without -o, so the
    // default output lands beside the copy.
    std::string Fixture() const { return Flv(GetParam().fixture); }

    // The whole stream, extracted by the tool with its default name.
    std::string ExtractWhole() {
        fs::copy_file(Fixture(), Scratch("clip.flv"));
        run::Result result = Flvaudio({"extract", Scratch("clip.flv")});
        // EXPECT rather than ASSERT: gtest's ASSERT macros cannot be used in a helper that returns
        // a value.
        EXPECT_EQ(result.status, OK) << result.err;
        return walk::ReadFile(Scratch(std::string("clip") + GetParam().extension));
    }
};

TEST_P(EveryCodec, ExtractWritesWhatFfmpegExtractsOrDecodes) {
    // Checks five things: the line extract prints on standard error, the scratch listing (input
    // and output only), the bytes against the codec's reference, and, for MP3 and ADTS, the frame
    // count ffprobe decodes.
    const CodecCase &codec = GetParam();
    fs::copy_file(Fixture(), Scratch("clip.flv"));
    std::string out = Scratch(std::string("clip") + codec.extension);
    run::Result result = Flvaudio({"extract", Scratch("clip.flv")});
    ASSERT_EQ(result.status, OK) << result.err;
    std::string written = walk::ReadFile(out);
    // Compared whole, not searched for, so any further output on standard error fails the check.
    EXPECT_EQ(result.err, WroteLine(out, codec.form, written.size())) << "says what it wrote, and nothing else";
    std::vector<std::string> files = {"clip.flv", std::string("clip") + codec.extension};
    // The expectation is sorted before it meets ScratchFiles(), as every expected scratch listing
    // in this file is.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ScratchFiles(), files);
    std::string name = std::string(codec.fixture) + " against ffmpeg";
    switch (codec.reference) {
    case FFMPEG_MP3:
        EXPECT_TRUE(SameBytes(name, written, walk::ReadFile(FixturePath(std::string(codec.fixture) + ".ffmpeg.mp3"))));
        break;
    case FFMPEG_ADTS:
        EXPECT_TRUE(SameBytes(name, written, walk::ReadFile(FixturePath(std::string(codec.fixture) + ".ffmpeg.aac"))));
        break;
    case FFMPEG_DATA:
        EXPECT_TRUE(SameBytes(name, written, walk::ReadFile(FixturePath(std::string(codec.fixture) + ".ffmpeg.data"))));
        break;
    case FFMPEG_PCM:
        // PCM, G.711 and ADPCM come out as WAV, whose bytes are not held against a file of
        // ffmpeg's. Instead: the RIFF signature, then the samples ffmpeg decodes from the output
        // against those it decoded from the FLV file.
        EXPECT_EQ(written.compare(0, 4, "RIFF"), 0);
        EXPECT_TRUE(SameBytes(name + " (decoded samples)", DecodedSamples(out, scratch),
                              walk::ReadFile(FixturePath(std::string(codec.fixture) + ".ffmpeg.s16"))));
        break;
    case FFMPEG_LIBSPEEX:
        // Speex comes out in Ogg: the OggS capture pattern first, then the samples libspeex
        // decodes from the output against those it decoded from the FLV file.
        EXPECT_EQ(written.compare(0, 4, "OggS"), 0);
        EXPECT_TRUE(SameBytes(name + " (decoded samples)", DecodedSamples(out, scratch, "libspeex"),
                              walk::ReadFile(FixturePath(std::string(codec.fixture) + ".libspeex.s16"))));
        break;
    }
    // Frame counts only for the byte-exact forms. flvFrames must be positive, so two failed probes
    // (-1 each) cannot pass as equal.
    if (codec.reference == FFMPEG_MP3 || codec.reference == FFMPEG_ADTS) {
        long flvFrames = DecodedAudioFrames(Fixture(), scratch);
        EXPECT_GT(flvFrames, 0);
        EXPECT_EQ(DecodedAudioFrames(out, scratch), flvFrames);
    }
}

TEST_P(EveryCodec, InfoReportsTheFormAndTheCodecsOwnFacts) {
    const CodecCase &codec = GetParam();
    // Walked separately, so the record counts info gives are held against the walker's own count
    // of audio and video tags.
    walk::Flv flv = walk::WalkFlv(walk::ReadFile(Fixture()));
    // audio_bytes is held against the whole output file's length, so for WAV and Ogg the count
    // includes what the container adds.
    size_t streamBytes = ExtractWhole().size();
    run::Result result = Flvaudio({"info", "--json", Fixture()});
    ASSERT_EQ(result.status, OK) << result.err;
    // Each expression is evaluated against the parsed document `d`. The last one only asks whether
    // an index key is present, which it must not be without --index.
    std::vector<std::string> values =
        JsonValues(result.out,
                   {"d['audio_bytes']", "d['stream_form']['name']", "d['stream_form']['extension']",
                    "d['audio_format']['codec']", "d['audio_format']['rate']", "d['audio_format']['channels']",
                    "d['audio_format']['sample_size']", "d['audio_format']['aac']", "d['records']['audio']",
                    "d['records']['video']", "d['cut_off_audio_bytes']", "d['damaged_stretches']", "'index' in d"},
                   scratch);
    // JSON text throughout: names quoted, numbers bare. The last three values mean nothing cut
    // off, no damaged stretch, no index.
    std::vector<std::string> expected = {std::to_string(streamBytes),
                                         Quoted(codec.form),
                                         Quoted(codec.extension),
                                         Quoted(codec.codec),
                                         codec.rate,
                                         codec.channels,
                                         codec.sampleSize,
                                         codec.aac,
                                         std::to_string(walk::CountTags(flv, AUDIO_TAG)),
                                         std::to_string(walk::CountTags(flv, VIDEO_TAG)),
                                         "0",
                                         "[]",
                                         "false"};
    EXPECT_EQ(values, expected) << result.out;

    run::Result text = Flvaudio({"info", Fixture()});
    ASSERT_EQ(text.status, OK) << text.err;
    // The text form pads its labels to a fixed column. The searches include those spaces and the
    // newline, so a wider label or a trailing extra would not match.
    EXPECT_NE(text.out.find("  audio bytes      " + std::to_string(streamBytes) + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(std::string("  stream form      ") + codec.form + " (" + codec.extension + ")\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("position index"), std::string::npos) << "the index only with --index or -v";
}

TEST_P(EveryCodec, FromAnOffsetWritesExactlyTheSuffix) {
    std::string whole = ExtractWhole();
    ASSERT_FALSE(whole.empty());
    uint64_t length = whole.size();
    // The edges are nothing skipped, one byte skipped, the last byte alone, and the empty suffix
    // at the very end. Five random offsets follow, each drawn from the closed range 0 to length.
    std::vector<uint64_t> offsets = {0, 1, length / 2, length - 1, length};
    std::mt19937 random((uint32_t)length); // fixed per file, so a failure repeats
    for (int i = 0; i < 5; i++)
        offsets.push_back(std::uniform_int_distribution<uint64_t>(0, length)(random));
    for (uint64_t offset : offsets) {
        // A distinct output per offset, so no run needs -y.
        std::string out = Scratch("from_" + std::to_string(offset));
        run::Result result = Flvaudio({"extract", Fixture(), "--from", std::to_string(offset), "-o", out});
        ASSERT_EQ(result.status, OK) << "--from " << offset << ": " << result.err;
        // --from N must give exactly bytes N onward of the whole stream. When N equals the length,
        // that is an empty file.
        EXPECT_TRUE(SameBytes(std::string(GetParam().fixture) + " --from " + std::to_string(offset),
                              walk::ReadFile(out), whole.substr(offset)));
    }
}

// The stream's own index keeps a boundary just past an audio tag once it
// lies 32 KiB or more past the last one kept (at first the first record),
// below the end of the file; each slot counts the stream bytes before it:
// exactly the length of the stream of the file cut at that boundary.
TEST_P(EveryCodec, TheIndexSlotsCountTheStreamUpToTheirBoundaries) {
    walk::Flv flv = walk::WalkFlv(walk::ReadFile(Fixture()));
    run::Result result = Flvaudio({"info", "--json", "--index", Fixture()});
    ASSERT_EQ(result.status, OK) << result.err;
    std::vector<uint64_t> expected;
    // A boundary is kept when an audio tag ends before the end of the file and at least
    // INDEX_SPACING past the last one kept. With last at 9, audio tags ending at 20000, 32780,
    // 40000 and 65600 keep 32780 (at least 32777) and 65600 (at least 65548), but not 20000 or
    // 40000.
    uint64_t last = FIRST_RECORD;
    for (const walk::Tag &tag : flv.tags) {
        // A tag ends where its payload does; the previous-tag-size field after it is not counted.
        uint64_t end = (uint64_t)tag.payload + tag.size;
        // `end < flv.bytes.size()` keeps a tag that ends at the very end of the file out of the
        // index.
        if (tag.type == AUDIO_TAG && end < flv.bytes.size() && end >= last + INDEX_SPACING)
            expected.push_back(last = end);
    }
    std::string positions, counts;
    std::vector<std::string> cutFiles = {"info", "--json"};
    for (size_t i = 0; i < expected.size(); i++) {
        positions += (i == 0 ? "[" : ",") + std::to_string(expected[i]);
        std::string cut = Scratch("slot" + std::to_string(i) + ".flv");
        // Each slot's position is also written out as the file cut there, for the count check
        // below.
        WriteFile(cut, flv.bytes.substr(0, expected[i]));
        cutFiles.push_back(cut);
    }
    // An empty index is expected as [], the same compact form the list of positions takes.
    positions += expected.empty() ? "[]" : "]";
    EXPECT_EQ(Json(result.out, "[s['position'] for s in d['index']]"), positions);
    // A single file makes info print one object, not an array, so the list expression below needs
    // two or more cut files. A fixture with fewer than two slots checks the positions only.
    if (expected.size() < 2)
        return;
    // All cut files go into one info run. Each file's audio_bytes, in the order given, must equal
    // its slot's count.
    run::Result cut = Flvaudio(cutFiles);
    ASSERT_EQ(cut.status, OK) << cut.err;
    EXPECT_EQ(Json(cut.out, "[f['audio_bytes'] for f in d]"), Json(result.out, "[s['count'] for s in d['index']]"));
}

// Test names are the fixture names, which are valid identifiers.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, EveryCodec, ::testing::ValuesIn(codecCases),
                         [](const ::testing::TestParamInfo<CodecCase> &info) { return info.param.fixture; });

TEST(Fixtures, TheLargeKeyframeFileHasVideoTagsOfMoreThanOneMebibyte) {
    walk::Flv flv = walk::WalkFlv(walk::ReadFile(Flv("mp3_large_keyframes")));
    // Checks the fixture itself: the large-keyframe case only means something if a video tag
    // really exceeds 1 MiB.
    EXPECT_GT(walk::LargestTag(flv, VIDEO_TAG), ONE_MIB);
}

// ---------------------------------------------------------------------------
// AAC: ADTS whether --adts is given or not.

// The ADTS frames ffmpeg wrote, one per raw AAC tag in file order.
std::vector<std::string> SplitAdts(const std::string &adts) {
    std::vector<std::string> frames;
    // Stops once fewer than a header's bytes remain. A last frame longer than what remains comes
    // out short, as substr allows.
    for (size_t at = 0; at + ADTS_HEADER <= adts.size();) {
        // ADTS's 13-bit frame length, which counts the header: the low 2 bits of byte 3, all of
        // byte 4, and the top 3 bits of byte 5. With those bytes at 0, 0x2E and 0x1F, the length
        // is 0x2E << 3 = 368.
        size_t length =
            ((size_t)(adts[at + 3] & 3) << 11) | ((size_t)(uint8_t)adts[at + 4] << 3) | ((uint8_t)adts[at + 5] >> 5);
        // A length below the header's own size would not carry `at` past the header (0 would loop
        // for ever), so splitting stops there.
        if (length < ADTS_HEADER)
            break;
        frames.push_back(adts.substr(at, length));
        at += length;
    }
    return frames;
}

std::vector<const walk::Tag *> RawAacTags(const walk::Flv &flv) {
    // Pointers into flv.tags, so `flv` must outlive the result and keep its tags as they are. Only
    // audio tags whose second byte, the AAC packet type, says raw, with at least one byte after
    // that two-byte prefix, are kept.
    std::vector<const walk::Tag *> raw;
    for (const walk::Tag &tag : flv.tags)
        if (tag.type == AUDIO_TAG && tag.size > AAC_FRAME_OFFSET && (uint8_t)flv.bytes[tag.payload + 1] == AAC_RAW)
            raw.push_back(&tag);
    return raw;
}

// Runs each test once per AAC fixture name.
class AacFile : public Integration, public ::testing::WithParamInterface<const char *> {};

TEST_P(AacFile, AdtsIsWrittenWithAndWithoutTheFlag) {
    std::string reference = walk::ReadFile(FixturePath(std::string(GetParam()) + ".ffmpeg.aac"));
    // The second run gives -q instead of --adts, so it checks what AAC comes out as without the
    // flag; both outputs must equal ffmpeg's ADTS file.
    for (const char *flag : {"--adts", "-q"}) {
        std::string out = Scratch(std::string("out") + flag + ".aac");
        run::Result result = Flvaudio({"extract", Flv(GetParam()), flag, "-o", out});
        ASSERT_EQ(result.status, OK) << result.err;
        EXPECT_TRUE(
            SameBytes(std::string(GetParam()) + " " + flag + " against ffmpeg", walk::ReadFile(out), reference));
    }
    // Splitting ffmpeg's file and counting it against the raw tags also vouches for the one-to-one
    // match the next test relies on.
    EXPECT_EQ(SplitAdts(reference).size(), RawAacTags(walk::WalkFlv(walk::ReadFile(Flv(GetParam())))).size())
        << "one ADTS frame per raw AAC tag";
}

// A raw frame that became an unusable sequence header halfway through: the
// frames before it come out, the ones after it are left out, and both info
// and extract say how many.
TEST_P(AacFile, FramesAfterAnUnusableConfigAreLeftOutAndReported) {
    walk::Flv flv = walk::WalkFlv(walk::ReadFile(Flv(GetParam())));
    std::vector<const walk::Tag *> raw = RawAacTags(flv);
    // More than ten raw frames, so there are frames on both sides of the damaged one.
    ASSERT_GT(raw.size(), 10u);
    // With 20 raw frames, damagedAt is 10. Frames 0 to 9 are expected, tag 10 becomes a sequence
    // header, and tags 11 to 19, nine frames, are left out.
    size_t damagedAt = raw.size() / 2;
    std::string damaged = flv.bytes;
    // Only the packet type changes; the tag keeps its size, so the file walks exactly as before.
    damaged[raw[damagedAt]->payload + 1] = (char)AAC_SEQUENCE_HEADER;
    damaged[raw[damagedAt]->payload + 2] = 0; // object type 0: no ADTS form
    WriteFile(Scratch("damaged.flv"), damaged);
    std::vector<std::string> frames = SplitAdts(walk::ReadFile(FixturePath(std::string(GetParam()) + ".ffmpeg.aac")));
    std::string expected;
    // ffmpeg's frames pair one to one with the raw tags, so the first damagedAt of them are what
    // the tool should still write.
    for (size_t i = 0; i < damagedAt; i++)
        expected += frames[i];
    // The damaged tag is no longer a frame itself, hence the extra minus one.
    size_t leftOut = raw.size() - damagedAt - 1;

    run::Result info = Flvaudio({"info", "--json", Scratch("damaged.flv")});
    ASSERT_EQ(info.status, OK) << info.err;
    // audio_bytes counts only the frames actually written, and the left-out count is reported
    // beside it.
    EXPECT_EQ(JsonValues(info.out, {"d['audio_bytes']", "d['aac_frames_left_out']"}, scratch),
              (std::vector<std::string>{std::to_string(expected.size()), std::to_string(leftOut)}));

    run::Result result = Flvaudio({"extract", Scratch("damaged.flv"), "-o", Scratch("out.aac")});
    ASSERT_EQ(result.status, OK) << result.err;
    // extract states the same count on standard error.
    EXPECT_NE(result.err.find(std::to_string(leftOut) + " AAC frames without a usable sequence header"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(SameBytes("frames before the damage", walk::ReadFile(Scratch("out.aac")), expected));
}

std::string FixtureName(const ::testing::TestParamInfo<const char *> &info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Ffmpeg, AacFile, ::testing::Values("aac_h264", "aac_stereo_only"), FixtureName);

// ---------------------------------------------------------------------------
// Recordings cut off and damaged, as info and extract see them.

// The fixture cut in the middle of its last audio tag.
struct CutFile {
    walk::Flv whole;
    // The last audio tag with more than 8 payload bytes, or null when there is none. It points
    // into `whole.tags`.
    const walk::Tag *last;
    uint32_t present; // of the last tag's payload
    // The file up to the cut: everything before the last tag's payload, plus the first `present`
    // bytes of that payload.
    std::string bytes;
};

CutFile CutInTheLastAudioTag(const std::string &fixture) {
    CutFile cut;
    cut.whole = walk::WalkFlv(walk::ReadFile(Flv(fixture)));
    cut.last = nullptr;
    // Every match overwrites the last one, so the tag chosen is the last qualifying audio tag in
    // the file.
    for (const walk::Tag &tag : cut.whole.tags)
        if (tag.type == AUDIO_TAG && tag.size > 8)
            cut.last = &tag;
    // Half the payload stays: a 418-byte payload keeps 209. With no match, present is 0 and bytes
    // is empty, which the callers' ASSERT_NE on `last` catches first.
    cut.present = cut.last != nullptr ? cut.last->size / 2 : 0;
    cut.bytes = cut.last != nullptr ? cut.whole.bytes.substr(0, cut.last->payload + cut.present) : "";
    return cut;
}

// MP3 frames are copied as they are: a tag cut short adds the bytes present,
// nothing is left out, and nothing is said about it.
TEST_F(Integration, AnMp3TagCutShortAddsTheBytesPresent) {
    CutFile cut = CutInTheLastAudioTag("mp3_only");
    ASSERT_NE(cut.last, nullptr);
    WriteFile(Scratch("cut.flv"), cut.bytes);
    // The walk of the cut file stops at the cut tag, so its audio holds only whole tags. The cut
    // payload's bytes present, less the tag byte, follow: with 209 bytes present, that adds 208.
    std::string expected = walk::WalkFlv(cut.bytes).audio + cut.bytes.substr(cut.last->payload + 1);

    run::Result info = Flvaudio({"info", "--json", Scratch("cut.flv")});
    ASSERT_EQ(info.status, OK) << info.err;
    // For MP3 cut_off_audio_bytes stays 0, and the text form says nothing of a cut.
    EXPECT_EQ(JsonValues(info.out, {"d['audio_bytes']", "d['cut_off_audio_bytes']"}, scratch),
              (std::vector<std::string>{std::to_string(expected.size()), "0"}));
    run::Result text = Flvaudio({"info", Scratch("cut.flv")});
    EXPECT_EQ(text.out.find("cut off"), std::string::npos) << text.out;

    run::Result result = Flvaudio({"extract", Scratch("cut.flv"), "-o", Scratch("cut.mp3")});
    ASSERT_EQ(result.status, OK) << result.err;
    // The line's byte count includes the partial tag's bytes.
    EXPECT_EQ(result.err, WroteLine(Scratch("cut.mp3"), "MP3", expected.size()));
    EXPECT_TRUE(SameBytes("cut-off MP3", walk::ReadFile(Scratch("cut.mp3")), expected));
}

// An ADTS header must state its frame's length: a raw AAC frame cut short
// adds nothing, info counts its bytes as cut off, extract warns.
TEST_F(Integration, AnAacFrameCutShortIsLeftOutAndReported) {
    CutFile cut = CutInTheLastAudioTag("aac_stereo_only");
    ASSERT_NE(cut.last, nullptr);
    // The last audio tag must be a raw frame, so the cut falls inside a frame and the expected
    // bytes are all frames but the last.
    ASSERT_EQ((uint8_t)cut.whole.bytes[cut.last->payload + 1], AAC_RAW);
    WriteFile(Scratch("cut.flv"), cut.bytes);
    std::vector<std::string> frames = SplitAdts(walk::ReadFile(FixturePath("aac_stereo_only.ffmpeg.aac")));
    std::string expected;
    // Every ADTS frame but the last, which the cut removes. The condition i + 1 < size also holds
    // up on an empty list.
    for (size_t i = 0; i + 1 < frames.size(); i++)
        expected += frames[i];
    // What info reports as cut off: the payload bytes present, less the tag byte and the packet
    // type. With 209 present, that is 207.
    uint32_t cutOff = cut.present - AAC_FRAME_OFFSET;

    run::Result info = Flvaudio({"info", "--json", Scratch("cut.flv")});
    ASSERT_EQ(info.status, OK) << info.err;
    EXPECT_EQ(JsonValues(info.out, {"d['audio_bytes']", "d['cut_off_audio_bytes']"}, scratch),
              (std::vector<std::string>{std::to_string(expected.size()), std::to_string(cutOff)}));
    run::Result text = Flvaudio({"info", Scratch("cut.flv")});
    EXPECT_NE(text.out.find("  cut off          " + std::to_string(cutOff) + " audio bytes"), std::string::npos)
        << text.out;

    run::Result result = Flvaudio({"extract", Scratch("cut.flv"), "-o", Scratch("cut.aac")});
    ASSERT_EQ(result.status, OK) << result.err;
    EXPECT_NE(result.err.find("cuts an audio record short; its " + std::to_string(cutOff) + " bytes"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(SameBytes("cut-off AAC", walk::ReadFile(Scratch("cut.aac")), expected));
    // -q silences the warning, and -y lets the run replace the cut.aac written above; the status
    // stays OK.
    run::Result quiet = Flvaudio({"extract", Scratch("cut.flv"), "-q", "-y", "-o", Scratch("cut.aac")});
    EXPECT_EQ(quiet.status, OK);
    EXPECT_EQ(quiet.err, "");
}

// Garbage between tags and at the end: info names each stretch it passed
// over by its file positions, and extract delivers every tag around them.
TEST_F(Integration, DamagedStretchesAreReportedWhereTheyLie) {
    SmallFlv flv;
    // The script tag's record is at 9 and takes the file to 68 bytes. The first audio tag takes it
    // to 183, so the first stretch starts at 179, the field after that tag.
    flv.Tag(SCRIPT_TAG, std::string(40, 's'));
    flv.Tag(AUDIO_TAG, Mp3Payload(100, 'a'));
    uint64_t first = flv.Garbage(37);
    uint64_t afterFirst = flv.Tag(AUDIO_TAG, Mp3Payload(80, 'b'));
    uint64_t second = flv.Garbage(50);
    uint64_t afterSecond = flv.Tag(AUDIO_TAG, Mp3Payload(60, 'c'));
    // Traced through: the stretches come out as 179-216, 311-361 and 436-480, the last ending at
    // the file's end.
    uint64_t third = flv.Garbage(40); // to the end of the file
    WriteFile(Scratch("damaged.flv"), flv.bytes);
    // Each MP3 tag gives its payload less the tag byte: 99 + 79 + 59 = 237 bytes. The script tag
    // gives none.
    std::string expected = std::string(99, 'a') + std::string(79, 'b') + std::string(59, 'c');
    std::vector<std::pair<uint64_t, uint64_t>> stretches = {
        {first, afterFirst}, {second, afterSecond}, {third, flv.bytes.size()}};
    std::string json, text;
    for (const auto &stretch : stretches) {
        // Builds [[179,216],[311,361],[436,480]] for JSON and " 179-216 311-361 436-480" for the
        // text line, from the recorded positions rather than fixed numbers.
        json +=
            (json.empty() ? "[[" : ",[") + std::to_string(stretch.first) + "," + std::to_string(stretch.second) + "]";
        text += " " + std::to_string(stretch.first) + "-" + std::to_string(stretch.second);
    }

    run::Result info = Flvaudio({"info", "--json", Scratch("damaged.flv")});
    ASSERT_EQ(info.status, OK) << info.err;
    EXPECT_EQ(
        JsonValues(info.out, {"d['audio_bytes']", "[[s['start'], s['end']] for s in d['damaged_stretches']]"}, scratch),
        (std::vector<std::string>{std::to_string(expected.size()), json + "]"}));
    run::Result described = Flvaudio({"info", Scratch("damaged.flv")});
    // The text names the count and every stretch, in file order, on one line.
    EXPECT_NE(described.out.find("  damaged          3 stretches passed over (file positions):" + text + "\n"),
              std::string::npos)
        << described.out;

    run::Result result = Flvaudio({"extract", Scratch("damaged.flv"), "-o", Scratch("out.mp3")});
    ASSERT_EQ(result.status, OK) << result.err;
    EXPECT_TRUE(SameBytes("around the damage", walk::ReadFile(Scratch("out.mp3")), expected));
}

// What info says of the codec comes from the codec's own data, and only
// from what that data holds: the channels of every AAC channel
// configuration, an incomplete AudioSpecificConfig's fields as far as they
// go, no rate for a codec the table does not know, Opus's channels from its
// OpusHead.
struct FactsCase {
    // Also the test's name, so it must be a valid identifier.
    const char *name;
    std::vector<std::string> payloads; // audio tags
    const char *audioFormat;           // d['audio_format'], keys sorted
    const char *text;                  // the codec line
};

void PrintTo(const FactsCase &c, std::ostream *out) { *out << c.name; }

const char AAC_TAG_BYTE = '\xAF';

// Packet type 0, then the config bytes as given. An empty config gives a two-byte payload with no
// AudioSpecificConfig at all.
std::string AacConfigTag(const std::string &config) { return std::string{AAC_TAG_BYTE, '\0'} + config; }
// Packet type 1 and 50 filler bytes: a raw frame for the stream to hold after its header.
std::string AacFrameTag() { return std::string{AAC_TAG_BYTE, '\x01'} + std::string(50, 'f'); }
std::string EnhancedTag(uint8_t packetType, const char *fourcc, const std::string &data) {
    // The packet type is ORed into the first byte with 0x90; the four-character code follows, then
    // the data.
    return std::string(1, (char)(0x90 | packetType)) + fourcc + data;
}
std::string OpusHead(uint8_t channels) {
    // Nine bytes of magic and version, the channel count, then nine fixed bytes: 19 bytes, of
    // which only the channel count varies between cases.
    return std::string("OpusHead\x01", 9) + (char)channels + std::string("\x38\x01\x80\xBB\x00\x00\x00\x00\x00", 9);
}

// Each row gives the audio tags' payloads in file order, the whole audio_format object as JSON
// with sorted keys, and a piece of the codec line. The text is searched for, so a row ending in a
// newline also pins that nothing follows on that line.
const FactsCase factsCases[] = {
    // LC, 48000 Hz (index 3), channel configuration 7: eight channels.
    {"aac_configuration_7",
     {AacConfigTag("\x11\xB8"), AacFrameTag()},
     R"({"aac":{"channel_config":7,"complete":true,"object_type":2,"profile":"LC","rate":48000},"channels":8,)"
     R"("codec":"aac","codec_name":"AAC","rate":48000,"sample_size":null,"sound_format":10})",
     "AAC LC (object type 2), channel configuration 7, 48000 Hz, 8 channels"},
    {"aac_configuration_4",
     {AacConfigTag("\x11\xA0"), AacFrameTag()},
     R"({"aac":{"channel_config":4,"complete":true,"object_type":2,"profile":"LC","rate":48000},"channels":4,)"
     R"("codec":"aac","codec_name":"AAC","rate":48000,"sample_size":null,"sound_format":10})",
     "AAC LC (object type 2), channel configuration 4, 48000 Hz, 4 channels"},
    {"aac_empty_config",
     {AacConfigTag(""), AacFrameTag()},
     R"({"aac":{"channel_config":null,"complete":false,"object_type":null,"profile":null,"rate":null},)"
     R"("channels":null,"codec":"aac","codec_name":"AAC","rate":null,"sample_size":null,"sound_format":10})",
     "AAC, incomplete sequence header (it holds no field)"},
    // 00010 010: object type 2, then three of the rate index's four bits.
    {"aac_config_of_one_byte",
     {AacConfigTag("\x12"), AacFrameTag()},
     R"({"aac":{"channel_config":null,"complete":false,"object_type":2,"profile":"LC","rate":null},)"
     R"("channels":null,"codec":"aac","codec_name":"AAC","rate":null,"sample_size":null,"sound_format":10})",
     "AAC, incomplete sequence header: LC (object type 2)\n"},
    {"unknown_fourcc",
     {EnhancedTag(0, "abcd", "\x01\x02"), EnhancedTag(1, "abcd", std::string(40, 'x'))},
     R"({"channels":null,"codec":"enhanced","codec_name":"Enhanced FLV audio","rate":null,"sample_size":null})",
     "Enhanced FLV audio\n"},
    // Code size 3 (the first 2 bits say 1), 22050 Hz, mono.
    {"adpcm_code_size",
     {std::string("\x1A\x40", 2) + std::string(20, '\x5A')},
     R"({"adpcm":{"bits_per_code":3},"channels":1,"codec":"adpcm","codec_name":"ADPCM","rate":22050,)"
     R"("sample_size":null,"sound_format":1})",
     "ADPCM, 22050 Hz, 3-bit codes, mono"},
    // Narrowband frames (mode 1) alone, one or two a record, Speex ending
    // each packet with mode 15: the band and the counts come from the frames.
    {"speex_narrowband_frames",
     {std::string("\xB2\x0D\x55\x55\x55\x55\x4F", 7),
      std::string("\xB2\x0D\x55\x55\x55\x55\x41\xAA\xAA\xAA\xAA\xA9\xEF", 13),
      std::string("\xB2\x0D\x55\x55\x55\x55\x41\xAA\xAA\xAA\xAA\xA9\xEF", 13)},
     R"({"channels":1,"codec":"speex","codec_name":"Speex","rate":16000,"sample_size":null,"sound_format":11,)"
     R"("speex":{"band":"narrowband","frames_per_record":{"fewest":1,"most":2,"most_common":2}}})",
     "Speex, narrowband, 2 frames a record (1 to 2), 16000 Hz, mono"},
    {"opus_channels_from_its_head",
     {EnhancedTag(0, "Opus", OpusHead(2)), EnhancedTag(1, "Opus", std::string("\xFC", 1) + std::string(30, 'o'))},
     R"({"channels":2,"codec":"opus","codec_name":"Opus","rate":48000,"sample_size":null})",
     "Opus, 48000 Hz, stereo"},
};

// Runs its test once per row of factsCases.
class CodecFacts : public Integration, public ::testing::WithParamInterface<FactsCase> {};

TEST_P(CodecFacts, ComeFromWhatTheCodecsOwnDataHolds) {
    SmallFlv flv;
    // Each payload becomes an audio tag, in order, with rising timestamps. The file holds no video
    // and no script tag.
    for (const std::string &payload : GetParam().payloads)
        flv.Tag(AUDIO_TAG, payload);
    WriteFile(Scratch("facts.flv"), flv.bytes);
    run::Result json = Flvaudio({"info", "--json", Scratch("facts.flv")});
    ASSERT_EQ(json.status, OK) << json.err;
    // The whole object must match, so an extra key, or a value the data does not hold, fails.
    EXPECT_EQ(Json(json.out, "d['audio_format']"), GetParam().audioFormat);
    run::Result text = Flvaudio({"info", Scratch("facts.flv")});
    EXPECT_NE(text.out.find(std::string("  codec            ") + GetParam().text), std::string::npos) << text.out;
}

INSTANTIATE_TEST_SUITE_P(Built, CodecFacts, ::testing::ValuesIn(factsCases),
                         [](const ::testing::TestParamInfo<FactsCase> &info) { return info.param.name; });

// Text keeps to the first ten stretches unless -v; JSON lists them all.
TEST_F(Integration, ManyDamagedStretchesAreListedInFullOnlyWithVerbose) {
    SmallFlv flv;
    std::vector<uint64_t> starts;
    flv.Tag(AUDIO_TAG, Mp3Payload(30, 'a'));
    // Twelve stretches of 20 to 31 garbage bytes, each followed by a tag, so each stretch stands
    // apart and its start is recorded.
    for (int i = 0; i < 12; i++) {
        starts.push_back(flv.Garbage(20 + i));
        flv.Tag(AUDIO_TAG, Mp3Payload(30, (char)('b' + i)));
    }
    WriteFile(Scratch("damaged.flv"), flv.bytes);

    run::Result text = Flvaudio({"info", Scratch("damaged.flv")});
    ASSERT_EQ(text.status, OK) << text.err;
    EXPECT_NE(text.out.find("12 stretches passed over"), std::string::npos) << text.out;
    // The tenth start (index 9) must show and the eleventh must not: the text keeps to ten.
    EXPECT_NE(text.out.find(" " + std::to_string(starts[9]) + "-"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find(" " + std::to_string(starts[10]) + "-"), std::string::npos) << text.out;
    // The text also says how many it left out, and how to see them.
    EXPECT_NE(text.out.find(" and 2 more (-v lists them all)\n"), std::string::npos) << text.out;
    run::Result verbose = Flvaudio({"info", "-v", Scratch("damaged.flv")});
    EXPECT_NE(verbose.out.find(" " + std::to_string(starts[11]) + "-"), std::string::npos) << verbose.out;
    EXPECT_EQ(verbose.out.find("more (-v"), std::string::npos) << verbose.out;
    run::Result json = Flvaudio({"info", "--json", Scratch("damaged.flv")});
    // The slice from index 10 takes the eleventh and twelfth starts, the two the plain text drops,
    // and JSON must still list them.
    EXPECT_EQ(Json(json.out, "[s['start'] for s in d['damaged_stretches']][10:]"),
              "[" + std::to_string(starts[10]) + "," + std::to_string(starts[11]) + "]");
}

// ---------------------------------------------------------------------------
// info's JSON: one document, error objects, lines for streaming, the index
// only when asked for.

TEST_F(Integration, JsonIsOneObjectForOneFileAndOneArrayForSeveral) {
    // The length of ffmpeg's MP3 copy, which audio_bytes must equal for mp3_only.
    std::string mp3Bytes = std::to_string(walk::ReadFile(FixturePath("mp3_only.ffmpeg.mp3")).size());
    run::Result one = Flvaudio({"info", "--json", Flv("mp3_only")});
    ASSERT_EQ(one.status, OK) << one.err;
    // type(d).__name__ tells an object ("dict") from an array ("list").
    EXPECT_EQ(JsonValues(one.out, {"type(d).__name__", "d['file']", "d['audio_bytes']"}, scratch),
              (std::vector<std::string>{"\"dict\"", Quoted(Flv("mp3_only")), mp3Bytes}));

    // A folder stands for the files in it, and makes an array even when it
    // holds one.
    fs::create_directory(Scratch("folder"));
    fs::copy_file(Flv("mp3_only"), Scratch("folder/inner.flv"));
    run::Result folder = Flvaudio({"info", "--json", Scratch("folder")});
    ASSERT_EQ(folder.status, OK) << folder.err;
    // The folder's single file comes back named by its path inside the folder.
    EXPECT_EQ(Json(folder.out, "[f['file'] for f in d]"), "[" + Quoted(Scratch("folder/inner.flv")) + "]");

    // Four inputs: a file, a folder of one file, a missing file, and a file without audio. The
    // folder expands in place, so four results come back in order.
    run::Result several =
        Flvaudio({"info", "--json", Flv("mp3_only"), Scratch("folder"), Scratch("absent.flv"), Flv("video_only")});
    EXPECT_EQ(several.status, NO_FILE) << "the status of the first failure";
    // Only the missing file produces a message on standard error.
    EXPECT_EQ(LineCount(several.err), 1u) << several.err;
    // .get gives null where a key is absent. video_only has audio_bytes 0 and no error; the
    // missing file has no audio_bytes but an error object.
    EXPECT_EQ(JsonValues(several.out,
                         {"type(d).__name__", "[f.get('audio_bytes') for f in d]", "[f['file'] for f in d]",
                          "[f.get('error') for f in d]"},
                         scratch),
              (std::vector<std::string>{"\"list\"", "[" + mp3Bytes + "," + mp3Bytes + ",null,0]",
                                        "[" + Quoted(Flv("mp3_only")) + "," + Quoted(Scratch("folder/inner.flv")) +
                                            "," + Quoted(Scratch("absent.flv")) + "," + Quoted(Flv("video_only")) + "]",
                                        R"([null,null,{"message":"no such file","status":3},null])"}))
        << several.out;

    // A single failing file is still one object, carrying both the error and the file name.
    run::Result failed = Flvaudio({"info", "--json", Scratch("absent.flv")});
    EXPECT_EQ(failed.status, NO_FILE);
    EXPECT_EQ(Json(failed.out, "d"),
              "{\"error\":{\"message\":\"no such file\",\"status\":3},\"file\":" + Quoted(Scratch("absent.flv")) + "}");
}

TEST_F(Integration, JsonLinesGiveOneObjectPerFilePerLine) {
    // The missing file sits between two good ones, so the status is its NO_FILE, and the files
    // after it are still reported.
    run::Result result = Flvaudio({"info", "--json-lines", Flv("mp3_only"), Scratch("absent.flv"), Flv("pcm_u8")});
    EXPECT_EQ(result.status, NO_FILE);
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(Json(lines[0], "d['stream_form']['name']"), "\"MP3\"");
    EXPECT_EQ(Json(lines[1], "d['error']['status']"), "3");
    EXPECT_EQ(Json(lines[2], "d['stream_form']['name']"), "\"WAV\"");
    // The output as a whole must not parse as one document: JSON lines are separate objects, one
    // per line.
    EXPECT_EQ(Json(result.out, "d"), "<not one JSON document>") << "lines, not a document";
}

// --index lists every slot of the stream's own index; -v says only how
// many there are.
TEST_F(Integration, TheIndexAppearsWithIndexAndItsSizeWithVerbose) {
    std::string file = Flv("pcm_s16le");
    run::Result withIndex = Flvaudio({"info", "--json", "--index", file});
    // The first slot's keys, sorted, are exactly count and position.
    EXPECT_EQ(Json(withIndex.out, "[sorted(s.keys()) for s in d['index']][0]"), R"(["count","position"])");
    std::string slots = Json(withIndex.out, "len(d['index'])");
    EXPECT_GE(std::stoi(slots), 5) << "a file of some 260 KB";
    // The one summary line both --index and -v must print.
    std::string summary = "  position index   " + slots + " slots, one at least every 32 KiB of file";
    run::Result text = Flvaudio({"info", "--index", file});
    EXPECT_NE(text.out.find(summary), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("                   slot  position     count\n"), std::string::npos);
    // From the summary line on: the summary, the column heading, and one line per slot, so the
    // slot count plus 2.
    EXPECT_EQ(LineCount(text.out.substr(text.out.find("position index"))), (size_t)std::stoi(slots) + 2);
    run::Result verbose = Flvaudio({"info", "-v", file});
    EXPECT_NE(verbose.out.find(summary), std::string::npos) << verbose.out;
    EXPECT_EQ(verbose.out.find("slot  position"), std::string::npos) << "the slots only with --index";
    // The empty string stands for no flag at all; *asked tests for it.
    for (const char *asked : {"-v", ""}) {
        run::Result json = Flvaudio(*asked ? std::vector<std::string>{"info", "--json", asked, file}
                                           : std::vector<std::string>{"info", "--json", file});
        EXPECT_EQ(Json(json.out, "'index' in d"), "false") << asked;
    }
    run::Result plain = Flvaudio({"info", file});
    EXPECT_EQ(plain.out.find("position index"), std::string::npos);
}

TEST_F(Integration, InfoReadsStandardInputAndRemovesItsCopy) {
    std::string flv = walk::ReadFile(Flv("aac_h264"));
    // "-" reads standard input. The tool keeps a copy of it in the temporary folder, which must be
    // gone afterwards.
    run::Result result = FlvaudioReading(flv, {"info", "--json", "-"});
    ASSERT_EQ(result.status, OK) << result.err;
    run::Result direct = Flvaudio({"info", "--json", Flv("aac_h264")});
    // The file is reported as "-", while the counts must equal those of a direct read of the same
    // fixture.
    EXPECT_EQ(
        JsonValues(result.out, {"d['file']", "d['audio_bytes']", "d['records']"}, scratch),
        (std::vector<std::string>{"\"-\"", Json(direct.out, "d['audio_bytes']"), Json(direct.out, "d['records']")}));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});

    run::Result text = FlvaudioReading(flv, {"info", "-"});
    // The text report opens by naming standard input.
    EXPECT_EQ(text.out.compare(0, 15, "standard input\n"), 0) << text.out;
}

// ---------------------------------------------------------------------------
// Bad input: a message naming the file and the reason, its own status, and
// no file, not even over an existing target.

struct BadInputCase {
    const char *title;
    const char *input; // "@name" is a file the test makes in its scratch folder
    // Options added after the input on extract's command line, such as --adts.
    std::vector<std::string> extra;
    int status;
    // Standard error must be exactly "flvaudio: ", the input, ": ", this reason, and a newline.
    const char *reason;
};

// Failures name the case, not its bytes.
void PrintTo(const BadInputCase &value, std::ostream *out) { *out << value.title; }

const BadInputCase badInputCases[] = {
    {"missing", "@absent.flv", {}, NO_FILE, "no such file"},
    {"text", "@text.flv", {}, NOT_FLV, "not an FLV file (no \"FLV\" version 1 header)"},
    {"mp3", "@mp3.flv", {}, NOT_FLV, "not an FLV file (no \"FLV\" version 1 header)"},
    {"version2", "@version2.flv", {}, NOT_FLV, "not an FLV file (no \"FLV\" version 1 header)"},
    {"empty", "@empty.flv", {}, NOT_FLV, "not an FLV file (header cut short)"},
    {"header_cut_short", "@short.flv", {}, NOT_FLV, "not an FLV file (header cut short)"},
    {"header_only", "@header.flv", {}, NO_AUDIO, "has no audio"},
    {"video_only", "video_only", {}, NO_AUDIO, "has no audio"},
    {"empty_audio_tags", "@empty_audio.flv", {}, NO_AUDIO, "has audio records, but they hold no audio bytes"},
    {"adts_of_mp3", "mp3_only", {"--adts"}, NOT_ADTS, "cannot write ADTS: the stream is MP3, not AAC"},
    {"adts_of_pcm", "pcm_u8", {"--adts"}, NOT_ADTS, "cannot write ADTS: the stream is WAV, not AAC"},
};

class BadInput : public Integration, public ::testing::WithParamInterface<BadInputCase> {
  protected:
    // Files the cases name with "@"; fixtures are copied, so that an output
    // named after the input would land in the scratch folder too.
    std::string MakeInput(const std::string &input) {
        if (input[0] != '@') {
            fs::copy_file(Flv(input), Scratch("input.flv"));
            return Scratch("input.flv");
        }
        std::string path = Scratch(input.substr(1));
        // A version 1 header and the four zero bytes of the first previous-tag-size field; most of
        // the made files build on these.
        std::string header("FLV\x01\x05\x00\x00\x00\x09", 9);
        std::string closing("\x00\x00\x00\x00", 4);
        if (input == "@text.flv")
            WriteFile(path, "this is a text file, not a video\n");
        else if (input == "@mp3.flv")
            WriteFile(path, walk::ReadFile(FixturePath("mp3_only.ffmpeg.mp3")));
        else if (input == "@version2.flv")
            WriteFile(path, std::string("FLV\x02\x05\x00\x00\x00\x09", 9) + closing);
        else if (input == "@empty.flv")
            WriteFile(path, "");
        else if (input == "@short.flv") // the signature and version, then the end
            WriteFile(path, header.substr(0, 8));
        else if (input == "@header.flv")
            WriteFile(path, header + closing);
        else if (input == "@empty_audio.flv") // two audio tags: one empty, one of just the header byte
            WriteFile(path, header + closing + std::string("\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 11) +
                                std::string("\x00\x00\x00\x0b", 4) +
                                std::string("\x08\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x2e", 12) +
                                std::string("\x00\x00\x00\x0c", 4));
        // A name the chain does not make is returned all the same, so "@absent.flv" names a file
        // that does not exist.
        return path;
    }
};

TEST_P(BadInput, SaysWhyExitsWithItsStatusAndWritesNothing) {
    const BadInputCase &bad = GetParam();
    std::string input = MakeInput(bad.input);
    // The listing before any run. Both runs must leave it as it is, apart from the one file the
    // test itself adds.
    std::vector<std::string> before = ScratchFiles();

    // Named after the input (when that lies in the scratch folder), and an
    // explicit target that already exists, replaceable.
    std::vector<std::string> arguments = {"extract", input};
    arguments.insert(arguments.end(), bad.extra.begin(), bad.extra.end());
    // The first run has no -o, so extract picks an output name next to the input.
    run::Result named = Flvaudio(arguments);
    EXPECT_EQ(named.status, bad.status) << named.err;
    // The whole of standard error, exactly: one line naming the input and the reason.
    EXPECT_EQ(named.err, "flvaudio: " + input + ": " + bad.reason + "\n");
    EXPECT_EQ(ScratchFiles(), before);

    // A target that already exists, with -y to allow replacing it. Failing input must still leave
    // its content untouched.
    WriteFile(Scratch("existing"), "keep me");
    arguments.insert(arguments.end(), {"-y", "-o", Scratch("existing")});
    run::Result result = Flvaudio(arguments);
    EXPECT_EQ(result.status, bad.status) << result.err;
    EXPECT_EQ(result.err, "flvaudio: " + input + ": " + bad.reason + "\n");
    EXPECT_EQ(walk::ReadFile(Scratch("existing")), "keep me");
    before.push_back("existing");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(ScratchFiles(), before) << "no temporary file is left";

    run::Result info = Flvaudio({"info", "--json", input});
    // info fails only where extract fails for a reason other than NO_AUDIO or NOT_ADTS. A file
    // without audio still gets a report, and the NOT_ADTS cases give info no --adts, since `extra`
    // goes to extract alone.
    EXPECT_EQ(info.status, bad.status == NO_AUDIO || bad.status == NOT_ADTS ? OK : bad.status) << info.err;
}

INSTANTIATE_TEST_SUITE_P(Extract, BadInput, ::testing::ValuesIn(badInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase> &info) { return info.param.title; });

// ---------------------------------------------------------------------------
// Never harming the user's files. Each case sets up the scratch folder, runs
// extract once, and lists every file afterwards.

// How a case runs flvaudio.
enum HowRun {
    PLAIN,
    PIPED_FLV,            // the FLV file piped into standard input
    PIPED_TEXT,           // a text that is no FLV piped into standard input
    PIPED_SHORT,          // the first bytes of an FLV header piped into standard input
    REDIRECTED_FLV,       // standard input redirected from in.flv itself
    INTERRUPTED_SPOOLING, // Ctrl-C while half the FLV has been piped in
    INTERRUPTED_WRITING,  // terminated while the output is half written
};

// Files are "name=@content" (@flv: the MP3 fixture, @keep: a few words,
// @cut: an AAC fixture cut short; a trailing ! makes it read-only),
// "name->target" (a symbolic link), "name=>target" (a hard link) and
// "name/" (a folder; "ro/" has no write permission). In arguments, a word
// starting with @ is a path in the scratch folder. Afterwards the files are
// described the same way, with @mp3 for the MP3 fixture's audio.
struct SafetyCase {
    const char *title;
    std::vector<std::string> files;
    std::vector<std::string> arguments;
    HowRun how;
    int status;
    const char *message; // part of standard error; @ as in arguments
    // The scratch listing afterwards, in Describe's notation. Both sides are sorted before they
    // are compared, so the order here does not matter.
    std::vector<std::string> after;
};

// Failures name the case, not its bytes.
void PrintTo(const SafetyCase &value, std::ostream *out) { *out << value.title; }

// Read-only and folder permissions do not show in Describe's notation, so "out.mp3=@keep" only
// says the content survived. A hard link shares its target's content and so reads as "@flv".
const SafetyCase safetyCases[] = {
    {"new_output",
     {"in.flv=@flv"},
     {"extract", "@in.flv", "-o", "@out.mp3"},
     PLAIN,
     OK,
     "flvaudio: wrote @out.mp3 (MP3, ",
     {"in.flv=@flv", "out.mp3=@mp3"}},
    {"same_path",
     {"in.flv=@flv"},
     {"extract", "@in.flv", "-o", "@in.flv"},
     PLAIN,
     USAGE,
     "flvaudio: @in.flv: is the input itself (@in.flv); extract never writes over its input, -y or not\n",
     {"in.flv=@flv"}},
    {"same_path_with_y",
     {"in.flv=@flv"},
     {"extract", "@in.flv", "-y", "-o", "@in.flv"},
     PLAIN,
     USAGE,
     "is the input itself",
     {"in.flv=@flv"}},
    {"same_path_spelled_otherwise",
     {"in.flv=@flv", "sub/"},
     {"extract", "@in.flv", "-y", "-o", "@sub/../in.flv"},
     PLAIN,
     USAGE,
     "is the input itself",
     {"in.flv=@flv", "sub/"}},
    {"symbolic_link_to_the_input",
     {"in.flv=@flv", "link.mp3->in.flv"},
     {"extract", "@in.flv", "-y", "-o", "@link.mp3"},
     PLAIN,
     USAGE,
     "@link.mp3: is the input itself",
     {"in.flv=@flv", "link.mp3->in.flv"}},
    {"hard_link_to_the_input",
     {"in.flv=@flv", "hard.mp3=>in.flv"},
     {"extract", "@in.flv", "-y", "-o", "@hard.mp3"},
     PLAIN,
     USAGE,
     "@hard.mp3: is the input itself",
     {"hard.mp3=@flv", "in.flv=@flv"}},
    {"input_through_a_link",
     {"in.flv=@flv", "link.flv->in.flv"},
     {"extract", "@link.flv", "-y", "-o", "@in.flv"},
     PLAIN,
     USAGE,
     "@in.flv: is the input itself (@link.flv)",
     {"in.flv=@flv", "link.flv->in.flv"}},
    {"existing_output",
     {"in.flv=@flv", "out.mp3=@keep"},
     {"extract", "@in.flv", "-o", "@out.mp3"},
     PLAIN,
     USAGE,
     "flvaudio: @out.mp3: already exists; give -y (--overwrite) to replace it\n",
     {"in.flv=@flv", "out.mp3=@keep"}},
    {"existing_output_with_n",
     {"in.flv=@flv", "out.mp3=@keep"},
     {"extract", "@in.flv", "-n", "-o", "@out.mp3"},
     PLAIN,
     USAGE,
     "flvaudio: @out.mp3: already exists, and -n (--no-overwrite) keeps it\n",
     {"in.flv=@flv", "out.mp3=@keep"}},
    {"existing_output_with_y",
     {"in.flv=@flv", "out.mp3=@keep"},
     {"extract", "@in.flv", "-y", "-o", "@out.mp3"},
     PLAIN,
     OK,
     "flvaudio: wrote @out.mp3",
     {"in.flv=@flv", "out.mp3=@mp3"}},
    {"existing_default_name",
     {"in.flv=@flv", "in.mp3=@keep"},
     {"extract", "@in.flv"},
     PLAIN,
     USAGE,
     "@in.mp3: already exists; give -y",
     {"in.flv=@flv", "in.mp3=@keep"}},
    {"existing_empty_output",
     {"in.flv=@flv", "out.mp3=@"},
     {"extract", "@in.flv", "-o", "@out.mp3"},
     PLAIN,
     USAGE,
     "already exists",
     {"in.flv=@flv", "out.mp3=@"}},
    {"link_to_another_file",
     {"in.flv=@flv", "out.mp3->real.mp3", "real.mp3=@keep"},
     {"extract", "@in.flv", "-o", "@out.mp3"},
     PLAIN,
     USAGE,
     "@out.mp3: already exists",
     {"in.flv=@flv", "out.mp3->real.mp3", "real.mp3=@keep"}},
    {"link_to_another_file_with_y",
     {"in.flv=@flv", "out.mp3->real.mp3", "real.mp3=@keep"},
     {"extract", "@in.flv", "-y", "-o", "@out.mp3"},
     PLAIN,
     OK,
     "flvaudio: wrote @out.mp3",
     {"in.flv=@flv", "out.mp3->real.mp3", "real.mp3=@mp3"}},
    {"read_only_output_with_y",
     {"in.flv=@flv", "out.mp3=@keep!"},
     {"extract", "@in.flv", "-y", "-o", "@out.mp3"},
     PLAIN,
     WRITE_FAILED,
     "@out.mp3: cannot write: Permission denied (the file is read-only",
     {"in.flv=@flv", "out.mp3=@keep"}},
    {"folder_without_write_permission",
     {"in.flv=@flv", "ro/"},
     {"extract", "@in.flv", "-o", "@ro/out.mp3"},
     PLAIN,
     WRITE_FAILED,
     "flvaudio: @ro/out.mp3: cannot write: cannot create a file in @ro: Permission denied\n",
     {"in.flv=@flv", "ro/"}},
    {"missing_folder",
     {"in.flv=@flv"},
     {"extract", "@in.flv", "-o", "@absent/out.mp3"},
     PLAIN,
     WRITE_FAILED,
     "@absent/out.mp3: cannot write: cannot create a file in @absent: No such file or directory\n",
     {"in.flv=@flv"}},
    {"a_folder_as_output",
     {"in.flv=@flv", "dir/"},
     {"extract", "@in.flv", "-y", "-o", "@dir"},
     PLAIN,
     WRITE_FAILED,
     "@dir: cannot write: it is a folder",
     {"dir/", "in.flv=@flv"}},
    {"full_device",
     {"in.flv=@flv"},
     {"extract", "@in.flv", "-o", "/dev/full"},
     PLAIN,
     WRITE_FAILED,
     "flvaudio: /dev/full: cannot write: No space left on device\n",
     {"in.flv=@flv"}},
    {"piped_input",
     {},
     {"extract", "-", "-o", "@out.mp3"},
     PIPED_FLV,
     OK,
     "flvaudio: wrote @out.mp3 (MP3, ",
     {"out.mp3=@mp3"}},
    {"piped_text",
     {},
     {"extract", "-", "-o", "@out.mp3"},
     PIPED_TEXT,
     NOT_FLV,
     "flvaudio: standard input: not an FLV file (no \"FLV\" version 1 header)\n",
     {}},
    {"piped_header_cut_short",
     {},
     {"extract", "-", "-o", "@out.mp3"},
     PIPED_SHORT,
     NOT_FLV,
     "flvaudio: standard input: not an FLV file (header cut short)\n",
     {}},
    {"input_redirected_from_the_output",
     {"in.flv=@flv"},
     {"extract", "-", "-y", "-o", "@in.flv"},
     REDIRECTED_FLV,
     USAGE,
     "@in.flv: is the input itself (standard input)",
     {"in.flv=@flv"}},
    {"interrupted_while_reading_a_pipe",
     {},
     {"extract", "-", "-o", "@out.mp3"},
     INTERRUPTED_SPOOLING,
     INTERRUPT,
     "",
     {}},
    {"interrupted_while_writing",
     {"cut.flv=@cut", "out.aac=@keep"},
     {"extract", "@cut.flv", "-y", "-o", "@out.aac"},
     INTERRUPTED_WRITING,
     TERMINATED,
     "cuts an audio record short",
     {"cut.flv=@cut", "out.aac=@keep"}},
};

// Runs its test once per row of safetyCases. `contents` is filled before each case, and MakeFile
// and Describe both read it.
class Safety : public Integration, public ::testing::WithParamInterface<SafetyCase> {
  protected:
    void SetUp() override {
        Integration::SetUp();
        // Each @ name's bytes: MakeFile writes files from them, and Describe names files by them.
        contents["@flv"] = walk::ReadFile(Flv("mp3_only"));
        contents["@mp3"] = walk::ReadFile(FixturePath("mp3_only.ffmpeg.mp3"));
        contents["@keep"] = "keep me";
        contents["@"] = "";
        // A cut AAC stream, so extracting it gives the cut-short warning on standard error.
        contents["@cut"] = CutInTheLastAudioTag("aac_h264").bytes;
    }

    void TearDown() override {
        // A folder without write permission cannot have entries removed, so ro/ gets every owner
        // permission back after each case.
        if (fs::exists(Scratch("ro")))
            fs::permissions(Scratch("ro"), fs::perms::owner_all);
    }

    // Makes one scratch entry from the notation described above SafetyCase.
    void MakeFile(const std::string &layout) {
        // "->" is tested before "=>", and a trailing / before a plain file. A plain file's name
        // ends at its first '='.
        size_t link = layout.find("->"), hard = layout.find("=>"), equals = layout.find('=');
        if (link != std::string::npos) {
            // The symbolic link's target is stored as written, relative, so it resolves beside the
            // link, and Describe reads it back in the same spelling.
            fs::create_symlink(layout.substr(link + 2), Scratch(layout.substr(0, link)));
        } else if (hard != std::string::npos) {
            // A hard link needs an existing file, so its target is a full scratch path, and that
            // target must come earlier in the case's file list.
            fs::create_hard_link(Scratch(layout.substr(hard + 2)), Scratch(layout.substr(0, hard)));
        } else if (layout.back() == '/') {
            fs::create_directory(Scratch(layout));
            // Read and search only: entries in ro/ can be looked up, but none can be created.
            if (layout == "ro/")
                fs::permissions(Scratch(layout), fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            bool readOnly = layout.back() == '!';
            // The content name runs from after '=' to the end, less a trailing '!'. For
            // "out.mp3=@keep!" that is substr(8, 5), "@keep". contents.at throws on a name the map
            // does not hold.
            std::string content = layout.substr(equals + 1, layout.size() - equals - 1 - readOnly);
            WriteFile(Scratch(layout.substr(0, equals)), contents.at(content));
            if (readOnly)
                fs::permissions(Scratch(layout.substr(0, equals)), fs::perms::owner_read);
        }
    }

    // Gives an entry back in MakeFile's notation, so the listing compares directly with a case's
    // `after`.
    std::string Describe(const fs::directory_entry &entry) const {
        std::string name = entry.path().filename().string();
        // Symbolic links are checked first, because is_directory and the read below would follow
        // the link to its target.
        if (entry.is_symlink())
            return name + "->" + fs::read_symlink(entry.path()).string();
        if (entry.is_directory())
            return name + "/" + (fs::is_empty(entry.path()) ? "" : "(not empty)");
        std::string bytes = walk::ReadFile(entry.path().string());
        // The file takes the first @ name, in the map's key order, whose bytes equal its own. An
        // empty file therefore reads as "@", and the MP3 fixture's audio as "@mp3".
        for (const auto &content : contents)
            if (bytes == content.second)
                return name + "=" + content.first;
        // Anything else, such as a half-written output, shows as its length followed by "other
        // bytes", which no case lists.
        return name + "=" + std::to_string(bytes.size()) + " other bytes";
    }

    // Only the scratch folder's top level is listed. It is sorted because directory_iterator's
    // order is unspecified.
    std::vector<std::string> Afterwards() const {
        std::vector<std::string> files;
        for (const auto &entry : fs::directory_iterator(scratch))
            files.push_back(Describe(entry));
        std::sort(files.begin(), files.end());
        return files;
    }

    // Starts flvaudio, waits until the file it is busy with appears, then
    // stops it with `signal`.
    run::Result Interrupt(const std::vector<std::string> &arguments, run::Setup setup, int signal) {
        // The MP3 fixture, half of which is piped in for the SIGINT case.
        std::string flv = contents.at("@flv");
        // SIGINT interrupts the reading of standard input, so input is a pipe. SIGTERM interrupts
        // the writing, with standard error blocked.
        setup.pipeInput = signal == SIGINT;
        setup.blockedError = signal == SIGTERM;
        run::Running running = run::Start(FLVAUDIO, arguments, scratch, setup);
        bool busy = false;
        if (signal == SIGINT) {
            size_t half = flv.size() / 2;
            // Only half the file is written, and the pipe stays open, so the tool is still reading
            // when its copy of standard input appears.
            EXPECT_EQ(write(running.input, flv.data(), half), (ssize_t)half);
            busy = AwaitFile(temporary, "flvaudio-stdin", 0);
        } else {
            // A .part file in scratch shows the tool has begun writing its output.
            busy = AwaitFile(scratch, ".part", 0);
        }
        EXPECT_TRUE(busy) << "flvaudio never got to the point of being interrupted";
        // If the tool never got there, SIGKILL ends it so Finish does not wait for ever; the
        // status then fails the case.
        kill(running.pid, busy ? signal : SIGKILL);
        return run::Finish(&running);
    }

    // Fills the run's setup from the case's HowRun. Interrupted cases are handed to Interrupt; the
    // others run to their end through Flvaudio.
    run::Result RunCase(const SafetyCase &safety, const std::vector<std::string> &arguments) {
        run::Setup setup = ChildSetup();
        setup.withoutOverride = true; // root, too, is refused a folder without write permission
        switch (safety.how) {
        case PIPED_FLV:
        case PIPED_TEXT:
        case PIPED_SHORT:
            setup.pipeInput = true;
            // The three piped inputs: the MP3 fixture, a text, or just the first four bytes of an
            // FLV header.
            setup.input = safety.how == PIPED_FLV    ? contents.at("@flv")
                          : safety.how == PIPED_TEXT ? "this is a text file, not a video\n"
                                                     : "FLV\x01";
            break;
        case REDIRECTED_FLV:
            // Standard input is in.flv itself, the same file -o names.
            setup.inputFile = Scratch("in.flv");
            break;
        case INTERRUPTED_SPOOLING:
            // Interrupt starts and stops the tool itself, so these cases return from here.
            return Interrupt(arguments, setup, SIGINT);
        case INTERRUPTED_WRITING:
            return Interrupt(arguments, setup, SIGTERM);
        case PLAIN:
            break;
        }
        return Flvaudio(arguments, setup);
    }

    // @ name to bytes. A std::map, so Describe tries the names in key order.
    std::map<std::string, std::string> contents;
};

TEST_P(Safety, ExitsWithItsStatusAndLeavesEveryFileAsItShould) {
    const SafetyCase &safety = GetParam();
    // Files are made in table order, so a hard link's target must be listed before the link.
    for (const std::string &file : safety.files)
        MakeFile(file);
    std::vector<std::string> arguments;
    for (const std::string &argument : safety.arguments)
        arguments.push_back(Expand(argument));
    run::Result result = RunCase(safety, arguments);
    // The status is checked for every case, the interrupted ones included.
    EXPECT_EQ(result.status, safety.status) << result.err;
    if (safety.how != INTERRUPTED_WRITING) { // its standard error was full of junk to hold it up
        EXPECT_NE(result.err.find(Expand(safety.message)), std::string::npos)
            << "expected: " << Expand(safety.message) << "\ngot: " << result.err;
    }
    std::vector<std::string> after = safety.after;
    std::sort(after.begin(), after.end());
    // Every scratch entry, with its content or link target, must match the case's `after`.
    EXPECT_EQ(Afterwards(), after);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "the copy of standard input is removed";
    struct stat device;
    // Checked after every case, since full_device names this device as its output.
    EXPECT_TRUE(stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode)) << "/dev/full is still a device";
}

INSTANTIATE_TEST_SUITE_P(Extract, Safety, ::testing::ValuesIn(safetyCases),
                         [](const ::testing::TestParamInfo<SafetyCase> &info) { return info.param.title; });

// ---------------------------------------------------------------------------
// The command line.

struct UsageCase {
    const char *title;
    std::vector<std::string> arguments; // "@mp3" stands for an MP3 fixture
    int status;
    const char *shows; // on standard output for status 0, else on standard error
};

// Failures name the case, not its bytes.
void PrintTo(const UsageCase &value, std::ostream *out) { *out << value.title; }

const UsageCase usageCases[] = {
    {"nothing", {}, USAGE, "a command is needed"},
    {"unknown_command", {"play", "@mp3"}, USAGE, "unknown command play"},
    {"extract_without_file", {"extract"}, USAGE, "extract needs a FILE"},
    {"info_without_file", {"info", "--json"}, USAGE, "info needs a FILE"},
    {"output_for_two_files", {"extract", "@mp3", "@mp3", "-o", "@out"}, USAGE, "-o OUT writes the audio of one FILE"},
    {"output_for_a_folder", {"extract", "@fixtures", "-o", "@out"}, FOLDER, "is a folder; -o OUT and --from take"},
    {"from_for_two_files", {"extract", "@mp3", "@mp3", "--from", "1"}, USAGE, "--from BYTE goes with one FILE"},
    {"output_and_folder", {"extract", "@mp3", "-o", "@out", "-d", "@out"}, USAGE, "exclude each other"},
    {"jobs_zero", {"info", "-j", "0", "@mp3"}, USAGE, "-j needs a number of files at once, from 1 to 256"},
    {"jobs_not_a_number", {"extract", "--jobs=many", "@mp3"}, USAGE, "--jobs needs a number of files at once"},
    {"null_without_list", {"info", "-0", "@mp3"}, USAGE, "-0 (--null) goes with --files-from LIST"},
    {"missing_list", {"info", "--files-from", "@out"}, NO_FILE, "cannot read the list of files: no such file"},
    {"map_of_two_files", {"info", "--map", "@out", "@mp3", "@mp3"}, USAGE, "--map draws one FILE"},
    {"map_of_a_folder", {"info", "--map", "@out", "@fixtures"}, FOLDER, "is a folder; --map draws one FILE"},
    {"from_not_a_number", {"extract", "@mp3", "--from", "12k"}, USAGE, "--from needs a byte offset"},
    {"from_beyond_64_bits", {"extract", "@mp3", "--from", "18446744073709551616"}, USAGE, "--from needs a byte offset"},
    {"from_beyond_the_audio", {"extract", "@mp3", "--from", "4000000000", "-o", "@out"}, USAGE, "lies beyond"},
    {"output_without_name", {"extract", "@mp3", "-o"}, USAGE, "-o needs a file name"},
    {"unknown_option", {"extract", "@mp3", "--loud"}, USAGE, "unknown option --loud"},
    {"adts_for_info", {"info", "--adts", "@mp3"}, USAGE, "unknown option --adts for info"},
    {"overwrite_for_info", {"info", "-y", "@mp3"}, USAGE, "-y and -n go with --map for info"},
    {"json_lines_for_extract", {"extract", "--json-lines", "@mp3"}, USAGE, "unknown option --json-lines for extract"},
    {"json_to_standard_output", {"extract", "@mp3", "--json", "-o", "-"}, USAGE, "would both write to standard output"},
    {"index_for_extract", {"extract", "--index", "@mp3"}, USAGE, "unknown option --index for extract"},
    {"value_for_a_flag", {"extract", "@mp3", "--adts=yes"}, USAGE, "takes no value"},
    {"overwrite_and_not",
     {"extract", "@mp3", "-y", "-n", "-o", "@out"},
     USAGE,
     "-y (--overwrite) and -n (--no-overwrite) exclude each other"},
    {"json_and_json_lines", {"info", "--json", "--json-lines", "@mp3"}, USAGE, "exclude each other"},
    {"standard_input_twice", {"info", "-", "-"}, USAGE, "standard input ('-') can be read only once"},
    {"standard_input_without_output", {"extract", "-"}, USAGE, "give -o OUT (or -o -)"},
    {"help", {"--help"}, OK, "Exit status:"},
    {"help_short", {"-h"}, OK, "Exit status:"},
    {"help_as_a_command", {"help"}, OK, "Exit status:"},
    {"help_of_a_command", {"extract", "--help"}, OK, "Usage:"},
    {"version", {"--version"}, OK, "flvaudio 1.1.0"},
    {"version_short", {"-V"}, OK, "flvaudio 1.1.0"},
    {"version_with_more", {"--version", "x"}, USAGE, "takes nothing more"},
};

class CommandLine : public Integration, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CommandLine, AnswersWithItsStatus) {
    std::vector<std::string> arguments;
    for (const std::string &argument : GetParam().arguments)
        arguments.push_back(argument == "@mp3"        ? Flv("mp3_only")
                            : argument == "@out"      ? Scratch("out")
                            : argument == "@fixtures" ? std::string(FIXTURE_DIR)
                                                      : argument);
    run::Result result = Flvaudio(arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    // Help and version print to standard output; every error goes to standard error.
    const std::string &shown = GetParam().status == OK ? result.out : result.err;
    EXPECT_NE(shown.find(GetParam().shows), std::string::npos) << shown;
    // No case may leave anything in scratch, not even "@out".
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Flvaudio, CommandLine, ::testing::ValuesIn(usageCases),
                         [](const ::testing::TestParamInfo<UsageCase> &info) { return info.param.title; });

TEST_F(Integration, HelpListsEveryExitStatusAndOption) {
    run::Result result = Flvaudio({"--help"});
    ASSERT_EQ(result.status, OK);
    // Every status from OK to ADDON, each at the start of a line after two spaces and followed by
    // two more. The loop relies on the statuses being consecutive integers.
    for (int status = OK; status <= ADDON; status++)
        EXPECT_NE(result.out.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
    // The trailing space in "--json " keeps a match on "--json-lines" alone from counting.
    for (const char *option : {"--json ", "--json-lines", "--index", "-v, --verbose", "-o OUT", "-y, --overwrite",
                               "-n, --no-overwrite", "--from BYTE", "--adts", "-q, --quiet", "--version | -V",
                               "help | --help | -h", "FILE '-'", "-d FOLDER, --output-folder FOLDER",
                               "--files-from LIST", "-0, --null", "-j N, --jobs N", "--summary", "--map OUT.svg"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

TEST_F(Integration, AnOutputFileThatIsTheInputIsNeverWrittenFromStandardOutput) {
    // Standard output appended to the input file itself.
    fs::copy_file(Flv("mp3_only"), Scratch("in.flv"));
    // Through the shell: >> makes standard output the input file itself, opened for appending, and
    // 2> saves the message. Single quotes keep a scratch path with spaces whole.
    std::string command = std::string(FLVAUDIO) + " extract '" + Scratch("in.flv") + "' -o - >> '" + Scratch("in.flv") +
                          "' 2> '" + Scratch("err") + "'";
    // system returns a wait status; WEXITSTATUS takes the exit code out of it.
    EXPECT_EQ(WEXITSTATUS(system(command.c_str())), USAGE);
    // The input must be unchanged, byte for byte.
    EXPECT_EQ(walk::ReadFile(Scratch("in.flv")), walk::ReadFile(Flv("mp3_only")));
    EXPECT_NE(walk::ReadFile(Scratch("err")).find("flvaudio: standard output: is the input itself"), std::string::npos);
}

// A reader of standard output that stops early ends flvaudio with SIGPIPE;
// the copy of standard input goes all the same.
TEST_F(Integration, AClosedPipeOnStandardOutputLeavesNoCopyOfStandardInput) {
    // More than two 64 KiB pipe buffers of input, so flvaudio still has output to write after head
    // has stopped reading.
    ASSERT_GT(fs::file_size(Flv("pcm_s16le")), 2 * 65536u) << "more than a pipe holds";
    // PIPESTATUS[1] is the exit status of the pipeline's second command, flvaudio; it needs bash,
    // not sh.
    std::string pipeline = "cat '" + Flv("pcm_s16le") + "' | '" + FLVAUDIO +
                           "' extract - -q -o - | head -c 100 > /dev/null; echo ${PIPESTATUS[1]}";
    run::Result result = run::Run("bash", {"-c", pipeline}, scratch, ChildSetup());
    EXPECT_EQ(result.out, std::to_string(128 + SIGPIPE) + "\n") << "flvaudio ends as a closed pipe asks";
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Where the output goes.

struct NamingCase {
    const char *title;
    const char *fixture;
    // The name the fixture is copied under in scratch; the output name follows from it.
    const char *copiedAs;
    std::vector<std::string> extra;
    // The one output name expected beside the copy.
    const char *written;
};

// Failures name the case, not its bytes.
void PrintTo(const NamingCase &value, std::ostream *out) { *out << value.title; }

// named.mp3 already ends in .mp3, so swapping the extension would give the input's own name, and
// the expected name appends instead. noextension simply gets .mp3 added.
const NamingCase namingCases[] = {
    {"mp3", "mp3_h263", "clip.flv", {}, "clip.mp3"},
    {"aac_adts", "aac_h264", "clip.flv", {"--adts"}, "clip.aac"},
    {"aac", "aac_h264", "clip.flv", {}, "clip.aac"},
    {"pcm", "pcm_s16le", "clip.flv", {}, "clip.wav"},
    {"g711", "g711_mulaw", "clip.flv", {}, "clip.wav"},
    {"adpcm", "adpcm", "clip.flv", {}, "clip.wav"},
    {"nellymoser", "nellymoser", "clip.flv", {}, "clip.nelly"},
    {"speex", "speex", "clip.flv", {}, "clip.spx"},
    {"no_extension", "mp3_only", "noextension", {}, "noextension.mp3"},
    {"never_over_its_input", "mp3_only", "named.mp3", {}, "named.mp3.mp3"},
};

class OutputName : public Integration, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(OutputName, FollowsTheInputAndTheForm) {
    fs::copy_file(Flv(GetParam().fixture), Scratch(GetParam().copiedAs));
    std::vector<std::string> arguments = {"extract", Scratch(GetParam().copiedAs), "-q"};
    arguments.insert(arguments.end(), GetParam().extra.begin(), GetParam().extra.end());
    // -q keeps standard error quiet; only the files left in scratch are checked.
    run::Result result = Flvaudio(arguments);
    ASSERT_EQ(result.status, OK) << result.err;
    std::vector<std::string> expected = {GetParam().copiedAs, GetParam().written};
    std::sort(expected.begin(), expected.end());
    // Exactly the input and one output, nothing else.
    EXPECT_EQ(ScratchFiles(), expected);
}

INSTANTIATE_TEST_SUITE_P(Extract, OutputName, ::testing::ValuesIn(namingCases),
                         [](const ::testing::TestParamInfo<NamingCase> &info) { return info.param.title; });

TEST_F(Integration, DashWritesToStandardOutput) {
    std::string reference = walk::ReadFile(FixturePath("mp3_h263.ffmpeg.mp3"));
    run::Result result = Flvaudio({"extract", Flv("mp3_h263"), "-o", "-"});
    ASSERT_EQ(result.status, OK) << result.err;
    EXPECT_TRUE(SameBytes("standard output", result.out, reference));
    // The line names "standard output" in place of a path.
    EXPECT_EQ(result.err, WroteLine("standard output", "MP3", reference.size()));
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});

    // The same stream from standard input to standard output. -q keeps the warning-free case
    // silent on standard error, which is not checked here.
    run::Result piped = FlvaudioReading(walk::ReadFile(Flv("mp3_h263")), {"extract", "-", "-q", "-o", "-"});
    ASSERT_EQ(piped.status, OK) << piped.err;
    EXPECT_TRUE(SameBytes("standard input to standard output", piped.out, reference));
    // The copy of standard input is gone afterwards.
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(Integration, ADeviceTargetIsWrittenInPlaceNotReplaced) {
    // /dev/null as the target: the bytes must go into the device, not replace it with a new file.
    run::Result result = Flvaudio({"extract", Flv("mp3_only"), "-o", "/dev/null"});
    ASSERT_EQ(result.status, OK) << result.err;
    struct stat status;
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null is still a device";
}

TEST_F(Integration, ReplacingAFileKeepsItsPermissions) {
    WriteFile(Scratch("private.mp3"), "keep me");
    // Owner read and write only. Replacing the file with -y must leave exactly these bits.
    fs::permissions(Scratch("private.mp3"), fs::perms::owner_read | fs::perms::owner_write);
    run::Result result = Flvaudio({"extract", Flv("mp3_only"), "-y", "-o", Scratch("private.mp3")});
    ASSERT_EQ(result.status, OK) << result.err;
    // perms::all masks off the set-id and sticky bits, so only the nine permission bits compare.
    EXPECT_EQ(fs::status(Scratch("private.mp3")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Integration, ProgressShowsOnATerminalUnlessQuiet) {
    run::Setup terminal = ChildSetup();
    // terminalError makes the tool's standard error a terminal, which is where progress shows.
    terminal.terminalError = true;
    run::Result shown = Flvaudio({"extract", Flv("pcm_s16le"), "-o", Scratch("a")}, terminal);
    ASSERT_EQ(shown.status, OK) << shown.err;
    // The progress reaches 100%, and the wrote line still follows it.
    EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("flvaudio: wrote " + Scratch("a") + " (WAV, "), std::string::npos) << shown.err;
    run::Result quiet = Flvaudio({"extract", Flv("pcm_s16le"), "-q", "-o", Scratch("b")}, terminal);
    ASSERT_EQ(quiet.status, OK) << quiet.err;
    // With -q a terminal gets nothing at all.
    EXPECT_EQ(quiet.err, "");
}

// ---------------------------------------------------------------------------
// Files nobody here wrote, when they are at hand; and the bundled sample.

struct SharedSample {
    const char *name;
    // Chooses ADTS or MP3 for both the output and ffmpeg's reference.
    bool aac;
    // A sample without audio must end with NO_AUDIO, and nothing more is checked for it.
    bool hasAudio;
};

// Failures name the case, not its bytes.
void PrintTo(const SharedSample &value, std::ostream *out) { *out << value.name; }

const SharedSample sharedSamples[] = {
    {"legacy_mp3_vp6", false, true},       {"aac_avc_short", true, true},   {"aac_avc_33s", true, true},
    {"aac_audio_only_33s", true, true},    {"aac_avc_testsrc", true, true}, {"avc_video_only", false, false},
    {"avc_video_only_tiny", false, false},
};

class FromTheWild : public Integration, public ::testing::WithParamInterface<SharedSample> {};

TEST_P(FromTheWild, ExtractsWhatFfmpegExtracts) {
    // SHARED_SAMPLES is a folder that need not exist on every machine, hence the skip below.
    std::string input = std::string(SHARED_SAMPLES) + "/" + GetParam().name + ".flv";
    if (!fs::exists(input))
        GTEST_SKIP() << input << " is absent: the samples from the wild are not on this machine";
    std::string out = Scratch(GetParam().aac ? "out.aac" : "out.mp3");
    run::Result result = Flvaudio({"extract", input, "-o", out});
    if (!GetParam().hasAudio) {
        EXPECT_EQ(result.status, NO_AUDIO) << result.err;
        return;
    }
    ASSERT_EQ(result.status, OK) << result.err;

    std::string reference = Scratch(GetParam().aac ? "ffmpeg.aac" : "ffmpeg.mp3");
    // -c copy takes the audio out of the FLV file without re-encoding it.
    std::vector<std::string> ffmpeg = {"-nostdin", "-loglevel", "error", "-i", input, "-map", "0:a", "-c", "copy"};
    // For MP3, ffmpeg writes no Xing frame and no ID3 tag of either version, so its file holds the
    // stream alone and can be compared byte for byte.
    if (GetParam().aac)
        ffmpeg.insert(ffmpeg.end(), {"-f", "adts", reference});
    else
        ffmpeg.insert(ffmpeg.end(),
                      {"-f", "mp3", "-write_xing", "0", "-id3v2_version", "0", "-write_id3v1", "0", reference});
    ASSERT_EQ(run::Run(FFMPEG, ffmpeg, scratch).status, 0);
    EXPECT_TRUE(
        SameBytes(std::string(GetParam().name) + " against ffmpeg", walk::ReadFile(out), walk::ReadFile(reference)));
    // The output must decode to as many frames as the audio inside the FLV file.
    EXPECT_EQ(DecodedAudioFrames(out, scratch), DecodedAudioFrames(input, scratch));
}

INSTANTIATE_TEST_SUITE_P(SharedSamples, FromTheWild, ::testing::ValuesIn(sharedSamples),
                         [](const ::testing::TestParamInfo<SharedSample> &info) { return info.param.name; });

TEST_F(Integration, TheLegacyMp3SampleGivesExactly122096Bytes) {
    std::string input = std::string(SHARED_SAMPLES) + "/legacy_mp3_vp6.flv";
    if (!fs::exists(input))
        GTEST_SKIP() << input << " is absent: the samples from the wild are not on this machine";
    run::Result result = Flvaudio({"info", "--json", input});
    ASSERT_EQ(result.status, OK) << result.err;
    // A fixed byte count for this sample, as info reports it.
    EXPECT_EQ(Json(result.out, "d['audio_bytes']"), "122096");
}

TEST_F(Integration, TheBundledSampleHoldsMp3AndVideoAndExtracts) {
    ASSERT_TRUE(fs::exists(BUNDLED_SAMPLE));
    // The bundled sample must stay below BUNDLED_SAMPLE_LIMIT.
    EXPECT_LT(fs::file_size(BUNDLED_SAMPLE), BUNDLED_SAMPLE_LIMIT);
    run::Result info = Flvaudio({"info", "--json", BUNDLED_SAMPLE});
    ASSERT_EQ(info.status, OK) << info.err;
    // Its codec is MP3, and it holds at least one video record.
    EXPECT_EQ(JsonValues(info.out, {"d['audio_format']['codec']", "d['records']['video'] > 0"}, scratch),
              (std::vector<std::string>{"\"mp3\"", "true"}));
    run::Result result = Flvaudio({"extract", BUNDLED_SAMPLE, "-o", Scratch("sample.mp3")});
    ASSERT_EQ(result.status, OK) << result.err;
    // For MP3 the walker's audio is the stream itself, so it serves directly as the reference.
    EXPECT_TRUE(SameBytes("bundled sample", walk::ReadFile(Scratch("sample.mp3")),
                          walk::WalkFlv(walk::ReadFile(BUNDLED_SAMPLE)).audio));
    // ffprobe must decode at least one frame from the extracted file.
    EXPECT_GT(DecodedAudioFrames(Scratch("sample.mp3"), scratch), 0);
}

} // namespace
