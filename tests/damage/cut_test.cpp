// Recordings cut off by a crash: MP3, AAC, PCM, Flash ADPCM and Speex files
// ffmpeg made, cut inside and at the end of their last audio record. A
// copied form gives the bytes the file holds of the record, ADPCM the whole
// samples they hold; a raw AAC frame or a Speex packet cut short gives
// nothing, and its bytes are reported as undelivered; a record ending
// exactly at the end of the file, without the trailing size field, is whole.
// What is expected is worked out here from the whole file's stream, then the
// add-on's answers are held against the reference for the cut file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/damage/damage_support.h"
#include "tests/support/flv_builder.h"

namespace {

using damage::Bytes;

enum Form { COPIED, ADTS_FRAMED, WAV_COPIED, WAV_DECODED, SPEEX_PAGED };

struct Source {
    const char *file;
    Form form;
};

const Source sources[] = {
    {"mp3_flv1.flv", COPIED},           {"aac_audio_only.flv", ADTS_FRAMED},     {"aac_h264.flv", ADTS_FRAMED},
    {"pcm_audio_only.flv", WAV_COPIED}, {"adpcm_stereo_11025.flv", WAV_DECODED}, {"speex_flv1.flv", SPEEX_PAGED}};

struct CutPoint {
    const char *where;
    int64_t fromEnd;   // the cut relative to the record's end e, or
    int64_t fromStart; // to the record's start p when fromEnd is 0
};

const CutPoint cutPoints[] = {
    {"its trailing size field", 4, 0},
    {"exactly its end, no trailing size field", 0, -1},
    {"one byte short", -1, 0},
    {"inside its payload", 0, -2},
    {"after its first two payload bytes", 0, 17},
    {"after its first payload byte", 0, 16},
    {"inside its header", 0, 8},
};

const reference::Record &LastAudioRecord(const reference::Description &whole) {
    const reference::Record *last = nullptr;
    for (const reference::Record &record : whole.records)
        if (record.type == 8 && record.size > 0)
            last = &record;
    return *last;
}

uint64_t CutAt(const CutPoint &point, const reference::Record &r) {
    uint64_t end = r.position + 15 + r.size;
    if (point.fromEnd != 0)
        return end + (uint64_t)point.fromEnd;
    if (point.fromStart == -1)
        return end;
    if (point.fromStart == -2)
        return r.position + 15 + r.size / 2;
    return r.position + (uint64_t)point.fromStart;
}

// The 16-bit PCM that `dataBytes` of Flash ADPCM hold as whole samples: after
// the 2-bit code size, blocks of a 22-bit head and 4095 codes a channel.
uint64_t AdpcmPcmBytes(uint64_t dataBytes, uint32_t codeBits, uint32_t channels) {
    if (dataBytes == 0)
        return 0;
    uint64_t bits = dataBytes * 8 - 2, head = 22 * channels, block = head + 4095 * codeBits * channels;
    uint64_t samples = bits / block * 4096;
    if (bits % block >= head)
        samples += 1 + (bits % block - head) / (codeBits * channels);
    return samples * 2 * channels;
}

// The stream's length when the file is cut at `cut`, from the whole file's.
uint64_t ExpectedLength(Form form, const reference::Record &r, const Bytes &file, uint64_t cut) {
    uint64_t end = r.position + 15 + r.size;
    if (cut < r.position + 16)
        return r.streamStart;
    if (form == ADTS_FRAMED || form == SPEEX_PAGED)
        return r.streamStart + (cut >= end ? r.contributed : 0);
    uint64_t present = std::min<uint64_t>(r.size, cut - (r.position + 15));
    if (form == WAV_DECODED) {
        const uint8_t *payload = file.data() + r.position + 15;
        uint32_t codeBits = present > 1 ? (payload[1] >> 6) + 2u : 2u;
        return r.streamStart + AdpcmPcmBytes(present - 1, codeBits, 1 + (payload[0] & 1));
    }
    return r.streamStart + present - 1;
}

TEST(CutOffRecording, LastAudioRecordOfFilesFfmpegMade) {
    int tried = 0;
    for (const Source &source : sources) {
        std::string path = std::string(TIMB_FLV_FFMPEG_DIR) + "/" + source.file;
        if (!std::filesystem::exists(path))
            continue;
        tried++;
        Bytes bytes = damage::ReadFile(path);
        reference::Description whole = reference::Describe(bytes);
        ASSERT_TRUE(whole.stretches.empty()) << source.file;
        const reference::Record &last = LastAudioRecord(whole);
        ASSERT_GT(last.contributed, 0u) << source.file;
        fixture::TempFile file({});
        for (const CutPoint &point : cutPoints) {
            uint64_t cut = CutAt(point, last);
            if (cut > bytes.size())
                continue;
            Bytes kept(bytes.begin(), bytes.begin() + (long)cut);
            reference::Description expected = reference::Describe(kept);
            uint64_t length = ExpectedLength(source.form, last, bytes, cut);
            ASSERT_EQ(expected.Length(), length) << source.file << " cut at " << point.where;
            size_t headerBytes = source.form == WAV_COPIED || source.form == WAV_DECODED ? 44 : 0;
            EXPECT_TRUE(std::equal(expected.stream.begin() + (long)headerBytes, expected.stream.end(),
                                   whole.stream.begin() + (long)headerBytes))
                << source.file << " cut at " << point.where << ": not the whole file's stream as far as it goes";
            // The bytes before a raw AAC frame's data (2) or a Speex packet's (1) are no codec data.
            uint64_t dataStart = last.position + 15 + (source.form == ADTS_FRAMED ? 2 : 1);
            bool frameCut = (source.form == ADTS_FRAMED || source.form == SPEEX_PAGED) && cut > dataStart &&
                            cut < last.position + 15 + last.size;
            EXPECT_EQ(expected.undelivered.size(), frameCut ? 1u : 0u) << source.file << " cut at " << point.where;
            {
                std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
                out.write((const char *)kept.data(), (std::streamsize)kept.size());
            }
            EXPECT_EQ(damage::ExerciseFile(file.path, kept, (uint32_t)cut), "")
                << source.file << " cut at " << point.where;
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "no FLV files from ffmpeg in " << TIMB_FLV_FFMPEG_DIR << " (is ffmpeg installed?)";
}

} // namespace
