// Which console input records are keystrokes and how many codes getch gives for them: one row
// a record, as the console would deliver it for that key press.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "KeyRecords.h"

namespace {

enum Modifiers { Plain = 0, Alt = 1, Ctrl = 2, Shift = 4 };

KeyRecord Down(std::uint16_t virtualKey, unsigned char character, int modifiers = Plain)
{
    KeyRecord record;
    record.type = RecordType::Key;
    record.keyDown = true;
    record.virtualKey = virtualKey;
    record.character = character;
    record.alt = (modifiers & Alt) != 0;
    record.ctrl = (modifiers & Ctrl) != 0;
    record.shift = (modifiers & Shift) != 0;
    return record;
}

KeyRecord Up(std::uint16_t virtualKey, unsigned char character, int modifiers = Plain)
{
    KeyRecord record = Down(virtualKey, character, modifiers);
    record.keyDown = false;
    return record;
}

KeyRecord NotAKey()
{
    KeyRecord record;
    record.type = RecordType::Other;
    record.keyDown = true;  // whatever the other fields hold, only key records count
    record.virtualKey = 'A';
    record.character = 'a';
    return record;
}

constexpr int kNoKeystroke = 0;
constexpr int kOneCode = 1;
constexpr int kTwoCodes = 2;

struct Row {
    const char* what;
    KeyRecord record;
    int codeCount;
};

void CheckRows(const Row* rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(CodeCount(rows[i].record), rows[i].codeCount);
    }
}

TEST(KeyRecords, CharacterKeysAreKeystrokesWhenTheRecordCarriesACharacter)
{
    const Row rows[] = {
        {"a", Down('A', 'a'), kOneCode},
        {"a letter of the code page above 127", Down('A', 0xE4), kOneCode},
        {"digit 7", Down('7', '7'), kOneCode},
        {"Shift+1 on a US layout", Down('1', '!', Shift), kOneCode},
        {"keypad 3 with Num Lock on", Down(0x63, '3'), kOneCode},
        {"keypad *", Down(0x6A, '*'), kOneCode},
        {"keypad .", Down(0x6E, '.'), kOneCode},
        {"semicolon", Down(0xBA, ';'), kOneCode},
        {"Shift+slash", Down(0xBF, '?', Shift), kOneCode},
        {"the extra key of ISO keyboards", Down(0xE2, '<'), kOneCode},
        {"a key of no table that carries a character", Down(0xE7, 'x'), kOneCode},
        {"a record with no key that carries a character", Down(0, 'q'), kOneCode},
    };
    CheckRows(rows, std::size(rows));
}

TEST(KeyRecords, ControlKeysGiveOneCode)
{
    const Row rows[] = {
        {"Enter", Down(0x0D, '\r'), kOneCode},
        {"Shift+Enter", Down(0x0D, '\r', Shift), kOneCode},
        {"Ctrl+Enter", Down(0x0D, '\n', Ctrl), kOneCode},
        {"Esc", Down(0x1B, 27), kOneCode},
        {"Backspace", Down(0x08, 8), kOneCode},
        {"Ctrl+Backspace", Down(0x08, 127, Ctrl), kOneCode},
        {"Tab", Down(0x09, '\t'), kOneCode},
        {"Space", Down(0x20, ' '), kOneCode},
        {"Alt+Space", Down(0x20, ' ', Alt), kOneCode},
        {"Ctrl+A", Down('A', 1, Ctrl), kOneCode},
        {"Ctrl+C with processed input off", Down('C', 3, Ctrl), kOneCode},
        {"Ctrl+Z", Down('Z', 26, Ctrl), kOneCode},
        {"Ctrl+Shift+Z: Ctrl before Shift", Down('Z', 26, Ctrl | Shift), kOneCode},
        {"Ctrl+6", Down('6', 30, Ctrl), kOneCode},
        {"Ctrl+[", Down(0xDB, 27, Ctrl), kOneCode},
        {"Ctrl+backslash", Down(0xDC, 28, Ctrl), kOneCode},
        {"Ctrl+]", Down(0xDD, 29, Ctrl), kOneCode},
        {"Ctrl+-", Down(0xBD, 31, Ctrl), kOneCode},
        {"Ctrl+a letter whose record has no character", Down('K', 0, Ctrl), kOneCode},
    };
    CheckRows(rows, std::size(rows));
}

TEST(KeyRecords, CursorEditingAndFunctionKeysAreTwoCodeKeys)
{
    const Row rows[] = {
        {"Up", Down(0x26, 0), kTwoCodes},
        {"Left", Down(0x25, 0), kTwoCodes},
        {"Right", Down(0x27, 0), kTwoCodes},
        {"Down", Down(0x28, 0), kTwoCodes},
        {"Home", Down(0x24, 0), kTwoCodes},
        {"End", Down(0x23, 0), kTwoCodes},
        {"Page Up", Down(0x21, 0), kTwoCodes},
        {"Page Down", Down(0x22, 0), kTwoCodes},
        {"Insert", Down(0x2D, 0), kTwoCodes},
        {"Delete", Down(0x2E, 0), kTwoCodes},
        {"Shift+Up", Down(0x26, 0, Shift), kTwoCodes},
        {"Ctrl+Left", Down(0x25, 0, Ctrl), kTwoCodes},
        {"Ctrl+Home", Down(0x24, 0, Ctrl), kTwoCodes},
        {"Alt+Delete", Down(0x2E, 0, Alt), kTwoCodes},
        {"F1", Down(0x70, 0), kTwoCodes},
        {"F10", Down(0x79, 0), kTwoCodes},
        {"Shift+F1", Down(0x70, 0, Shift), kTwoCodes},
        {"Ctrl+F1", Down(0x70, 0, Ctrl), kTwoCodes},
        {"Alt+F1", Down(0x70, 0, Alt), kTwoCodes},
        {"Alt+Ctrl+Shift+F10: Alt first", Down(0x79, 0, Alt | Ctrl | Shift), kTwoCodes},
        {"F11", Down(0x7A, 0), kTwoCodes},
        {"F12", Down(0x7B, 0), kTwoCodes},
        {"Shift+F12", Down(0x7B, 0, Shift), kTwoCodes},
        {"Ctrl+F11", Down(0x7A, 0, Ctrl), kTwoCodes},
        {"Alt+F12", Down(0x7B, 0, Alt), kTwoCodes},
        {"Shift+Tab", Down(0x09, 0, Shift), kTwoCodes},
        {"Ctrl+Tab", Down(0x09, 0, Ctrl), kTwoCodes},
        {"Ctrl+2 is NUL", Down('2', 0, Ctrl), kTwoCodes},
        {"Ctrl+keypad +", Down(0x6B, 0, Ctrl), kTwoCodes},
    };
    CheckRows(rows, std::size(rows));
}

TEST(KeyRecords, AltCombinationsAreTwoCodeKeys)
{
    const Row rows[] = {
        {"Alt+Q", Down('Q', 'q', Alt), kTwoCodes},
        {"Alt+P", Down('P', 'p', Alt), kTwoCodes},
        {"Alt+A", Down('A', 'a', Alt), kTwoCodes},
        {"Alt+L", Down('L', 'l', Alt), kTwoCodes},
        {"Alt+Z", Down('Z', 'z', Alt), kTwoCodes},
        {"Alt+M", Down('M', 'm', Alt), kTwoCodes},
        {"Alt+X without a character", Down('X', 0, Alt), kTwoCodes},
        {"Alt+Ctrl+C: Alt before Ctrl", Down('C', 3, Alt | Ctrl), kTwoCodes},
        {"Alt+Shift+C: Alt before Shift", Down('C', 'C', Alt | Shift), kTwoCodes},
        {"Alt+1", Down('1', '1', Alt), kTwoCodes},
        {"Alt+9", Down('9', '9', Alt), kTwoCodes},
        {"Alt+0", Down('0', '0', Alt), kTwoCodes},
        {"Alt+-", Down(0xBD, '-', Alt), kTwoCodes},
        {"Alt+=", Down(0xBB, '=', Alt), kTwoCodes},
        {"Alt+[", Down(0xDB, '[', Alt), kTwoCodes},
        {"Alt+/", Down(0xBF, '/', Alt), kTwoCodes},
        {"Alt+Esc", Down(0x1B, 27, Alt), kTwoCodes},
        {"Alt+Backspace", Down(0x08, 8, Alt), kTwoCodes},
        {"Alt+Enter", Down(0x0D, '\r', Alt), kTwoCodes},
        {"Alt+Tab", Down(0x09, '\t', Alt), kTwoCodes},
        {"Alt+keypad -", Down(0x6D, '-', Alt), kTwoCodes},
    };
    CheckRows(rows, std::size(rows));
}

// None of these may make kbhit report a keystroke: getch would drop them and wait for the
// next key, and the poll must never wait.
TEST(KeyRecords, RecordsWithoutACodeAreNoKeystrokes)
{
    const Row rows[] = {
        {"Shift alone", Down(0x10, 0, Shift), kNoKeystroke},
        {"Ctrl alone", Down(0x11, 0, Ctrl), kNoKeystroke},
        {"Alt alone", Down(0x12, 0, Alt), kNoKeystroke},
        {"left Shift", Down(0xA0, 0, Shift), kNoKeystroke},
        {"right Alt", Down(0xA5, 0, Alt), kNoKeystroke},
        {"Caps Lock", Down(0x14, 0), kNoKeystroke},
        {"Num Lock", Down(0x90, 0), kNoKeystroke},
        {"Scroll Lock", Down(0x91, 0), kNoKeystroke},
        {"Pause", Down(0x13, 0), kNoKeystroke},
        {"left Windows key", Down(0x5B, 0), kNoKeystroke},
        {"right Windows key", Down(0x5C, 0), kNoKeystroke},
        {"application key", Down(0x5D, 0), kNoKeystroke},
        {"F13", Down(0x7C, 0), kNoKeystroke},
        {"F24", Down(0x87, 0), kNoKeystroke},
        {"Shift+F13", Down(0x7C, 0, Shift), kNoKeystroke},
        {"keypad 5 with Num Lock off", Down(0x0C, 0), kNoKeystroke},
        {"Shift whose record carries a character", Down(0x10, 'A', Shift), kNoKeystroke},
        {"Ctrl whose record carries a character", Down(0x11, 1, Ctrl), kNoKeystroke},
        {"Alt whose record carries a character", Down(0x12, 'a', Alt), kNoKeystroke},
        {"right Shift whose record carries a character", Down(0xA1, 'B', Shift), kNoKeystroke},
        {"right Ctrl whose record carries a character", Down(0xA3, 26, Ctrl), kNoKeystroke},
        {"left Alt whose record carries a character", Down(0xA4, 'x', Alt), kNoKeystroke},
        {"a lock key whose record carries a character", Down(0x14, 'x'), kNoKeystroke},
        {"a letter whose record carries no character", Down('A', 0), kNoKeystroke},
        {"Shift+letter without a character", Down('B', 0, Shift), kNoKeystroke},
        {"a dead key: punctuation without a character", Down(0xDE, 0), kNoKeystroke},
        {"keypad 4 without a character", Down(0x64, 0), kNoKeystroke},
        {"Ctrl+1", Down('1', '1', Ctrl), kNoKeystroke},
        {"Ctrl+9", Down('9', 0, Ctrl), kNoKeystroke},
        {"Ctrl+;", Down(0xBA, 0, Ctrl), kNoKeystroke},
        {"Ctrl+keypad digit", Down(0x67, 0, Ctrl), kNoKeystroke},
        {"Alt+keypad digit: the system's character entry", Down(0x61, 0, Alt), kNoKeystroke},
        {"Alt+keypad .", Down(0x6E, 0, Alt), kNoKeystroke},
        {"a key of no table with no character", Down(0xE9, 0), kNoKeystroke},
        {"a key-down record of no key at all", Down(0, 0), kNoKeystroke},
        {"release of a", Up('A', 'a'), kNoKeystroke},
        {"release of Enter", Up(0x0D, '\r'), kNoKeystroke},
        {"release of F1", Up(0x70, 0), kNoKeystroke},
        {"mouse, focus, menu or window-size record", NotAKey(), kNoKeystroke},
    };
    CheckRows(rows, std::size(rows));
}

}  // namespace
