// The Windows console keys (platform/win32/ConsoleKeys.cpp, built here against the stand-in
// windows.h) on any queue of console input records, polled as the wait polls: kbhit, and
// getch only after kbhit has said yes, a second getch after a 0.
//
// The fuzzer's data is a list of records, five bytes each. The first byte of the data says
// how many of them are waiting from the start; the others arrive after the first keystroke
// has been taken. For every poll:
// - kbhit says yes exactly when a waiting record makes a keystroke (KeyRecords.h), and takes
//   nothing away and changes no mode;
// - getch takes at least one record and never waits for one (the queue is never empty when
//   it reads), takes exactly one keystroke: the records before it are those that make none,
//   and the last one taken makes it; it returns a nonzero code for a one-code key, the console
//   mode is 0 while it reads and as found afterwards;
// - a two-code key gives 0, then a nonzero second code from the next getch, which reads
//   nothing;
// - no call reads or writes past a buffer (the peek buffer grows when many records wait), and
//   the polling ends: every keystroke takes a record away.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "ConsoleKeys.h"
#include "FakeConsole.h"
#include "KeyRecords.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "console keys: %s\n", what);
    std::abort();
}

// A waiting record, as the fuzzer made it and as the key tables see it.
struct Made {
    INPUT_RECORD input;
    KeyRecord record;
};

Made MakeRecord(const std::uint8_t* bytes)
{
    // bytes[0]: bit 0 a key record (else one of the others, by bits 1-2), bit 3 key down,
    // bits 4-6 Alt, Ctrl, Shift, bit 7 the right-hand Alt and Ctrl instead of the left;
    // bytes[1]: the virtual key's low byte; bytes[2]: the character; bytes[3]: the virtual
    // key's high byte when its top bit is set, and other state bits (Num Lock, Caps Lock, the
    // enhanced-key flag) that play no part; bytes[4]: repeat count and scan code, no part.
    Made made{};
    std::memset(&made.input, bytes[4], sizeof made.input);  // whatever the rest holds
    const std::uint8_t flags = bytes[0];
    if ((flags & 1) == 0) {
        static const WORD kOthers[] = {MOUSE_EVENT, WINDOW_BUFFER_SIZE_EVENT, MENU_EVENT,
                                       FOCUS_EVENT};
        made.input.EventType = kOthers[(flags >> 1) & 3];
        made.record.type = RecordType::Other;
        return made;
    }
    KEY_EVENT_RECORD& key = made.input.Event.KeyEvent;
    made.input.EventType = KEY_EVENT;
    const bool right = (flags & 0x80) != 0;
    key.bKeyDown = (flags & 0x08) != 0 ? (bytes[4] | 1) : FALSE;  // any nonzero is true
    key.wVirtualKeyCode = static_cast<WORD>(
        bytes[1] | ((bytes[3] & 0x80) != 0 ? (bytes[3] & 0x7F) << 8 : 0));
    key.uChar.UnicodeChar = 0;
    key.uChar.AsciiChar = static_cast<CHAR>(bytes[2]);
    key.wRepeatCount = bytes[4];
    key.wVirtualScanCode = bytes[4];
    key.dwControlKeyState = static_cast<DWORD>(bytes[3] & 0x7F) << 5;  // 0x20 and up: no part
    if ((flags & 0x10) != 0)
        key.dwControlKeyState |= right ? RIGHT_ALT_PRESSED : LEFT_ALT_PRESSED;
    if ((flags & 0x20) != 0)
        key.dwControlKeyState |= right ? RIGHT_CTRL_PRESSED : LEFT_CTRL_PRESSED;
    if ((flags & 0x40) != 0)
        key.dwControlKeyState |= SHIFT_PRESSED;

    made.record.type = RecordType::Key;
    made.record.keyDown = key.bKeyDown != FALSE;
    made.record.virtualKey = key.wVirtualKeyCode;
    made.record.character = bytes[2];
    made.record.alt = (flags & 0x10) != 0;
    made.record.ctrl = (flags & 0x20) != 0;
    made.record.shift = (flags & 0x40) != 0;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    constexpr std::size_t kRecordBytes = 5;
    std::vector<Made> made;
    for (std::size_t at = 1; at + kRecordBytes <= size; at += kRecordBytes)
        made.push_back(MakeRecord(data + at));
    const std::size_t firstBatch = data[0] < made.size() ? data[0] : made.size();

    static const bool opened = (OpenConsoleInput(), true);  // as the process frame does
    (void)opened;
    fakeConsole = FakeConsole{};
    // What is waiting, as the key tables see it, beside the queue itself.
    std::deque<KeyRecord> waiting;
    auto arrive = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            fakeConsole.records.push_back(made[i].input);
            waiting.push_back(made[i].record);
        }
    };
    arrive(0, firstBatch);
    bool secondBatchArrived = false;

    for (;;) {
        const std::size_t before = fakeConsole.records.size();
        bool keystrokeWaiting = false;
        for (const KeyRecord& record : waiting) {
            const int count = CodeCount(record);
            if (count < 0 || count > 2)
                Fail("a record with a code count other than 0, 1 or 2");
            keystrokeWaiting = keystrokeWaiting || count != 0;
        }
        const int hit = kbhit();
        if (fakeConsole.records.size() != before || fakeConsole.mode != FakeConsole::kModeFound)
            Fail("kbhit took a record or changed the mode");
        if ((hit != 0) != keystrokeWaiting)
            Fail(hit != 0 ? "kbhit says yes with no keystroke waiting"
                          : "kbhit says no with a keystroke waiting");
        if (hit == 0) {
            if (secondBatchArrived)
                break;
            secondBatchArrived = true;
            arrive(firstBatch, made.size());
            continue;
        }

        const int code = getch();
        if (fakeConsole.readsNotInModeZero != 0)
            Fail("a record read with the console mode not 0");
        if (fakeConsole.readsThatWouldWait != 0)
            Fail("getch waits for a record, after kbhit said one was there");
        const std::size_t taken = before - fakeConsole.records.size();
        if (taken < 1 || taken > before)
            Fail("getch took no record");
        if (fakeConsole.mode != FakeConsole::kModeFound)
            Fail("the console mode is not as found after getch");
        for (std::size_t i = 0; i + 1 < taken; ++i) {
            if (CodeCount(waiting[i]) != 0)
                Fail("getch took a keystroke and went on reading");
        }
        const int count = CodeCount(waiting[taken - 1]);
        if (count == 0)
            Fail("getch ended on a record that makes no keystroke");
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(taken));
        if ((code == 0) != (count == 2) || code < 0)
            Fail("getch gave 0 for a one-code key, or no 0 for a two-code key");
        if (count == 2) {
            const std::size_t left = fakeConsole.records.size();
            if (kbhit() == 0)
                Fail("kbhit says no while a second code is held");
            if (getch() <= 0)
                Fail("the second getch gave no second code");
            if (fakeConsole.records.size() != left || fakeConsole.mode != FakeConsole::kModeFound)
                Fail("the second code read the console");
        }
        if (!secondBatchArrived) {
            secondBatchArrived = true;
            arrive(firstBatch, made.size());
        }
    }
    if (!fakeConsole.records.empty() && fakeConsole.records.size() != waiting.size())
        Fail("the queue and what the fuzzer thinks is waiting differ");
    return 0;
}
