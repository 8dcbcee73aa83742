/*
 * Converts text by decoding UTF-8 one code point at a time with DecodeUtf8 and encoding it again
 * for each target. JsonString and XmlText replace each malformed byte with U+FFFD and go on at the
 * next byte, while Utf8ToUtf16 gives up at the first.
 */
#include "tools/text.h"

#include <stdint.h>
#include <stdio.h>

namespace {

const uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
const uint32_t LARGEST_CODE_POINT = 0x10FFFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at `at`; 0 bytes used means malformed.
size_t DecodeUtf8(const std::string &text, size_t at, uint32_t *point) {
    unsigned char lead = (unsigned char)text[at];
    // The lead byte's top bits give the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8 and above gives 0. The caller must keep at below text.size().
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    static const uint32_t leadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t value = lead & leadMask[length];
    for (size_t i = 1; i < length; i++) {
        if (!IsContinuation((unsigned char)text[at + i]))
            return 0;
        // Example: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        value = value << 6 | ((unsigned char)text[at + i] & 0x3F);
    }
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // Rejects overlong forms, such as C0 80 decoding to 0 below 0x80, code points past U+10FFFF,
    // and UTF-16 surrogates.
    if (value < smallest[length] || value > LARGEST_CODE_POINT || surrogate)
        return 0;
    *point = value;
    return length;
}

void AppendUtf8(std::string *out, uint32_t point) {
    // Expects a code point no greater than 0x10FFFF, as DecodeUtf8 returns, or U+FFFD.
    if (point < 0x80) {
        *out += (char)point;
    } else if (point < 0x800) {
        *out += (char)(0xC0 | point >> 6);
        *out += (char)(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *out += (char)(0xE0 | point >> 12);
        *out += (char)(0x80 | ((point >> 6) & 0x3F));
        *out += (char)(0x80 | (point & 0x3F));
    } else {
        *out += (char)(0xF0 | point >> 18);
        *out += (char)(0x80 | ((point >> 12) & 0x3F));
        *out += (char)(0x80 | ((point >> 6) & 0x3F));
        *out += (char)(0x80 | (point & 0x3F));
    }
}

void AppendJsonCharacter(std::string *out, uint32_t point) {
    switch (point) {
    case '"':
        *out += "\\\"";
        return;
    case '\\':
        *out += "\\\\";
        return;
    case '\n':
        *out += "\\n";
        return;
    case '\t':
        *out += "\\t";
        return;
    default:
        break;
    }
    if (point < 0x20) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\u%04x", (unsigned)point);
        *out += escaped;
        return;
    }
    AppendUtf8(out, point);
}

} // namespace

int Utf8ToUtf16(const std::string &utf8, std::u16string *utf16) {
    utf16->clear();
    for (size_t at = 0; at < utf8.size();) {
        uint32_t point = 0;
        size_t used = DecodeUtf8(utf8, at, &point);
        // A NUL is refused like malformed input.
        if (used == 0 || point == 0)
            return 0;
        if (point >= 0x10000) {
            // Example: U+1F600 less 0x10000 is 0xF600, giving the pair D83D DE00.
            point -= 0x10000;
            *utf16 += (char16_t)(0xD800 + (point >> 10));
            *utf16 += (char16_t)(0xDC00 + (point & 0x3FF));
        } else {
            *utf16 += (char16_t)point;
        }
        at += used;
    }
    return 1;
}

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        uint32_t point = REPLACEMENT_CHARACTER;
        size_t used = DecodeUtf8(text, at, &point);
        AppendJsonCharacter(&out, used == 0 ? REPLACEMENT_CHARACTER : point);
        // A malformed byte is skipped alone so the rest of the text still decodes.
        at += used == 0 ? 1 : used;
    }
    return out + "\"";
}

std::string XmlText(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        uint32_t point = REPLACEMENT_CHARACTER;
        size_t used = DecodeUtf8(text, at, &point);
        // Carriage return and every other control character but tab and newline become U+FFFD;
        // apostrophes are left as they are.
        if (used == 0 || (point < 0x20 && point != '\t' && point != '\n'))
            point = REPLACEMENT_CHARACTER;
        switch (point) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            AppendUtf8(&out, point);
        }
        at += used == 0 ? 1 : used;
    }
    return out;
}

std::string AsciiLowerCase(const std::string &text) {
    std::string lower = text;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return lower;
}
