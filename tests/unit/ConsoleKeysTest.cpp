// The Windows console keys (platform/win32/KeystrokeReader.cpp), built here against a stand-in for
// the console (tests/support/fake_windows), for what no console under Wine can be made to do:
// - another reader of the same console takes records at an exact moment. Whatever it takes,
//   getch takes only records already pending and never waits for the next one: a key check
//   that found the queue emptied since kbhit looked ends the poll with nothing, and the delay
//   goes on;
// - a console in the UTF-8 code page gives NUL, in its A functions, for every character
//   beyond ASCII (Wine's gives the character): the keys read the W form.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ConsoleInput.h"
#include "ConsoleKeys.h"
#include "FakeConsole.h"
#include "RowName.h"

namespace {

INPUT_RECORD Key(bool down, WORD virtualKey, char16_t character, DWORD state = 0)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

const INPUT_RECORD kADown = Key(true, 'A', 'a');
const INPUT_RECORD kAUp = Key(false, 'A', 'a');
const INPUT_RECORD kShiftDown = Key(true, 0x10, 0);

INPUT_RECORD Mouse()
{
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    return record;
}

constexpr int kNever = -1;
constexpr std::size_t kAll = 1000;

struct Row : NamedRow {
    std::vector<INPUT_RECORD> pending;  // when kbhit looks; it finds a keystroke among them
    int otherReaderAfter;  // getch's reads after which another reader takes records; 0: before it
    std::size_t otherReaderTakes;  // how many, from the front
    int code;                      // what getch returns; -1: nothing
    std::size_t left;              // records pending afterwards
};

// clang-format off
const Row kRows[] = {
    {"KeystrokeStillPendingIsTakenAndNothingAfterIt", {Mouse(), kADown, kAUp}, kNever, 0, 'a', 1},
    {"KeystrokeTakenByAnotherReaderBeforeTheRead", {kADown, kAUp}, 0, kAll, -1, 0},
    {"KeystrokeTakenLeavingRecordsWithoutOne", {kADown, Mouse(), kAUp, kShiftDown}, 0, 1, -1, 0},
    {"QueueEmptiedWhileRecordsAheadOfTheKeystrokeAreRead", {Mouse(), kShiftDown, kADown, kAUp},
     1, kAll, -1, 0},
    {"QueueEmptiedJustBeforeTheLastRecordAheadOfTheKeystroke", {Mouse(), Mouse(), kADown}, 1, 2,
     -1, 0},
};
// clang-format on

class ConsoleKeys : public testing::TestWithParam<Row> {
protected:
    // As the process frame does around main.
    static void SetUpTestSuite() { OpenConsoleInput(); }
    static void TearDownTestSuite() { CloseConsoleInput(); }

    void SetUp() override
    {
        fakeConsole = FakeConsole{};
        while (kbhit() != 0)  // a second code still held from another test
            getch();
    }
};

TEST_P(ConsoleKeys, GetchTakesOnlyRecordsAlreadyPending)
{
    const Row& row = GetParam();
    fakeConsole.records.assign(row.pending.begin(), row.pending.end());
    ASSERT_NE(kbhit(), 0);

    auto otherReader = [&row] {
        for (std::size_t i = 0; i < row.otherReaderTakes && !fakeConsole.records.empty(); ++i)
            fakeConsole.records.pop_front();
    };
    int reads = 0;
    if (row.otherReaderAfter == 0)
        otherReader();
    else
        fakeConsole.afterRead = [&] {
            if (++reads == row.otherReaderAfter)
                otherReader();
        };

    EXPECT_EQ(getch(), row.code);
    EXPECT_EQ(fakeConsole.readsThatWouldWait, 0) << "getch waited for a record";
    EXPECT_EQ(fakeConsole.readsNotInModeZero, 0);
    EXPECT_EQ(fakeConsole.mode, FakeConsole::kModeFound) << "the console mode is left as found";
    EXPECT_EQ(fakeConsole.records.size(), row.left);
    fakeConsole.afterRead = nullptr;
}

INSTANTIATE_TEST_SUITE_P(FakeConsole, ConsoleKeys, testing::ValuesIn(kRows), RowName());

// Keystrokes of more than one record, and characters whatever the code page: one poll, as the
// wait makes it, takes the whole keystroke and leaves nothing that carries a character.
std::vector<INPUT_RECORD> Pressed(WORD virtualKey, char16_t character, DWORD state = 0)
{
    return {Key(true, virtualKey, character, state), Key(false, virtualKey, character, state)};
}

std::vector<INPUT_RECORD> First(std::vector<INPUT_RECORD> records, std::size_t count)
{
    records.resize(count);
    return records;
}

std::vector<INPUT_RECORD> operator+(std::vector<INPUT_RECORD> records,
                                    const std::vector<INPUT_RECORD>& more)
{
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

// Text typed into a console in virtual-terminal input mode: a key-down of no key for each
// character.
std::vector<INPUT_RECORD> Text(const std::u16string& characters)
{
    std::vector<INPUT_RECORD> records;
    for (char16_t character : characters)
        records.push_back(Key(true, 0, character));
    return records;
}

constexpr DWORD kAlt = LEFT_ALT_PRESSED;
constexpr DWORD kAltGr = LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED;  // as the console reports it
constexpr WORD kAltKey = 0x12;

// Alt held while 0 2 3 3 is typed on the keypad, then let go: the console puts é (U+00E9) on
// the Alt key-up. With Num Lock off the keypad's digits are its cursor keys (Insert, Down, Page
// Down), without the enhanced-key flag of the cursor block's own.
std::vector<INPUT_RECORD> AltNumpadEntry(bool numLock)
{
    const DWORD state = kAlt | (numLock ? NUMLOCK_ON : 0);
    const WORD zero = numLock ? 0x60 : 0x2D, two = numLock ? 0x62 : 0x28,
               three = numLock ? 0x63 : 0x22;
    return std::vector<INPUT_RECORD>{Key(true, kAltKey, 0, state)} + Pressed(zero, 0, state) +
           Pressed(two, 0, state) + Pressed(three, 0, state) + Pressed(three, 0, state) +
           std::vector<INPUT_RECORD>{Key(false, kAltKey, u'\u00E9', numLock ? NUMLOCK_ON : 0)};
}

std::string Describe(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT)
        return "other";
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    char text[48];
    std::snprintf(text, sizeof text, "%s:0x%X:U+%04X:0x%X", key.bKeyDown ? "D" : "U",
                  static_cast<unsigned>(key.wVirtualKeyCode),
                  static_cast<unsigned>(key.uChar.UnicodeChar),
                  static_cast<unsigned>(key.dwControlKeyState));
    return text;
}

std::vector<std::string> Described(const std::vector<INPUT_RECORD>& records)
{
    std::vector<std::string> described;
    for (const INPUT_RECORD& record : records)
        described.push_back(Describe(record));
    return described;
}

struct KeystrokeRow : NamedRow {
    std::vector<INPUT_RECORD> pending;
    int codes;                       // 1 or 2; 0: kbhit finds no keystroke
    std::vector<INPUT_RECORD> left;  // pending after the poll
};

const std::vector<INPUT_RECORD> kX = Pressed('X', 'x');

// Alt with Up typed at a terminal, as Wine's console gives it: Up not flagged enhanced, as the
// keypad's 8 with Num Lock off would be, and a release of Alt that carries no character.
std::vector<INPUT_RECORD> AltWithTerminalUp()
{
    return std::vector<INPUT_RECORD>{Key(true, kAltKey, 0, kAlt)} + Pressed(0x26, 0, kAlt) +
           std::vector<INPUT_RECORD>{Key(false, kAltKey, 0)};
}

std::vector<INPUT_RECORD> Mice(std::size_t count)
{
    return std::vector<INPUT_RECORD>(count, Mouse());
}

// clang-format off
const KeystrokeRow kKeystrokeRows[] = {
    {"AltNumpadEntryIsTakenWithTheAltKeyUp", AltNumpadEntry(true) + kX, 1, kX},
    {"AltNumpadEntryWithNumLockOff", AltNumpadEntry(false) + kX, 1, kX},
    {"AltNumpadEntryStillTypedIsNoKeystroke", First(AltNumpadEntry(true), 6), 0,
     First(AltNumpadEntry(true), 6)},
    {"AltWithTerminalUpIsTheUpOnceAltIsReleased", AltWithTerminalUp() + kX, 2,
     std::vector<INPUT_RECORD>{Key(false, 0x26, 0, kAlt), Key(false, kAltKey, 0)} + kX},
    {"AltWithTerminalUpStillHeldIsNoKeystrokeYet", First(AltWithTerminalUp(), 3), 0,
     First(AltWithTerminalUp(), 3)},
    // The release of Alt is looked for among all the pending records, however many.
    {"AltWithTerminalUpReleasedBehindManyRecords",
     First(AltWithTerminalUp(), 3) + Mice(100) + std::vector<INPUT_RECORD>{Key(false, kAltKey, 0)},
     2, std::vector<INPUT_RECORD>{Key(false, 0x26, 0, kAlt)} + Mice(100) +
            std::vector<INPUT_RECORD>{Key(false, kAltKey, 0)}},
    {"AltGrOnTheIsoKey", Pressed(0xE2, u'|', kAltGr) + kX, 1,
     std::vector<INPUT_RECORD>{Key(false, 0xE2, u'|', kAltGr)} + kX},
    {"CharacterWhoseAnsiFormIsNul", Pressed('2', u'\u00E9') + kX, 1,
     std::vector<INPUT_RECORD>{Key(false, '2', u'\u00E9')} + kX},
    {"CharacterBeyondTheFirstPlaneIsTakenWhole",  // U+1F600 as a pair of surrogates
     Pressed(0xE7, 0xD83D) + Pressed(0xE7, 0xDE00) + kX, 1,
     std::vector<INPUT_RECORD>{Key(false, 0xE7, 0xDE00)} + kX},
    {"VirtualTerminalArrowIsTakenWhole", Text(u"\x1B[A") + Text(u"x"), 2, Text(u"x")},
    {"VirtualTerminalFunctionKeyIsTakenWhole", Text(u"\x1B[15;5~x"), 2, Text(u"x")},
    {"VirtualTerminalAltUpWithEscapeBeforeTheSequence", Text(u"\x1B\x1B[Ax"), 2, Text(u"x")},
    {"VirtualTerminalAltUpApplicationModeWithEscapeBefore", Text(u"\x1B\x1BOAx"), 2, Text(u"x")},
    {"VirtualTerminalAltWithACharacter", Text(u"\x1B\u00E9x"), 2, Text(u"x")},
    {"VirtualTerminalEscapeAlone", Text(u"\x1B") + std::vector<INPUT_RECORD>{Mouse()} + kX, 1,
     std::vector<INPUT_RECORD>{Mouse()} + kX},
    {"VirtualTerminalSequenceWithKeyUps",
     Pressed(0, 0x1B) + Pressed(0, '[') + Pressed(0, 'B') + kX, 2,
     std::vector<INPUT_RECORD>{Key(false, 0, 'B')} + kX},
    // The Esc key itself (virtual key 0x1B), as a console not in that mode gives it.
    {"EscKeyBeginsNoSequence", Pressed(0x1B, 0x1B) + Pressed(0xDB, '[') + Pressed('A', 'A'), 1,
     std::vector<INPUT_RECORD>{Key(false, 0x1B, 0x1B)} + Pressed(0xDB, '[') + Pressed('A', 'A')},
};
// clang-format on

class ConsoleKeystrokes : public testing::TestWithParam<KeystrokeRow> {
protected:
    static void SetUpTestSuite() { OpenConsoleInput(); }
    static void TearDownTestSuite() { CloseConsoleInput(); }
};

TEST_P(ConsoleKeystrokes, OnePollTakesTheWholeKeystroke)
{
    const KeystrokeRow& row = GetParam();
    fakeConsole = FakeConsole{};
    fakeConsole.records.assign(row.pending.begin(), row.pending.end());

    // As the wait polls.
    int codes = 0;
    if (kbhit() != 0) {
        codes = 1;
        if (getch() == 0) {
            codes = 2;
            EXPECT_NE(getch(), 0);
        }
    }
    EXPECT_EQ(codes, row.codes);
    EXPECT_EQ(Described({fakeConsole.records.begin(), fakeConsole.records.end()}),
              Described(row.left));
    EXPECT_EQ(fakeConsole.readsThatWouldWait, 0) << "getch waited for a record";
    EXPECT_EQ(fakeConsole.mode, FakeConsole::kModeFound) << "the console mode is left as found";
}

INSTANTIATE_TEST_SUITE_P(FakeConsole, ConsoleKeystrokes, testing::ValuesIn(kKeystrokeRows),
                         RowName());

}  // namespace
