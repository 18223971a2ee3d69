// The UTF-8 form of a code point, written here from the encoding's definition and not from the
// decoder under test, for the fuzzers to check the decoders against. Encodes any value below
// 0x110000 as its length says, surrogates included: which values are characters is the
// caller's to say.
#pragma once

#include <string>

inline std::string Utf8(char32_t codePoint)
{
    std::string bytes;
    auto add = [&bytes](char32_t byte) { bytes += static_cast<char>(byte); };
    if (codePoint < 0x80) {
        add(codePoint);
    } else if (codePoint < 0x800) {
        add(0xC0 | (codePoint >> 6));
        add(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        add(0xE0 | (codePoint >> 12));
        add(0x80 | ((codePoint >> 6) & 0x3F));
        add(0x80 | (codePoint & 0x3F));
    } else {
        add(0xF0 | (codePoint >> 18));
        add(0x80 | ((codePoint >> 12) & 0x3F));
        add(0x80 | ((codePoint >> 6) & 0x3F));
        add(0x80 | (codePoint & 0x3F));
    }
    return bytes;
}
