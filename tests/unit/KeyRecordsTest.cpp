// Which console input records are keystrokes and how many codes getch gives for them: one row
// a record, as the console would deliver it for that key press. Then which records getch takes
// for a keystroke: one row a run of pending records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "KeyRecords.h"

namespace {

// Enhanced: a key of the cursor block, which the console flags apart from the keypad's.
enum Modifiers { Plain = 0, Alt = 1, Ctrl = 2, Shift = 4, Enhanced = 8 };

// Builds a key-down record; the modifier bits map one to one onto the flags, so Alt | Ctrl (3)
// sets alt and ctrl, the way the AltGr rows give AltGr.
KeyRecord Down(std::uint16_t virtualKey, char16_t character, int modifiers = Plain)
{
    KeyRecord record;
    record.type = RecordType::Key;
    record.keyDown = true;
    record.virtualKey = virtualKey;
    record.character = character;
    record.alt = (modifiers & Alt) != 0;
    record.ctrl = (modifiers & Ctrl) != 0;
    record.shift = (modifiers & Shift) != 0;
    // Enhanced is kept apart from the other modifiers: it tells a cursor-block key from the keypad
    // key with the same virtual key, and the Alt rows turn on it.
    record.enhanced = (modifiers & Enhanced) != 0;
    return record;
}

// Keeps the modifiers of the down record, so a release can still carry Alt, as in the row whose
// release of Alt is still flagged.
KeyRecord Up(std::uint16_t virtualKey, char16_t character, int modifiers = Plain)
{
    KeyRecord record = Down(virtualKey, character, modifiers);
    record.keyDown = false;
    return record;
}

// A record of another type that is filled like the key-down of A carrying 'a', so a count or
// decoder that looked at the fields before the type would treat it as a keystroke.
KeyRecord NotAKey()
{
    KeyRecord record;
    record.type = RecordType::Other;
    record.keyDown = true;  // whatever the other fields hold, only key records count
    record.virtualKey = 'A';
    record.character = 'a';
    return record;
}

// Not a key record, with the other fields of a release of Alt carrying no character.
KeyRecord OtherShapedLikeAReleaseOfAlt()
{
    // Only the type and the virtual key are set here; the other fields are whatever KeyRecord's
    // default initialization gives.
    KeyRecord record;
    record.type = RecordType::Other;
    // 0x12 is the Alt key code that the releases of Alt in these rows carry.
    record.virtualKey = 0x12;
    return record;
}

// getch gives no code, so kbhit must report nothing.
constexpr int kNoCodes = 0;
constexpr int kOneCode = 1;
// getch gives 0 first and then the key's code, as the poll in the console test reads it.
constexpr int kTwoCodes = 2;

// The what text labels failures through SCOPED_TRACE; next defaults to None, so only the rows that
// test the wait for the release of Alt set it.
struct Row {
    const char* what;
    KeyRecord record;
    int codeCount;
    AltRelease next = AltRelease::None;  // the release of Alt pending after the record
};

// EXPECT keeps going after a failure, so every row of a table is checked and each failure names
// its row.
void CheckRows(const Row* rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(CodeCount(rows[i].record, rows[i].next), rows[i].codeCount);
    }
}

TEST(KeyRecords, CharacterKeysAreKeystrokesWhenTheRecordCarriesACharacter)
{
    // A key-down carrying any character other than 0 gives one code here when no modifier is held,
    // whether the character is ASCII, above 127, or a lone first surrogate; the virtual key
    // doesn't change that.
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
        // The UTF-16 character, whatever the code page: in UTF-8 the A form of these is NUL.
        {"e acute on the 2 key of a French layout", Down('2', u'\u00E9'), kOneCode},
        {"Cyrillic a on the F key", Down('F', u'\u0430'), kOneCode},
        {"a character an input method put in", Down(0xE5, u'\u4E2D'), kOneCode},
        {"the first surrogate of a character beyond U+FFFF", Down(0xE7, 0xD83D), kOneCode},
    };
    // std::size takes the count from the array, so a row added above is checked with nothing else
    // changed.
    CheckRows(rows, std::size(rows));
}

// A key-down that carries a character counts whatever modifiers are held, though the key
// table gives the key no code of its own with them.
TEST(KeyRecords, CharacterKeysCountWithAnyModifiers)
{
    // Where the key table gives the key a code of its own with Alt, as for the 7, E and + keys,
    // AltGr's Alt | Ctrl gives two codes although the record carries a character; the ISO key 0xE2
    // has no such code, so its character gives one.
    const Row rows[] = {
        {"AltGr (Ctrl+Alt) with | on the ISO key", Down(0xE2, '|', Alt | Ctrl), kOneCode},
        {"AltGr with ~ on the + key of a German layout", Down(0xBB, '~', Alt | Ctrl), kTwoCodes},
        {"AltGr with { on the 7 key of a German layout", Down('7', '{', Alt | Ctrl), kTwoCodes},
        {"AltGr with the euro sign on E", Down('E', u'\u20AC', Alt | Ctrl), kTwoCodes},
        {"Ctrl+1 where the record carries 1", Down('1', '1', Ctrl), kOneCode},
        {"Ctrl+; where the record carries ;", Down(0xBA, ';', Ctrl), kOneCode},
        {"Ctrl+keypad digit that carries it", Down(0x67, '7', Ctrl), kOneCode},
        {"Shift+keypad digit that carries it", Down(0x67, '7', Shift), kOneCode},
    };
    CheckRows(rows, std::size(rows));
}

// Alt held while digits are typed on the keypad makes the system compose a character, which
// the console puts on the release of Alt. The digits are no keystroke, the release is.
TEST(KeyRecords, AltNumpadEntryCountsOnTheReleaseOfAlt)
{
    // The releases of 0x12, 0xA4 and 0xA5 count when they carry a character, while their
    // neighbours 0x13, 0xA3 and 0xA6 don't; keypad keys held with Alt give nothing unless flagged
    // enhanced, since they are the digits of an entry.
    const Row rows[] = {
        {"release of right Alt carrying the composed character", Up(0xA5, u'\u00E9'), kOneCode},
        {"release of left Alt carrying the composed character", Up(0xA4, u'\u00E9'), kOneCode},
        {"release of Alt carrying the composed character", Up(0x12, u'\u00E9'), kOneCode},
        {"release of 0xA6 carrying a character", Up(0xA6, u'\u00E9'), kNoCodes},
        {"release of Pause (0x13) carrying a character", Up(0x13, u'\u00E9'), kNoCodes},
        {"release of 0xA3 (right Ctrl) carrying a character", Up(0xA3, u'\u00E9'), kNoCodes},
        {"Alt+keypad 0 with Num Lock on", Down(0x60, 0, Alt), kNoCodes},
        {"Alt+keypad 9 with Num Lock on", Down(0x69, 0, Alt), kNoCodes},
        {"Alt+keypad 0 with Num Lock off: Insert", Down(0x2D, 0, Alt), kNoCodes},
        {"Alt+keypad 1 with Num Lock off: End", Down(0x23, 0, Alt), kNoCodes},
        {"Alt+keypad 2 with Num Lock off: Down", Down(0x28, 0, Alt), kNoCodes},
        {"Alt+keypad 3 with Num Lock off: Page Down", Down(0x22, 0, Alt), kNoCodes},
        {"Alt+keypad 5 with Num Lock off", Down(0x0C, 0, Alt), kNoCodes},
        {"Alt+keypad 9 with Num Lock off: Page Up", Down(0x21, 0, Alt), kNoCodes},
        {"Alt+Insert of the cursor block", Down(0x2D, 0, Alt | Enhanced), kTwoCodes},
        {"Alt+Down of the cursor block", Down(0x28, 0, Alt | Enhanced), kTwoCodes},
        {"Alt+Page Up of the cursor block", Down(0x21, 0, Alt | Enhanced), kTwoCodes},
        {"keypad Insert without Alt", Down(0x2D, 0), kTwoCodes},
        {"release of Alt carrying the composed character", Up(0x12, u'\u00E9'), kOneCode},
        {"release of Alt carrying it, Alt still flagged", Up(0x12, u'\u00E9', Alt), kOneCode},
        {"release of left Alt carrying a character", Up(0xA4, 'x'), kOneCode},
        {"release of Alt carrying nothing", Up(0x12, 0), kNoCodes},
        {"release of Shift carrying a character", Up(0x10, 'A'), kNoCodes},
    };
    CheckRows(rows, std::size(rows));
}

// Wine's console, reading a terminal, gives Alt with an arrow, Home and the like as the
// keypad's keys with Num Lock off, without the enhanced-key flag, between a press and a
// release of Alt that carries no character. Such a release says no entry was made.
TEST(KeyRecords, AltWithAKeypadCursorKeyCountsOnceAltIsReleasedWithoutACharacter)
{
    // Short names for the fourth field: the first release of Alt found after the record, if any,
    // and whether it carries a character.
    const AltRelease none = AltRelease::None, withCharacter = AltRelease::WithCharacter,
                     without = AltRelease::WithoutCharacter;
    // A non-enhanced keypad cursor key with Alt counts as two codes only when a release of Alt
    // without a character follows; while Alt is held, or when the release carries the entry's
    // character, it gives none, and keypad digits never count, whatever follows.
    const Row rows[] = {
        {"Alt+Up, Alt then released without a character", Down(0x26, 0, Alt), kTwoCodes, without},
        {"Alt+Home, released without one", Down(0x24, 0, Alt), kTwoCodes, without},
        {"Alt+Page Down, released without one", Down(0x22, 0, Alt), kTwoCodes, without},
        {"Alt+Insert, released without one", Down(0x2D, 0, Alt), kTwoCodes, without},
        {"AltGr+Up, released without one", Down(0x26, 0, Alt | Ctrl), kTwoCodes, without},
        {"Alt+Up, Alt still held", Down(0x26, 0, Alt), kNoCodes, none},
        {"Alt+Up, Alt released with the entry's character", Down(0x26, 0, Alt), kNoCodes,
         withCharacter},
        {"Alt+keypad 8 with Num Lock on, released without one", Down(0x68, 0, Alt), kNoCodes,
         without},
        {"Alt+keypad 5 with Num Lock off, released without one", Down(0x0C, 0, Alt), kNoCodes,
         without},
        {"Alt+Up of the cursor block, Alt still held", Down(0x26, 0, Alt | Enhanced), kTwoCodes,
         none},
        {"Up without Alt, a release of Alt with a character after it", Down(0x26, 0), kTwoCodes,
         withCharacter},
        {"the release of Alt+Up, Alt released without one", Up(0x26, 0, Alt), kNoCodes, without},
    };
    CheckRows(rows, std::size(rows));
}

TEST(KeyRecords, ControlKeysGiveOneCode)
{
    // Each of these gives the one code of the character it carries, and Ctrl+K carrying none still
    // gives one; Ctrl is tried before Shift, so Ctrl+Shift gives what Ctrl alone gives.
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
        // Ctrl is looked at before Shift: Shift's column gives these keys no code of their own.
        {"Ctrl+Shift+K without a character", Down('K', 0, Ctrl | Shift), kOneCode},
    };
    CheckRows(rows, std::size(rows));
}

TEST(KeyRecords, CursorEditingAndFunctionKeysAreTwoCodeKeys)
{
    // These give two codes with any one modifier or none; keys such as Tab and 2 give two here
    // only when their record carries no character with Shift or Ctrl, and Ctrl+Shift+2 follows
    // Ctrl's column, which is tried first.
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
        {"Ctrl+Shift+2 is NUL: Ctrl before Shift", Down('2', 0, Ctrl | Shift), kTwoCodes},
        {"Ctrl+Shift+keypad + without a character", Down(0x6B, 0, Ctrl | Shift), kTwoCodes},
    };
    CheckRows(rows, std::size(rows));
}

TEST(KeyRecords, AltCombinationsAreTwoCodeKeys)
{
    // Alt with a letter, digit, punctuation, Esc, Backspace, Enter, Tab or keypad - gives two
    // codes although the record carries the character; Alt is tried before Ctrl and Shift, so
    // Alt+Ctrl+C and Alt+Shift+C follow Alt.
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

// The key table at the edges of each of its ranges, and the keys just outside them: the codes
// each key gives with Alt, Ctrl, Shift and nothing held (in that order), when its record carries
// a character and when it carries none. Not flagged enhanced, as Wine's console gives keys: so
// Alt with a keypad cursor key waits for the release of Alt, and Alt with a keypad digit is
// part of an entry (0).
struct EdgeRow {
    // The two strings hold one digit for each column, Alt, Ctrl, Shift and nothing held; the first
    // is for a record carrying a character, the second for one carrying none.
    const char* what;
    std::uint16_t virtualKey;
    const char* withCharacter;
    const char* withoutCharacter;
};

TEST(KeyRecords, KeysAtTheEdgesOfTheKeyTable)
{
    // "2" gives "2211" and "2200": Alt and Ctrl give two codes either way, Ctrl+2 being NUL, while
    // Shift and plain count only when the record carries a character; a key just outside a range,
    // such as 0x29 with "1111" and "0000", counts only by its character.
    const EdgeRow rows[] = {
        {"0x0B, before keypad 5", 0x0B, "1111", "0000"},
        {"keypad 5 with Num Lock off", 0x0C, "0000", "0000"},
        {"0x0E, after Enter", 0x0E, "1111", "0000"},
        {"0x07, before Backspace", 0x07, "1111", "0000"},
        {"Backspace", 0x08, "2111", "2111"},
        {"Tab", 0x09, "2221", "2221"},
        {"0x0A, after Tab", 0x0A, "1111", "0000"},
        {"Enter", 0x0D, "2111", "2111"},
        {"0x0F, before Shift", 0x0F, "1111", "0000"},
        {"Shift", 0x10, "0000", "0000"},
        {"Caps Lock", 0x14, "0000", "0000"},
        {"0x15, after Caps Lock", 0x15, "1111", "0000"},
        {"0x1A, before Esc", 0x1A, "1111", "0000"},
        {"Esc", 0x1B, "2111", "2111"},
        {"0x1C, after Esc", 0x1C, "1111", "0000"},
        {"0x1F, before Space", 0x1F, "1111", "0000"},
        {"Space", 0x20, "1111", "1111"},
        {"Page Up, Alt waiting for its release", 0x21, "0222", "0222"},
        {"Down, Alt waiting for its release", 0x28, "0222", "0222"},
        {"0x29, after Down", 0x29, "1111", "0000"},
        {"0x2C, before Insert", 0x2C, "1111", "0000"},
        {"Insert, Alt waiting for its release", 0x2D, "0222", "0222"},
        {"Delete", 0x2E, "2222", "2222"},
        {"0x2F, after Delete", 0x2F, "1111", "0000"},
        {"0", '0', "2111", "2000"},
        {"1", '1', "2111", "2000"},
        {"2", '2', "2211", "2200"},
        {"3", '3', "2111", "2000"},
        {"5", '5', "2111", "2000"},
        {"6", '6', "2111", "2100"},
        {"7", '7', "2111", "2000"},
        {"9", '9', "2111", "2000"},
        {"0x3A, after 9", 0x3A, "1111", "0000"},
        {"0x40, before A", 0x40, "1111", "0000"},
        {"A", 'A', "2111", "2100"},
        {"Z", 'Z', "2111", "2100"},
        {"left Windows key", 0x5B, "0000", "0000"},
        {"application key", 0x5D, "0000", "0000"},
        {"0x5E, after the application key", 0x5E, "1111", "0000"},
        {"0x5F, before keypad 0", 0x5F, "1111", "0000"},
        {"keypad 0", 0x60, "0111", "0000"},
        {"keypad 9", 0x69, "0111", "0000"},
        {"keypad *", 0x6A, "2211", "2200"},
        {"keypad +", 0x6B, "2211", "2200"},
        {"keypad separator", 0x6C, "1111", "0000"},
        {"keypad -", 0x6D, "2211", "2200"},
        {"keypad .", 0x6E, "1111", "0000"},
        {"keypad /", 0x6F, "2211", "2200"},
        {"F1", 0x70, "2222", "2222"},
        {"F12", 0x7B, "2222", "2222"},
        {"F13", 0x7C, "0000", "0000"},
        {"F24", 0x87, "0000", "0000"},
        {"0x88, after F24", 0x88, "1111", "0000"},
        {"0x8F, before Num Lock", 0x8F, "1111", "0000"},
        {"Num Lock", 0x90, "0000", "0000"},
        {"Scroll Lock", 0x91, "0000", "0000"},
        {"0x92, after Scroll Lock", 0x92, "1111", "0000"},
        {"0x9F, before left Shift", 0x9F, "1111", "0000"},
        {"left Shift", 0xA0, "0000", "0000"},
        {"right Alt", 0xA5, "0000", "0000"},
        {"0xA6, after right Alt", 0xA6, "1111", "0000"},
        {"0xB9, before ;", 0xB9, "1111", "0000"},
        {";", 0xBA, "2111", "2000"},
        {",", 0xBC, "2111", "2000"},
        {"-", 0xBD, "2111", "2100"},
        {".", 0xBE, "2111", "2000"},
        {"`", 0xC0, "2111", "2000"},
        {"0xC1, after `", 0xC1, "1111", "0000"},
        {"0xDA, before [", 0xDA, "1111", "0000"},
        {"[", 0xDB, "2111", "2100"},
        {"]", 0xDD, "2111", "2100"},
        {"'", 0xDE, "2111", "2000"},
        {"0xDF, after '", 0xDF, "1111", "0000"},
    };
    // The order matches the digits of the strings and the names traced in the columns array.
    const int modifiers[] = {Alt, Ctrl, Shift, Plain};
    const char* const columns[] = {"Alt", "Ctrl", "Shift", "plain"};
    for (const EdgeRow& row : rows) {
        SCOPED_TRACE(row.what);
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(columns[column]);
            // The digit turns into a count by subtracting '0', so '2' gives 2; None is passed, so
            // a keypad cursor key with Alt reads as still waiting and gives 0.
            EXPECT_EQ(CodeCount(Down(row.virtualKey, 'x', modifiers[column]), AltRelease::None),
                      row.withCharacter[column] - '0')
                << "with a character";
            // The same key with character 0, checked against the second string.
            EXPECT_EQ(CodeCount(Down(row.virtualKey, 0, modifiers[column]), AltRelease::None),
                      row.withoutCharacter[column] - '0')
                << "without one";
        }
    }
}

// Only a key-down of a keypad cursor key (not flagged enhanced) held with Alt needs the release
// of Alt after it to be counted.
TEST(KeyRecords, WhichRecordsAwaitTheReleaseOfAlt)
{
    // One row for each case; awaits is what AwaitsReleaseOfAlt must return for the record.
    const struct {
        const char* what;
        KeyRecord record;
        bool awaits;
    } rows[] = {
        {"Alt+keypad 9 (Page Up)", Down(0x21, 0, Alt), true},
        {"Alt+keypad 2 (Down)", Down(0x28, 0, Alt), true},
        {"Alt+keypad 0 (Insert)", Down(0x2D, 0, Alt), true},
        {"Alt+Page Up of the cursor block", Down(0x21, 0, Alt | Enhanced), false},
        {"keypad 9 without Alt", Down(0x21, 0), false},
        {"its release", Up(0x21, 0, Alt), false},
        {"Alt+Delete", Down(0x2E, 0, Alt), false},
        {"Alt+0x29", Down(0x29, 0, Alt), false},
        {"Alt+Space", Down(0x20, ' ', Alt), false},
        {"a record of no key", NotAKey(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // It holds only for the key-downs of 0x21, 0x28 and 0x2D with Alt and without Enhanced;
        // the enhanced key, the release, the key without Alt, Delete, 0x29, Space and a record of
        // no key all give false.
        EXPECT_EQ(AwaitsReleaseOfAlt(row.record), row.awaits);
    }
}

// None of these may make kbhit report a keystroke: getch would drop them and wait for the
// next key, and the poll must never wait.
TEST(KeyRecords, RecordsWithoutACodeAreNoKeystrokes)
{
    // Modifier, lock, Windows and F13–F24 keys count for nothing even when their record carries a
    // character; keys that count only by their character count for nothing without one, and no
    // release and no record of another type counts.
    const Row rows[] = {
        {"Shift alone", Down(0x10, 0, Shift), kNoCodes},
        {"Ctrl alone", Down(0x11, 0, Ctrl), kNoCodes},
        {"Alt alone", Down(0x12, 0, Alt), kNoCodes},
        {"left Shift", Down(0xA0, 0, Shift), kNoCodes},
        {"right Alt", Down(0xA5, 0, Alt), kNoCodes},
        {"Caps Lock", Down(0x14, 0), kNoCodes},
        {"Num Lock", Down(0x90, 0), kNoCodes},
        {"Scroll Lock", Down(0x91, 0), kNoCodes},
        {"Pause", Down(0x13, 0), kNoCodes},
        {"left Windows key", Down(0x5B, 0), kNoCodes},
        {"right Windows key", Down(0x5C, 0), kNoCodes},
        {"application key", Down(0x5D, 0), kNoCodes},
        {"F13", Down(0x7C, 0), kNoCodes},
        {"F24", Down(0x87, 0), kNoCodes},
        {"Shift+F13", Down(0x7C, 0, Shift), kNoCodes},
        {"keypad 5 with Num Lock off", Down(0x0C, 0), kNoCodes},
        {"Shift whose record carries a character", Down(0x10, 'A', Shift), kNoCodes},
        {"Ctrl whose record carries a character", Down(0x11, 1, Ctrl), kNoCodes},
        {"Alt whose record carries a character", Down(0x12, 'a', Alt), kNoCodes},
        {"right Shift whose record carries a character", Down(0xA1, 'B', Shift), kNoCodes},
        {"right Ctrl whose record carries a character", Down(0xA3, 26, Ctrl), kNoCodes},
        {"left Alt whose record carries a character", Down(0xA4, 'x', Alt), kNoCodes},
        {"a lock key whose record carries a character", Down(0x14, 'x'), kNoCodes},
        {"a letter whose record carries no character", Down('A', 0), kNoCodes},
        {"Shift+letter without a character", Down('B', 0, Shift), kNoCodes},
        {"a dead key: punctuation without a character", Down(0xDE, 0), kNoCodes},
        {"keypad 4 without a character", Down(0x64, 0), kNoCodes},
        {"Ctrl+1", Down('1', 0, Ctrl), kNoCodes},
        {"Ctrl+9", Down('9', 0, Ctrl), kNoCodes},
        {"Ctrl+;", Down(0xBA, 0, Ctrl), kNoCodes},
        {"Ctrl+keypad digit", Down(0x67, 0, Ctrl), kNoCodes},
        {"Alt+keypad digit: the system's character entry", Down(0x61, 0, Alt), kNoCodes},
        {"Alt+keypad .", Down(0x6E, 0, Alt), kNoCodes},
        {"a key of no table with no character", Down(0xE9, 0), kNoCodes},
        {"a key-down record of no key at all", Down(0, 0), kNoCodes},
        {"release of a", Up('A', 'a'), kNoCodes},
        {"release of Enter", Up(0x0D, '\r'), kNoCodes},
        {"release of F1", Up(0x70, 0), kNoCodes},
        {"mouse, focus, menu or window-size record", NotAKey(), kNoCodes},
    };
    CheckRows(rows, std::size(rows));
}

// What getch takes of the pending records, fed to it one at a time as they come.
KeyRecord Text(char16_t character)
{
    // The virtual key is 0, as in the records the console test makes for typed text, so only the
    // character decides what the decoder does with it.
    return Down(0, character);  // a key-down of no key: virtual-terminal input
}

// One record for each UTF-16 unit, so a character beyond U+FFFF gives two: u"\xD83D\xDE00" is two
// records.
std::vector<KeyRecord> Texts(const std::u16string& characters)
{
    std::vector<KeyRecord> records;
    for (char16_t character : characters)
        records.push_back(Text(character));
    return records;
}

// Takes the left side by value and appends to it, so rows can join a list of records and
// Texts(...) in one expression.
std::vector<KeyRecord> operator+(std::vector<KeyRecord> records, const std::vector<KeyRecord>& more)
{
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

// The first release of Alt in records[at + 1, end), as getch finds it.
AltRelease NextReleaseOfAlt(const std::vector<KeyRecord>& records, std::size_t at)
{
    // Starts after the record, since a row's next field is the release pending behind the record
    // itself; the first release found decides, with or without a character.
    for (std::size_t i = at + 1; i < records.size(); ++i) {
        if (ReleaseOfAlt(records[i]) != AltRelease::None)
            return ReleaseOfAlt(records[i]);
    }
    // No release pending, as when Alt is still held at the end of the queue.
    return AltRelease::None;
}

// The records are fed to a fresh decoder one at a time; taken and codes are what the loop below
// must end with.
struct DecodeRow {
    const char* what;
    std::vector<KeyRecord> pending;
    std::size_t taken;  // records getch takes from the front
    int codes;          // of the keystroke; 0: none among them
};

TEST(KeyRecordDecoder, TakesTheRecordsAheadAndTheWholeKeystroke)
{
    // A plain keystroke, put after a keystroke to show that the decoder stops before it.
    const KeyRecord xDown = Down('X', 'x'), xUp = Up('X', 'x');
    // The press of Alt that begins an entry or an Alt+key from a terminal; it carries no character
    // and gives no code of its own.
    const KeyRecord altDown = Down(0x12, 0, Alt);
    // clang-format off
    const DecodeRow rows[] = {
        {"one key; its release stays", {xDown, xUp}, 1, 1},
        {"records ahead of the keystroke go with it",
         {NotAKey(), Down(0x10, 0, Shift), Up('A', 'a'), xDown, xUp}, 4, 1},
        {"no keystroke: everything read", {NotAKey(), Up('A', 'a')}, 2, 0},
        {"a two-code key", {Down(0x26, 0, Enhanced), Up(0x26, 0, Enhanced)}, 1, 2},
        {"an Alt+numpad entry, to the release of Alt",
         {altDown, Down(0x60, 0, Alt), Up(0x60, 0, Alt), Down(0x62, 0, Alt), Up(0x62, 0, Alt),
          Up(0x12, u'\u00E9'), xDown},
         6, 1},
        {"an Alt+numpad entry with Num Lock off",
         {altDown, Down(0x2D, 0, Alt), Up(0x2D, 0, Alt), Down(0x22, 0, Alt), Up(0x22, 0, Alt),
          Up(0x12, u'\u00E9'), xDown},
         6, 1},
        // Alt with Up as Wine's console gives it from a terminal: not flagged enhanced.
        {"Alt with a terminal's Up, released without a character: the Up",
         {altDown, Down(0x26, 0, Alt), Up(0x26, 0, Alt), Up(0x12, 0), xDown}, 2, 2},
        {"Alt with a terminal's Up, Alt still held: no keystroke yet",
         {altDown, Down(0x26, 0, Alt), Up(0x26, 0, Alt)}, 3, 0},
        {"Alt with a terminal's Up, Alt still held, then Alt with a letter",
         {altDown, Down(0x26, 0, Alt), Up(0x26, 0, Alt), Down('X', 'x', Alt)}, 4, 2},
        {"both surrogates, the release between them too",
         {Down(0xE7, 0xD83D), Up(0xE7, 0xD83D), Down(0xE7, 0xDE00), Up(0xE7, 0xDE00)}, 3, 1},
        {"both surrogates, one after the other",
         {Down(0xE7, 0xD83D), Down(0xE7, 0xDE00), Up(0xE7, 0xD83D)}, 2, 1},
        {"a first surrogate with no second one after it",
         {Down(0xE7, 0xD83D), Up(0xE7, 0xD83D), NotAKey()}, 2, 1},
        {"a first surrogate followed by another key", {Down(0xE7, 0xD83D), xDown}, 1, 1},
        // The edges of the surrogate ranges.
        {"the lowest first surrogate with the lowest second",
         {Down(0xE7, 0xD800), Down(0xE7, 0xDC00)}, 2, 1},
        {"the highest first surrogate with the highest second",
         {Down(0xE7, 0xDBFF), Down(0xE7, 0xDFFF)}, 2, 1},
        {"U+D7FF, below the surrogates: one record", {Down(0xE7, 0xD7FF), Up(0xE7, 0xD7FF), xDown},
         1, 1},
        {"a second surrogate alone: one record", {Down(0xE7, 0xDC00), Up(0xE7, 0xDC00), xDown}, 1,
         1},
        {"a first surrogate, then another first one", {Down(0xE7, 0xD800), Down(0xE7, 0xDBFF)}, 1,
         1},
        {"a first surrogate, then U+E000", {Down(0xE7, 0xD800), Down(0xE7, 0xE000)}, 1, 1},
        {"a first surrogate, then the release of a second one",
         {Down(0xE7, 0xD83D), Up(0xE7, 0xDE00), xDown}, 2, 1},
        // Virtual-terminal input, decoded as a terminal's bytes are.
        {"an arrow: ESC [ A", Texts(u"\x1B[Ax"), 3, 2},
        {"F1 in the SS3 form: ESC O P", Texts(u"\x1BOPx"), 3, 2},
        {"Ctrl+F5: ESC [ 1 5 ; 5 ~", Texts(u"\x1B[15;5~x"), 7, 2},
        {"the Linux console's F1: ESC [ [ A", Texts(u"\x1B[[Ax"), 4, 2},
        {"Alt with a letter: ESC x", Texts(u"\x1Bxy"), 2, 2},
        {"Alt with Ctrl+A: ESC and character 1", Texts(u"\x1B\x01x"), 2, 2},
        {"Alt with Delete: ESC and character 0x7F", Texts(u"\x1B\x7Fx"), 2, 2},
        {"Alt with U+0080", Texts(u"\x1B\u0080x"), 2, 2},
        {"ESC [ then U+0080 ends the sequence", Texts(u"\x1B[\u0080x"), 3, 2},
        {"ESC [ 1 then a key ends the sequence", Texts(u"\x1B[1") + std::vector<KeyRecord>{xDown},
         3, 2},
        {"ESC [ then a record of no key ends the sequence",
         {Text(0x1B), Text('['), NotAKey(), xDown}, 2, 2},
        {"ESC and a first surrogate, then its release and the second",
         {Text(0x1B), Text(0xD83D), Up(0, 0xD83D), Text(0xDE00), xDown}, 4, 2},
        {"ESC and a first surrogate with no second one", {Text(0x1B), Text(0xD83D), xDown}, 2, 2},
        // A record of no key is never the release of Alt, whatever it holds.
        {"Alt with a keypad cursor key, a record of no key, then Alt released with a character",
         {altDown, Down(0x26, 0, Alt), OtherShapedLikeAReleaseOfAlt(), Up(0x12, u'\u00E9')}, 4, 1},
        {"Alt with a character beyond ASCII", Texts(u"\x1B\u00E9x"), 2, 2},
        {"Alt with a character beyond U+FFFF", Texts(u"\x1B\xD83D\xDE00x"), 3, 2},
        {"a character beyond ASCII ends a sequence and belongs to it",
         Texts(u"\x1B[\u00E9x"), 3, 2},
        {"Alt+Up with ESC before the whole sequence: ESC ESC [ A", Texts(u"\x1B\x1B[Ax"), 4, 2},
        {"Alt+F1 as rxvt sends it: ESC ESC [ 1 1 ~", Texts(u"\x1B\x1B[11~x"), 6, 2},
        {"Alt+Up in application cursor mode: ESC ESC O A", Texts(u"\x1B\x1BOAx"), 4, 2},
        {"ESC ESC with a key following", Texts(u"\x1B\x1B") + std::vector<KeyRecord>{xDown}, 2,
         2},
        {"ESC alone, a key following", Texts(u"\x1B") + std::vector<KeyRecord>{xDown}, 1, 1},
        {"ESC alone, a mouse record following", {Text(0x1B), NotAKey(), xDown}, 1, 1},
        {"a sequence the queue cuts short", Texts(u"\x1B[1"), 3, 2},
        {"a sequence with the releases of its characters",
         {Text(0x1B), Up(0, 0x1B), Text('['), Up(0, '['), Text('B'), Up(0, 'B')}, 5, 2},
        {"a sequence behind records ahead of it", {NotAKey(), Up('A', 'a'), Text(0x1B),
         Text('['), Text('C')}, 5, 2},
        {"the Esc key begins no sequence", {Down(0x1B, 0x1B), Down(0xDB, '['), Down('A', 'A')},
         1, 1},
        {"text without ESC: one character a keystroke", Texts(u"[A"), 1, 1},
    };
    // clang-format on
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A new decoder for each row, so a sequence one row leaves open carries nothing into the
        // next.
        KeyRecordDecoder keystroke;
        std::size_t taken = 0;
        // A record that Takes refuses isn't counted and stays pending; running out of records ends
        // the loop as well, so "\x1B[1" is taken whole, 3 records, and still gives 2 codes.
        while (taken < row.pending.size() &&
               keystroke.Takes(row.pending[taken], NextReleaseOfAlt(row.pending, taken))) {
            // Counted before Complete is asked, so the record that completes the keystroke counts
            // as taken: for xDown then xUp the loop stops at 1 and the release stays pending.
            ++taken;
            if (keystroke.Complete())
                break;
        }
        // For the Alt+numpad entry this is 6, up to and including the release of Alt carrying é,
        // with the following xDown left pending.
        EXPECT_EQ(taken, row.taken);
        // 0 when the records ran out without a keystroke, as in the row where a record of no key
        // and a release of A are both read.
        EXPECT_EQ(keystroke.Codes(), row.codes);
    }
}

}  // namespace
