// The console functions of the stand-in windows.h, on FakeConsole.
#include "FakeConsole.h"

#include <cstdint>
#include <cstring>

FakeConsole fakeConsole;

namespace {

HANDLE const kConsoleInput = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x5A5A));

bool IsConsoleInput(HANDLE handle)
{
    return handle == kConsoleInput;
}

// A record as the A functions give it in the UTF-8 code page: a character beyond ASCII is NUL
// (a real console's, not a byte of its UTF-8 form).
INPUT_RECORD Ansi(INPUT_RECORD record)
{
    if (record.EventType == KEY_EVENT) {
        const WCHAR character = record.Event.KeyEvent.uChar.UnicodeChar;
        record.Event.KeyEvent.uChar.UnicodeChar = 0;
        record.Event.KeyEvent.uChar.AsciiChar = static_cast<CHAR>(character < 0x80 ? character : 0);
    }
    return record;
}

// Hands out the records in the A form or as they are.
BOOL Peek(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read, bool ansi)
{
    if (!IsConsoleInput(input))
        return FALSE;
    DWORD n = 0;
    for (; n < length && n < fakeConsole.records.size(); ++n)
        // Past the caller's buffer, AddressSanitizer reports it.
        buffer[n] = ansi ? Ansi(fakeConsole.records[n]) : fakeConsole.records[n];
    *read = n;
    return TRUE;
}

BOOL Read(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read, bool ansi)
{
    if (!IsConsoleInput(input) || length < 1)
        return FALSE;
    if (fakeConsole.mode != 0)
        ++fakeConsole.readsNotInModeZero;
    if (fakeConsole.records.empty()) {
        ++fakeConsole.readsThatWouldWait;
        return FALSE;
    }
    buffer[0] = ansi ? Ansi(fakeConsole.records.front()) : fakeConsole.records.front();
    fakeConsole.records.pop_front();
    *read = 1;
    if (fakeConsole.afterRead)
        fakeConsole.afterRead();
    return TRUE;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE)
{
    return std::strcmp(name, "CONIN$") == 0 ? kConsoleInput : INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE handle)
{
    return IsConsoleInput(handle) ? TRUE : FALSE;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE input, DWORD* count)
{
    if (!IsConsoleInput(input))
        return FALSE;
    *count = static_cast<DWORD>(fakeConsole.records.size());
    return TRUE;
}

BOOL PeekConsoleInputA(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    return Peek(input, buffer, length, read, true);
}

BOOL ReadConsoleInputA(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    return Read(input, buffer, length, read, true);
}

BOOL PeekConsoleInputW(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    return Peek(input, buffer, length, read, false);
}

BOOL ReadConsoleInputW(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    return Read(input, buffer, length, read, false);
}

BOOL GetConsoleMode(HANDLE handle, DWORD* mode)
{
    if (!IsConsoleInput(handle))
        return FALSE;
    *mode = fakeConsole.mode;
    return TRUE;
}

BOOL SetConsoleMode(HANDLE handle, DWORD mode)
{
    if (!IsConsoleInput(handle))
        return FALSE;
    fakeConsole.mode = mode;
    return TRUE;
}
