// The terminal's keystroke decoder, on any bytes.
//
// The input is what a terminal holds, in the bursts in which it arrived: the first byte of the
// fuzzer's data says where a burst ends (a reader takes only what is waiting, so a keystroke
// never spans two bursts). Each burst is decoded from its start as getch decodes it, feeding
// the KeystrokeDecoder one byte at a time while it is not complete, and for every keystroke:
// - it takes at least one byte and never more than are waiting, so the cutting ends, and a
//   byte past the burst is never read (the burst is a heap block of its exact size);
// - the decoder says complete exactly at the last byte, unless the burst's end cut it short;
// - a whole keystroke is the same when nothing follows it: bytes after it play no part;
// - a byte below 0x80 other than ESC is a keystroke of its own;
// - it is a two-code key exactly when it is byte 0, or ESC with more after it;
// - a keystroke that starts a UTF-8 character (alone, after ESC or after ESC ESC) takes that
//   character when it is well formed, and otherwise ends at the first byte that no character
//   can continue with, by the encoding's definition written here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TerminalKeys.h"
#include "Utf8.h"

namespace {

[[noreturn]] void Fail(const unsigned char* bytes, std::size_t count, const char* what)
{
    std::fprintf(stderr, "keystroke of %zu waiting bytes:", count);
    for (std::size_t i = 0; i < count && i < 64; ++i)
        std::fprintf(stderr, " %02X", bytes[i]);
    std::fprintf(stderr, "\n%s\n", what);
    std::abort();
}

// The length of the UTF-8 character a lead byte starts; 0 for a byte that starts none.
std::size_t CharacterLength(unsigned char lead)
{
    return lead >= 0xC2 && lead <= 0xDF   ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

// True when the bytes are the start (or the whole) of the UTF-8 form of a Unicode scalar value.
// Only a character's first two bytes can rule it out (overlong forms, surrogates, values above
// U+10FFFF), so a start is completed with 0x80 bytes, decoded, and encoded again.
bool StartsCharacter(const unsigned char* bytes, std::size_t count)
{
    const std::size_t length = CharacterLength(bytes[0]);
    if (length == 0 || count > length)
        return false;
    if (count == 1)
        return true;
    std::string full(reinterpret_cast<const char*>(bytes), count);
    full.append(length - count, '\x80');
    std::uint32_t codePoint = bytes[0] & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(full[i]);
        if ((byte & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    return codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF) &&
           Utf8(codePoint) == full;
}

// Bytes taken for a character that starts at bytes[0]: the whole character, or the start of
// one and then the byte that cannot continue it, or (cut short) the start of one.
void CheckCharacter(const unsigned char* bytes, std::size_t taken, bool whole)
{
    const std::size_t length = CharacterLength(bytes[0]);
    if (!whole) {
        if (!StartsCharacter(bytes, taken))
            Fail(bytes, taken, "a character cut short on bytes that start none");
        return;
    }
    const bool character = taken == length && StartsCharacter(bytes, taken);
    const bool broken = taken >= 2 && StartsCharacter(bytes, taken - 1) &&
                        !StartsCharacter(bytes, taken);
    if (!character && !broken)
        Fail(bytes, taken, "a character not taken whole, or not ended by a byte that breaks it");
}

std::size_t Take(const unsigned char* bytes, std::size_t count, KeystrokeDecoder& keystroke,
                 bool& whole)
{
    std::size_t taken = 0;
    whole = false;
    while (taken < count && !whole)
        whole = keystroke.Add(bytes[taken++]);
    return taken;
}

void CutBurst(const unsigned char* burst, std::size_t count)
{
    std::size_t at = 0;
    while (at < count) {
        const unsigned char* bytes = burst + at;
        const std::size_t waiting = count - at;
        KeystrokeDecoder keystroke;
        bool whole = false;
        const std::size_t taken = Take(bytes, waiting, keystroke, whole);
        if (taken < 1 || taken > waiting)
            Fail(bytes, waiting, "taken none, or more than are waiting");
        if (!whole && taken != waiting)
            Fail(bytes, waiting, "a keystroke cut short before the last waiting byte");

        if (whole && taken < waiting) {
            KeystrokeDecoder alone;
            bool aloneWhole = false;
            if (Take(bytes, taken, alone, aloneWhole) != taken || !aloneWhole ||
                alone.TwoCodes() != keystroke.TwoCodes())
                Fail(bytes, waiting, "a whole keystroke that changes with the bytes after it");
        }

        if (bytes[0] < 0x80 && bytes[0] != 0x1B && taken != 1)
            Fail(bytes, waiting, "a byte below 0x80 that takes more bytes with it");
        if (keystroke.TwoCodes() != (bytes[0] == 0 || (bytes[0] == 0x1B && taken > 1)))
            Fail(bytes, taken, "two codes for other than byte 0 or ESC with more after it");
        if (CharacterLength(bytes[0]) != 0)
            CheckCharacter(bytes, taken, whole);
        else if (bytes[0] == 0x1B && taken >= 2 && CharacterLength(bytes[1]) != 0)
            CheckCharacter(bytes + 1, taken - 1, whole);
        else if (bytes[0] == 0x1B && taken >= 3 && bytes[1] == 0x1B &&
                 CharacterLength(bytes[2]) != 0)
            CheckCharacter(bytes + 2, taken - 2, whole);
        at += taken;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: how many bytes the first burst holds (0: all of them); the rest come in
    // the next burst.
    const std::size_t split = data[0];
    const unsigned char* bytes = data + 1;
    const std::size_t count = size - 1;
    const std::size_t first = split == 0 || split > count ? count : split;
    for (const auto& [start, length] :
         {std::pair<std::size_t, std::size_t>{0, first}, {first, count - first}}) {
        if (length == 0)
            continue;
        const std::unique_ptr<unsigned char[]> burst(new unsigned char[length]);
        std::memcpy(burst.get(), bytes + start, length);
        CutBurst(burst.get(), length);
    }
    return 0;
}
