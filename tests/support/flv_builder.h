// Small FLV files built in code, and the audio byte stream they should give,
// computed without the add-on's code (by tests/reference).
#ifndef TIMB_FLV_TESTS_FLV_BUILDER_H
#define TIMB_FLV_TESTS_FLV_BUILDER_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

enum : uint8_t { AUDIO = 8, VIDEO = 9, SCRIPT = 18 };

struct Tag {
    uint8_t type;
    Bytes payload;
    uint32_t timestamp = 0;
};

struct Header {
    char signature[3] = {'F', 'L', 'V'};
    uint8_t version = 1;
    uint8_t flags = 5;
    uint32_t dataOffset = 9;
};

// `count` bytes that differ from record to record, so a byte delivered from
// the wrong place is caught.
Bytes Pattern(size_t count, uint32_t seed);

// Pattern bytes none of which is 0, so that an answer holding a zero byte
// is known to be zero fill and not stream data.
Bytes NonZeroPattern(size_t count, uint32_t seed);

// The parts one after another.
Bytes Join(std::initializer_list<Bytes> parts);

// A text's bytes, without its terminating NUL.
Bytes Text(const char *text);

// An MP3 audio payload (tag byte 0x2F, then Pattern bytes): its record adds
// the payload less that byte, as every codec without a form of its own.
Bytes Mp3Payload(size_t count, uint32_t seed);

Bytes HeaderBytes(const Header &header = Header());

// One record: previous tag size, tag header, payload.
Bytes RecordBytes(const Tag &tag, uint32_t previousTagSize = 0);

// A whole file: header, the records, and (unless `closing` is false) the
// 4-byte previous-tag-size field that ends a well-formed file.
Bytes FileBytes(const std::vector<Tag> &tags, const Header &header = Header(), bool closing = true);

// The audio byte stream of a file of these tags (FileBytes with its
// defaults), as the reference in tests/reference works it out.
Bytes AudioStream(const std::vector<Tag> &tags);

// The audio byte stream of any file's bytes, as the reference has it.
Bytes AudioStreamOfFile(const Bytes &file);

// A random well-formed file: audio, video and script tags of varied sizes,
// including empty and one-byte audio payloads.
std::vector<Tag> RandomTags(std::mt19937 &random, size_t count, uint32_t largestPayload);

// A file on disk that is removed when the value goes out of scope.
struct TempFile {
    explicit TempFile(const Bytes &contents, const std::string &suffix = ".flv");
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    std::string path;
    std::u16string Utf16Path() const;
};

std::u16string Utf16(const std::string &utf8);

} // namespace fixture

#endif
