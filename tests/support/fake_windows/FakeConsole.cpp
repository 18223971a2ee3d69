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
    if (!IsConsoleInput(input))
        return FALSE;
    DWORD n = 0;
    for (; n < length && n < fakeConsole.records.size(); ++n)
        buffer[n] = fakeConsole.records[n];  // past the caller's buffer: AddressSanitizer reports it
    *read = n;
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    if (!IsConsoleInput(input) || length < 1)
        return FALSE;
    if (fakeConsole.mode != 0)
        ++fakeConsole.readsNotInModeZero;
    if (fakeConsole.records.empty()) {
        ++fakeConsole.readsThatWouldWait;
        return FALSE;
    }
    buffer[0] = fakeConsole.records.front();
    fakeConsole.records.pop_front();
    *read = 1;
    if (fakeConsole.afterRead)
        fakeConsole.afterRead();
    return TRUE;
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
