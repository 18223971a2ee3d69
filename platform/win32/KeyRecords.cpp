#include "KeyRecords.h"

namespace {

// How many codes a key-down gives, by its virtual-key code and by the first of Alt, Ctrl and
// Shift held: '0' none, even with a character; '1' one; '2' two; 'c' one when the record
// carries a character, else none. The first row that holds the key decides; a key of no row (a
// letter of another layout, a character an input method or another program put into the
// console) is "cccc".
struct KeyRow {
    std::uint16_t first;
    std::uint16_t last;
    const char* counts;  // Alt, Ctrl, Shift, plain
};

constexpr KeyRow kKeys[] = {
    {0x10, 0x14, "0000"},  // Shift, Ctrl, Alt, Pause, Caps Lock
    {0xA0, 0xA5, "0000"},  // left and right Shift, Ctrl, Alt
    {0x0C, 0x0C, "0000"},  // keypad 5 with Num Lock off
    {0x5B, 0x5D, "0000"},  // Windows and application keys
    {0x7C, 0x87, "0000"},  // F13 to F24
    {0x90, 0x91, "0000"},  // Num Lock, Scroll Lock
    {0x08, 0x08, "2111"},  // Backspace
    {0x0D, 0x0D, "2111"},  // Enter
    {0x1B, 0x1B, "2111"},  // Esc
    {0x09, 0x09, "2221"},  // Tab
    {0x20, 0x20, "1111"},  // Space
    {0x21, 0x28, "2222"},  // Page Up, Page Down, End, Home, arrows
    {0x2D, 0x2E, "2222"},  // Insert, Delete
    {0x70, 0x7B, "2222"},  // F1 to F12
    // Ctrl gives a code with a letter, with 2 (NUL, two codes) and 6, and with the punctuation
    // keys whose US character has an ASCII control code (- [ \ ]).
    {'A', 'Z', "21cc"},
    {'2', '2', "22cc"},
    {'6', '6', "21cc"},
    {'0', '9', "2ccc"},
    {0xBD, 0xBD, "21cc"},  // -
    {0xDB, 0xDD, "21cc"},  // [ \ ]
    {0xBA, 0xC0, "2ccc"},  // ; = , . / `
    {0xDE, 0xDE, "2ccc"},  // '
    {0x6A, 0x6B, "22cc"},  // keypad * +
    {0x6D, 0x6D, "22cc"},  // keypad -
    {0x6F, 0x6F, "22cc"},  // keypad /
};

bool IsAltKey(std::uint16_t virtualKey)
{
    return virtualKey == 0x12 || virtualKey == 0xA4 || virtualKey == 0xA5;
}

bool IsKeypadDigit(const KeyRecord& record)
{
    return record.virtualKey >= 0x60 && record.virtualKey <= 0x69;
}

// A digit of the keypad with Num Lock off: its cursor and editing keys, which the console does
// not flag as enhanced as it does the cursor block's. Wine's console, reading a terminal, flags
// none.
bool IsKeypadCursorKey(const KeyRecord& record)
{
    const std::uint16_t key = record.virtualKey;
    return !record.enhanced && ((key >= 0x21 && key <= 0x28) || key == 0x2D);
}

bool IsHighSurrogate(char16_t character)
{
    return character >= 0xD800 && character <= 0xDBFF;
}

bool IsLowSurrogate(char16_t character)
{
    return character >= 0xDC00 && character <= 0xDFFF;
}

// A character that virtual-terminal input or a program put into the console: no key.
bool IsText(const KeyRecord& record)
{
    return record.type == RecordType::Key && record.keyDown && record.virtualKey == 0 &&
           record.character != 0;
}

}  // namespace

AltRelease ReleaseOfAlt(const KeyRecord& record)
{
    if (record.type != RecordType::Key || record.keyDown || !IsAltKey(record.virtualKey))
        return AltRelease::None;
    return record.character != 0 ? AltRelease::WithCharacter : AltRelease::WithoutCharacter;
}

bool AwaitsReleaseOfAlt(const KeyRecord& record)
{
    return record.type == RecordType::Key && record.keyDown && record.alt &&
           IsKeypadCursorKey(record);
}

int CodeCount(const KeyRecord& record, AltRelease next)
{
    if (record.type != RecordType::Key)
        return 0;
    if (!record.keyDown)
        return ReleaseOfAlt(record) == AltRelease::WithCharacter ? 1 : 0;
    // Part of an Alt+numpad entry, whose character comes with the release of Alt.
    if (record.alt && IsKeypadDigit(record))
        return 0;
    if (AwaitsReleaseOfAlt(record) && next != AltRelease::WithoutCharacter)
        return 0;
    const char* counts = "cccc";
    for (const KeyRow& row : kKeys) {
        if (record.virtualKey >= row.first && record.virtualKey <= row.last) {
            counts = row.counts;
            break;
        }
    }
    const char count = counts[record.alt ? 0 : record.ctrl ? 1 : record.shift ? 2 : 3];
    if (count == 'c')
        return record.character != 0 ? 1 : 0;
    return count - '0';
}

bool KeyRecordDecoder::Add(char16_t character)
{
    // Beyond ASCII the terminal's keystroke decoder looks only at the shape of a character's UTF-8
    // form, the same for every character: U+0080 stands for each.
    if (character < 0x80)
        return sequence_.Add(static_cast<unsigned char>(character));
    return sequence_.Add(0xC2) || sequence_.Add(0x80);
}

bool KeyRecordDecoder::Takes(const KeyRecord& record, AltRelease next)
{
    if (codes_ == 0) {
        codes_ = CodeCount(record, next);
        if (codes_ == 0)
            return true;  // ahead of the keystroke: dropped
        inSequence_ = IsText(record) && record.character == kEscape;
        if (inSequence_)
            Add(kEscape);
        lowSurrogateDue_ = IsHighSurrogate(record.character);
        return true;
    }
    if (record.type == RecordType::Key && !record.keyDown)
        return true;  // the release of a key taken, before the rest of the keystroke
    if (lowSurrogateDue_) {
        lowSurrogateDue_ = false;
        if (record.type == RecordType::Key && record.keyDown && IsLowSurrogate(record.character))
            return true;
        inSequence_ = false;
        return false;
    }
    if (!IsText(record)) {
        inSequence_ = false;
        return false;
    }
    inSequence_ = !Add(record.character);
    lowSurrogateDue_ = IsHighSurrogate(record.character);
    codes_ = sequence_.TwoCodes() ? 2 : 1;
    return true;
}
