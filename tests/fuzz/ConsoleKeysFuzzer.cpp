// The Windows console keys (platform/win32/KeystrokeReader.cpp, built here against the stand-in
// windows.h) on any queue of console input records, polled as the wait polls: kbhit, and
// getch only after kbhit has said yes, a second getch after a 0.
//
// The fuzzer's data is a list of records, six bytes each. The first byte of the data says
// how many of them are waiting from the start; the others arrive after the first keystroke
// has been taken. For every poll:
// - kbhit says yes exactly when a waiting record begins a keystroke (CodeCount, KeyRecords.h,
//   given the first release of Alt waiting after the record),
//   and takes nothing away and changes no mode;
// - getch takes at least one record and never waits for one (the queue is never empty when
//   it reads), takes exactly one keystroke: the records before it are those that begin none,
//   the first one that begins one is taken, and after it only key-ups and characters that
//   continue it: the second half of a surrogate pair, or the text of a virtual-terminal
//   sequence begun by ESC, which the terminal's keystroke decoder, given its UTF-8 form, finds
//   complete exactly there, or cut short by a record that cannot continue it or by the end of
//   the queue. It leaves no second half of a character it took the first of. It returns a nonzero
//   code for a one-code key; the console mode is 0 while it reads and as found afterwards;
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

#include "ConsoleInput.h"
#include "ConsoleKeys.h"
#include "FakeConsole.h"
#include "KeyRecords.h"
#include "TerminalKeys.h"
#include "Utf8.h"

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
    // bytes[1]: the virtual key's low byte; bytes[2]: the character's low byte; bytes[3]: the
    // virtual key's high byte when its top bit is set, and other state bits (Num Lock, Caps
    // Lock, the enhanced-key flag at bit 3); bytes[4]: repeat count and scan code, no part;
    // bytes[5]: the character's high byte.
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
    key.wVirtualKeyCode = static_cast<WORD>(bytes[1] |
                                            ((bytes[3] & 0x80) != 0 ? (bytes[3] & 0x7F) << 8 : 0));
    key.uChar.UnicodeChar = static_cast<WCHAR>(bytes[2] | bytes[5] << 8);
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
    made.record.character = static_cast<char16_t>(bytes[2] | bytes[5] << 8);
    made.record.enhanced = (bytes[3] & 0x08) != 0;
    made.record.alt = (flags & 0x10) != 0;
    made.record.ctrl = (flags & 0x20) != 0;
    made.record.shift = (flags & 0x40) != 0;
    return made;
}

bool IsKeyUp(const KeyRecord& record)
{
    return record.type == RecordType::Key && !record.keyDown;
}

bool IsText(const KeyRecord& record)
{
    return record.type == RecordType::Key && record.keyDown && record.virtualKey == 0 &&
           record.character != 0;
}

bool IsHigh(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The first release of Alt waiting after waiting[at].
AltRelease NextReleaseOfAlt(const std::deque<KeyRecord>& waiting, std::size_t at)
{
    for (std::size_t i = at + 1; i < waiting.size(); ++i) {
        if (ReleaseOfAlt(waiting[i]) != AltRelease::None)
            return ReleaseOfAlt(waiting[i]);
    }
    return AltRelease::None;
}

int CodeCountAt(const std::deque<KeyRecord>& waiting, std::size_t at)
{
    return CodeCount(waiting[at], NextReleaseOfAlt(waiting, at));
}

// The records getch took after the one that began the keystroke, waiting[start + 1, taken),
// and the record it left next (waiting[taken], if any; queueEmpty when none). Gives the
// keystroke's codes.
int CheckRestOfKeystroke(const std::deque<KeyRecord>& waiting, std::size_t start, std::size_t taken,
                         bool queueEmpty)
{
    // The key-downs taken after the first, and whether it was a sequence.
    std::vector<char16_t> characters;
    for (std::size_t i = start; i < taken; ++i) {
        if (i > start && IsKeyUp(waiting[i]))
            continue;
        if (i > start && !IsText(waiting[i]) &&
            !(waiting[i].type == RecordType::Key && waiting[i].keyDown &&
              IsLow(waiting[i].character)))
            Fail("getch took a record that continues no keystroke");
        characters.push_back(waiting[i].character);
    }
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0 && IsHigh(characters[i - 1]) && !IsLow(characters[i]))
            Fail("getch took a character after the first half of another");
    }
    const KeyRecord* next = queueEmpty ? nullptr : &waiting[taken];
    if (next != nullptr && IsHigh(characters.back()) && next->type == RecordType::Key &&
        next->keyDown && IsLow(next->character))
        Fail("getch left the second half of a character");
    const bool sequence = IsText(waiting[start]) && waiting[start].character == 0x1B;
    if (!sequence) {
        if (characters.size() > 2 || (characters.size() == 2 && !IsHigh(characters[0])))
            Fail("getch took more than one character of a keystroke that is no sequence");
        return CodeCountAt(waiting, start);
    }
    // The sequence is whole exactly at its last character, or was cut short.
    KeystrokeDecoder decoder;
    bool whole = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (whole)
            Fail("getch took characters past a whole sequence");
        char32_t c = characters[i];
        if (IsHigh(characters[i]) && i + 1 < characters.size() && IsLow(characters[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
            ++i;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;  // a lone surrogate, taken as one character
        for (char byte : Utf8(c)) {
            if (whole)
                break;  // the rest of a character is taken with it
            whole = decoder.Add(static_cast<unsigned char>(byte));
        }
    }
    const bool continues = next != nullptr && (IsKeyUp(*next) || IsText(*next));
    if (!whole && continues)
        Fail("getch left the rest of a sequence");
    return characters.size() > 1 ? 2 : 1;  // ESC with more after it, or alone
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    constexpr std::size_t kRecordBytes = 6;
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
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            const int count = CodeCountAt(waiting, i);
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
        std::size_t start = 0;
        while (CodeCountAt(waiting, start) == 0)
            ++start;  // kbhit said yes: there is one
        if (taken <= start)
            Fail("getch took no keystroke");
        const int codes = CheckRestOfKeystroke(waiting, start, taken, fakeConsole.records.empty());
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(taken));
        if ((code == 0) != (codes == 2) || code < 0)
            Fail("getch gave 0 for a one-code key, or no 0 for a two-code key");
        if (codes == 2) {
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
