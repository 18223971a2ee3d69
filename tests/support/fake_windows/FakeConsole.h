// The console input behind the stand-in windows.h: a queue of records and a mode, which the
// console functions declared there look at and change as the console does, on the one device
// "CONIN$". One difference: where the console would wait, in a read of an empty queue, the
// read fails at once and is counted, so that a test sees the wait instead of hanging in it.
//
// The records are kept as the W functions give them, with the UTF-16 character. The A functions
// give them as a real console does in the UTF-8 code page (65001): the character when it is
// ASCII, else NUL.
#pragma once

#include <deque>
#include <functional>

#include <windows.h>

struct FakeConsole {
    static constexpr DWORD kModeFound = 0x01F7;  // processed, line and echo input, mouse, ...

    std::deque<INPUT_RECORD> records;  // pending, the oldest first
    DWORD mode = kModeFound;
    int readsThatWouldWait = 0;  // a read of an empty queue
    int readsNotInModeZero = 0;  // a read while the mode was not 0
    // Runs after each record that a read hands out: another reader of the same
    // console, taking records between two calls of the code under test.
    std::function<void()> afterRead;
};

extern FakeConsole fakeConsole;
