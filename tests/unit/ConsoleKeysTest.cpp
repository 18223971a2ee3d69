// The Windows console keys (platform/win32/ConsoleKeys.cpp), built here against a stand-in for
// the console (tests/support/fake_windows): another reader of the same console takes records
// at an exact moment, which no real console can be made to do. Whatever it takes, getch takes
// only records already pending and never waits for the next one: a key check that found the
// queue emptied since kbhit looked ends the poll with nothing, and the delay goes on.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <vector>

#include "ConsoleKeys.h"
#include "FakeConsole.h"
#include "RowName.h"

namespace {

INPUT_RECORD Key(bool down, WORD virtualKey, char character)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.AsciiChar = character;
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

struct Row {
    const char* name;
    std::vector<INPUT_RECORD> pending;  // when kbhit looks; it finds a keystroke among them
    int otherReaderAfter;  // getch's reads after which another reader takes records; 0: before it
    std::size_t otherReaderTakes;  // how many, from the front
    int code;              // what getch returns; -1: nothing
    std::size_t left;      // records pending afterwards
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row kRows[] = {
    {"KeystrokeStillPendingIsTakenAndNothingAfterIt", {Mouse(), kADown, kAUp}, kNever, 0, 'a', 1},
    {"KeystrokeTakenByAnotherReaderBeforeTheRead", {kADown, kAUp}, 0, kAll, -1, 0},
    {"KeystrokeTakenLeavingRecordsWithoutOne", {kADown, Mouse(), kAUp, kShiftDown}, 0, 1, -1, 0},
    {"QueueEmptiedWhileRecordsAheadOfTheKeystrokeAreRead", {Mouse(), kShiftDown, kADown, kAUp},
     1, kAll, -1, 0},
    {"QueueEmptiedJustBeforeTheLastRecordAheadOfTheKeystroke", {Mouse(), Mouse(), kADown}, 1, 2,
     -1, 0},
};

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

}  // namespace
