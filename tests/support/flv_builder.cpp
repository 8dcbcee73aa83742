/*
 * Builds FLV bytes by hand for tests: headers, records linked by previous-tag sizes, whole files,
 * seeded payloads, temporary files, and a UTF-8 to UTF-16 converter for paths. FileBytes chains
 * RecordBytes calls and feeds each record the size of the one before. AudioStream and
 * AudioStreamOfFile hand the bytes to the reference reader to get the expected audio stream.
 * Payloads come from a seeded generator, so a given seed always gives the same bytes.
 */
#include "tests/support/flv_builder.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/reference/flv_reference.h"

namespace fixture {

namespace {

// Writes the low bytes of value, most significant first: 0x0102 with 2 gives 01 02.
void PutBigEndian(Bytes &out, uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(value >> shift));
}

// Shared by every TempFile in the process, so two made at once get different names even if their
// random parts match.
std::atomic<unsigned> tempFileSerial{0};

} // namespace

Bytes Pattern(size_t count, uint32_t seed) {
    Bytes bytes(count);
    uint32_t state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < count; i++) {
        // Each byte is bits 16 to 23 of the next generator state.
        state = state * 1103515245u + 12345u;
        bytes[i] = (uint8_t)(state >> 16);
    }
    return bytes;
}

Bytes NonZeroPattern(size_t count, uint32_t seed) {
    Bytes bytes = Pattern(count, seed);
    for (uint8_t &byte : bytes)
        if (byte == 0)
            byte = 0x5A;
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(const char *text) { return Bytes(text, text + strlen(text)); }

Bytes Mp3Payload(size_t count, uint32_t seed) {
    Bytes bytes = Pattern(count, seed);
    if (!bytes.empty())
        bytes[0] = 0x2F;
    return bytes;
}

Bytes HeaderBytes(const Header &header) {
    // Signature, version and flags, then a 4-byte big-endian data offset: 9 bytes with the
    // defaults.
    Bytes out(header.signature, header.signature + 3);
    out.push_back(header.version);
    out.push_back(header.flags);
    PutBigEndian(out, header.dataOffset, 4);
    return out;
}

Bytes RecordBytes(const Tag &tag, uint32_t previousTagSize) {
    Bytes out;
    PutBigEndian(out, previousTagSize, 4);
    // After the link come the type, a 3-byte payload size, the low 24 timestamp bits, the high 8
    // bits as an extension byte, and a zero stream id: 11 header bytes in all.
    out.push_back(tag.type);
    PutBigEndian(out, (uint32_t)tag.payload.size(), 3);
    PutBigEndian(out, tag.timestamp & 0xFFFFFF, 3);
    out.push_back((uint8_t)(tag.timestamp >> 24));
    PutBigEndian(out, 0, 3);
    out.insert(out.end(), tag.payload.begin(), tag.payload.end());
    return out;
}

Bytes FileBytes(const std::vector<Tag> &tags, const Header &header, bool closing) {
    Bytes out = HeaderBytes(header);
    // The first record's link is 0, and each later one holds the previous payload size plus 11; a
    // 100-byte payload gives 111.
    uint32_t previous = 0;
    for (const Tag &tag : tags) {
        Bytes record = RecordBytes(tag, previous);
        out.insert(out.end(), record.begin(), record.end());
        previous = (uint32_t)tag.payload.size() + 11;
    }
    if (closing)
        PutBigEndian(out, previous, 4);
    return out;
}

Bytes AudioStream(const std::vector<Tag> &tags) { return reference::Describe(FileBytes(tags)).stream; }

Bytes AudioStreamOfFile(const Bytes &file) { return reference::Describe(file).stream; }

std::vector<Tag> RandomTags(std::mt19937 &random, size_t count, uint32_t largestPayload) {
    std::vector<Tag> tags;
    // Kinds 0-5 are audio, 6-8 video and 9 script.
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<uint32_t> size(0, largestPayload);
    for (size_t i = 0; i < count; i++) {
        int k = kind(random);
        Tag tag;
        tag.type = k < 6 ? AUDIO : k < 9 ? VIDEO : SCRIPT;
        uint32_t bytes = size(random);
        // Kind 0 overrides the drawn size, so about one record in ten is an audio payload of 0 or
        // 1 bytes.
        if (tag.type == AUDIO && k == 0)
            bytes = (uint32_t)(random() % 2); // empty and one-byte audio payloads
        // Seeding by position gives each record its own bytes; timestamps rise by 23 per record.
        tag.payload = Pattern(bytes, (uint32_t)i + 1);
        tag.timestamp = (uint32_t)i * 23;
        tags.push_back(tag);
    }
    return tags;
}

TempFile::TempFile(const Bytes &contents, const std::string &suffix) {
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::random_device entropy;
    path = (folder / ("timb_flv_test_" + std::to_string(entropy()) + "_" + std::to_string(tempFileSerial++) + suffix))
               .string();
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)contents.data(), (std::streamsize)contents.size());
    // A failed open or write leaves the stream failed; the throw keeps a test from running on a
    // bad file.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TempFile::~TempFile() { remove(path.c_str()); }

std::u16string TempFile::Utf16Path() const { return Utf16(path); }

std::u16string Utf16(const std::string &utf8) {
    std::u16string out;
    // Expects well-formed UTF-8: the lead byte alone sets the sequence length, and continuation
    // bytes are not checked.
    for (size_t i = 0; i < utf8.size();) {
        uint8_t lead = (uint8_t)utf8[i];
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The lead keeps 5, 4 or 3 payload bits for 2-, 3- or 4-byte sequences.
        uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; k++)
            point = point << 6 | ((uint8_t)utf8[i + k] & 0x3F);
        i += (size_t)extra + 1;
        // Points above U+FFFF become surrogate pairs: U+1F600 less 0x10000 is 0xF600, which gives
        // 0xD83D then 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back((char16_t)(0xD800 + (point >> 10)));
            out.push_back((char16_t)(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back((char16_t)point);
        }
    }
    return out;
}

} // namespace fixture
