#include "KeyRecords.h"

namespace {

// How many codes a key-down gives, by its virtual-key code and by the first of Alt, Ctrl and
// Shift held: '0' none, '1' one, '2' two, 'c' one when the record carries a character, else
// none. The first row that holds the key decides; a key of no row (a character that an input
// method or another program put into the console) is "cccc".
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
    {'0', '9', "20cc"},
    {0xBD, 0xBD, "21cc"},  // -
    {0xDB, 0xDD, "21cc"},  // [ \ ]
    {0xBA, 0xC0, "20cc"},  // ; = , . / `
    {0xDE, 0xDE, "20cc"},  // '
    {0xE2, 0xE2, "00cc"},  // the extra key of ISO keyboards
    // The keypad with Num Lock on; Alt with a keypad digit is the system's character entry.
    {0x60, 0x69, "00cc"},  // digits
    {0x6E, 0x6E, "00cc"},  // .
    {0x6A, 0x6B, "22cc"},  // * +
    {0x6D, 0x6D, "22cc"},  // -
    {0x6F, 0x6F, "22cc"},  // /
};

}  // namespace

int CodeCount(const KeyRecord& record)
{
    if (record.type != RecordType::Key || !record.keyDown)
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
