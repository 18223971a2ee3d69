// The keystroke reader on the console input records (KeystrokeReader.h; ConsoleKeys.h gives
// the contract), and the console input device (ConsoleInput.h).
//
// The device is "CONIN$", not standard input, so that a key at the console ends the wait
// wherever standard input points. The records are read with the W functions: their UTF-16
// character is there in every code page, where the A functions give NUL for a character the
// code page lacks and, in UTF-8 (65001), for every character beyond ASCII, and split a
// character of a double-byte code page into two records. Which records make a keystroke is
// decided in KeyRecords.cpp; here are only the console calls around it.
#include <windows.h>

#include <cstdlib>

#include "ConsoleInput.h"
#include "KeyRecords.h"
#include "KeystrokeReader.h"

namespace {

// The console input device, from OpenConsoleInput to CloseConsoleInput. Without a console the
// open fails and the handle stays invalid: every look then finds nothing and every read fails.
HANDLE consoleInput = INVALID_HANDLE_VALUE;

// The records kbhit looks at. It keeps what it has grown to, so that the polls of one wait
// allocate at most a few times, when more records are pending than ever before; the first 64
// need no allocation at all.
class PeekBuffer {
public:
    PeekBuffer() = default;
    ~PeekBuffer() { std::free(heap_); }
    PeekBuffer(const PeekBuffer&) = delete;
    PeekBuffer& operator=(const PeekBuffer&) = delete;

    // Room for at least count records; when memory runs out, the room there is.
    DWORD Reserve(DWORD count)
    {
        if (count > capacity_) {
            DWORD grown = count > 2 * capacity_ ? count : 2 * capacity_;
            void* memory = std::realloc(heap_, grown * sizeof(INPUT_RECORD));
            if (memory != nullptr) {
                heap_ = static_cast<INPUT_RECORD*>(memory);
                capacity_ = grown;
            }
        }
        return capacity_;
    }
    INPUT_RECORD* data() { return heap_ != nullptr ? heap_ : inline_; }

private:
    INPUT_RECORD inline_[64];
    INPUT_RECORD* heap_ = nullptr;
    DWORD capacity_ = 64;
};

PeekBuffer peekBuffer;

KeyRecord ToKeyRecord(const INPUT_RECORD& input)
{
    KeyRecord record;
    if (input.EventType != KEY_EVENT)
        return record;
    const KEY_EVENT_RECORD& key = input.Event.KeyEvent;
    record.type = RecordType::Key;
    record.keyDown = key.bKeyDown != FALSE;
    record.virtualKey = key.wVirtualKeyCode;
    record.character = static_cast<char16_t>(key.uChar.UnicodeChar);
    record.alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    record.ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    record.shift = (key.dwControlKeyState & SHIFT_PRESSED) != 0;
    record.enhanced = (key.dwControlKeyState & ENHANCED_KEY) != 0;
    return record;
}

// Peeks at every pending record, into peekBuffer; gives how many.
DWORD PeekPending()
{
    HANDLE input = consoleInput;
    if (input == INVALID_HANDLE_VALUE)
        return 0;
    // Peek first, count only when the buffer came back full. Wine's console for a program
    // started from a terminal begins to read that terminal only once a program peeks at or
    // reads its input; a check that counted first would never peek, and a key typed at the
    // terminal would never arrive. A peek returns at once and removes nothing on Windows too.
    DWORD room = peekBuffer.Reserve(0);
    DWORD peeked = 0;
    if (!PeekConsoleInputW(input, peekBuffer.data(), room, &peeked))
        return 0;
    // Every pending record is looked at: a key pressed behind a long run of mouse or release
    // records is still found.
    DWORD pending = 0;
    if (peeked == room && GetNumberOfConsoleInputEvents(input, &pending) && pending > room) {
        room = peekBuffer.Reserve(pending);
        if (!PeekConsoleInputW(input, peekBuffer.data(), pending < room ? pending : room, &peeked))
            return 0;
    }
    return peeked;
}

// The first release of Alt pending after the next record.
AltRelease NextReleaseOfAlt()
{
    const DWORD peeked = PeekPending();
    for (DWORD i = 1; i < peeked; ++i) {
        const AltRelease release = ReleaseOfAlt(ToKeyRecord(peekBuffer.data()[i]));
        if (release != AltRelease::None)
            return release;
    }
    return AltRelease::None;
}

}  // namespace

void OpenConsoleInput()
{
    consoleInput = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
}

void CloseConsoleInput()
{
    if (consoleInput != INVALID_HANDLE_VALUE)
        CloseHandle(consoleInput);
    consoleInput = INVALID_HANDLE_VALUE;
}

bool KeystrokeWaiting()
{
    const DWORD peeked = PeekPending();
    // From the last record back, so that each is counted with the release of Alt after it.
    AltRelease next = AltRelease::None;
    for (DWORD i = peeked; i-- > 0;) {
        const KeyRecord record = ToKeyRecord(peekBuffer.data()[i]);
        if (CodeCount(record, next) != 0)
            return true;
        const AltRelease release = ReleaseOfAlt(record);
        if (release != AltRelease::None)
            next = release;
    }
    return false;
}

int ReadKeystroke()
{
    HANDLE input = consoleInput;
    DWORD savedMode = 0;
    // Mode 0 for the read: no line input, no echo, Ctrl+C as a key, no mouse or window records.
    if (!GetConsoleMode(input, &savedMode) || !SetConsoleMode(input, 0))
        return kNoKeystroke;
    KeyRecordDecoder keystroke;
    int code = kNoKeystroke;
    for (;;) {
        // Only records already pending: another reader may have taken the keystroke since
        // kbhit saw it, and waiting here for the next one would hold up the delay. (A reader
        // that empties the queue between this look and the read still makes the read wait;
        // the console has no read that never waits, so that narrow window stays.) Looked at
        // before it is read, so that a record that does not belong to the keystroke stays.
        INPUT_RECORD record;
        DWORD count = 0;
        if (!PeekConsoleInputW(input, &record, 1, &count) || count != 1)
            break;
        const KeyRecord key = ToKeyRecord(record);
        const AltRelease next = keystroke.Codes() == 0 && AwaitsReleaseOfAlt(key)
                                    ? NextReleaseOfAlt()
                                    : AltRelease::None;
        if (!keystroke.Takes(key, next))
            break;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count != 1) {
            code = kNoKeystroke;
            break;
        }
        // Which key it was plays no part: a one-code key gives its first character (kFillerCode
        // when it carries none), a two-code key 0.
        if (code == kNoKeystroke && keystroke.Codes() != 0)
            code = key.character != 0 ? key.character : kFillerCode;
        if (keystroke.Complete())
            break;
    }
    SetConsoleMode(input, savedMode);
    return code != kNoKeystroke && keystroke.Codes() == 2 ? 0 : code;
}
