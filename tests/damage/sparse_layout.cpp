/*
 * Lays out, writes and checks a sparse FLV file of about 5 GiB. A Builder advances a file position
 * from just past the 9-byte header. It keeps each audio record whole, but keeps only the 15
 * leading bytes of each video record (size field and tag header), so video payloads stay holes.
 * FiveGiBLayout places audio records at fixed marks and fills the space between them with such
 * video records. WriteLayout puts each piece at its position, and CheckSparseStream reports the
 * first answer that differs from the reference.
 */
#include "tests/damage/sparse_layout.h"

#include <algorithm>
#include <fstream>

#include "tests/support/flv_builder.h"

namespace sparse {

namespace {

const uint64_t GiB = 1ull << 30;
const uint32_t largestPayload = 0xFFFFFF;
const uint64_t recordOverhead = 15;

struct Builder {
    Layout layout;
    // File position of the next record; the 9 header bytes come first.
    uint64_t next = 9;
    // Value the next record's leading size field carries: the previous payload size plus 11, and
    // zero before the first record.
    uint32_t previousSize = 0;

    void Audio(const Bytes &payload) {
        layout.audioRecords.push_back(next);
        Put(fixture::RecordBytes({fixture::AUDIO, payload}, previousSize), (uint32_t)payload.size());
    }

    // A video record whose payload of `size` bytes is left a hole.
    void HoleVideo(uint32_t size) {
        // The 15 bytes here are the 4-byte size field and the 11-byte tag header; bytes 5 to 7 are
        // the 24-bit payload size, patched by hand because the payload is never written.
        Bytes header = fixture::RecordBytes({fixture::VIDEO, {}}, previousSize);
        header[5] = (uint8_t)(size >> 16);
        header[6] = (uint8_t)(size >> 8);
        header[7] = (uint8_t)size;
        layout.pieces.push_back({next, header});
        next += recordOverhead + size;
        previousSize = size + 11;
    }

    // Video records up to exactly `position`.
    void FillTo(uint64_t position) {
        while (next < position) {
            uint64_t left = position - next;
            // The whole gap fits one record when its payload fits in 24 bits. Otherwise the record
            // leaves at least 15 bytes for one more header. For left = 0xFFFFFF + 16, this record
            // takes 0xFFFFFF - 14 and the next takes an empty payload, ending exactly at
            // `position`.
            uint64_t size = left - recordOverhead;
            if (size > largestPayload)
                size = std::min<uint64_t>(largestPayload, left - 2 * recordOverhead);
            HoleVideo((uint32_t)size);
        }
    }

    void Put(const Bytes &record, uint32_t payloadSize) {
        layout.pieces.push_back({next, record});
        next += record.size();
        previousSize = payloadSize + 11;
    }

    Layout Finish() {
        // The last record's size field ends the file, so FillTo(5 GiB - 4) makes the file exactly
        // 5 GiB.
        Bytes trailer = {(uint8_t)(previousSize >> 24), (uint8_t)(previousSize >> 16), (uint8_t)(previousSize >> 8),
                         (uint8_t)previousSize};
        layout.pieces.push_back({next, trailer});
        layout.size = next + 4;
        return layout;
    }
};

Bytes Mp3(size_t size, uint32_t seed) {
    Bytes payload = fixture::Pattern(size, seed);
    payload[0] = 0x2F;
    return payload;
}

Bytes AacFrame(size_t size, uint32_t seed) {
    Bytes payload = fixture::Pattern(size, seed);
    payload[0] = 0xAF;
    payload[1] = 0x01;
    return payload;
}

} // namespace

Layout FiveGiBLayout() {
    Builder b;
    b.layout.pieces.push_back({0, fixture::HeaderBytes()});
    b.Audio({0xAF, 0x00, 0x12, 0x10}); // AAC LC, 44100 Hz, stereo: in force for every frame below
    b.Audio(Mp3(400, 1));
    b.Audio(AacFrame(250, 2));
    b.FillTo(2 * GiB - 200);
    b.Audio(Mp3(500, 3)); // across 2^31
    b.FillTo(3 * GiB);
    b.Audio(AacFrame(300, 4));
    b.FillTo(4 * GiB - 100);
    b.Audio(AacFrame(600, 5)); // across 2^32
    b.FillTo(4 * GiB + GiB / 2);
    b.Audio(Mp3(700, 6));
    b.Audio(AacFrame(90, 7));
    b.FillTo(5 * GiB - 4);
    return b.Finish();
}

bool WriteLayout(const std::string &path, const Layout &layout) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Piece &piece : layout.pieces) {
        // Seeking past the end before writing leaves the skipped range as a hole where the file
        // system allows it.
        out.seekp((std::streamoff)piece.at);
        out.write((const char *)piece.bytes.data(), (std::streamsize)piece.bytes.size());
    }
    out.close();
    // Checked after close, so a failure while flushing the far pieces also counts.
    return !out.fail();
}

std::string CheckSparseStream(const check::StreamCalls &calls, const reference::Description &expected) {
    std::string wrong = check::CheckLength(calls, expected);
    reference::Cursor cursor{&expected};
    // Reads in 777-byte steps up to the reference length, stopping at the first wrong answer.
    while (wrong.empty() && cursor.position < expected.Length())
        wrong = check::CheckRead(calls, cursor, 777);
    std::vector<uint64_t> offsets;
    for (const reference::Record &record : expected.records)
        if (record.contributed > 0)
            offsets.push_back(record.streamStart + record.contributed / 2);
    for (const reference::Made &made : expected.made)
        offsets.push_back(made.offset + made.length / 2);
    std::reverse(offsets.begin(), offsets.end()); // from the far end back, so each seek starts afresh
    for (size_t i = 0; wrong.empty() && i < offsets.size(); i++) {
        wrong = check::CheckSeek(calls, cursor, offsets[i]);
        if (wrong.empty())
            wrong = check::CheckRead(calls, cursor, 64);
    }
    // Each of these offsets lies at or past the stream's length, so each seek must be refused.
    for (uint64_t refused : {expected.Length(), expected.fileSize, (uint64_t)1 << 32, ~(uint64_t)0})
        if (wrong.empty())
            wrong = check::CheckSeek(calls, cursor, refused);
    return wrong;
}

} // namespace sparse
