// The Windows type names and the timer message that the program module is written in, for
// POSIX: declarations only, no behaviour.
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HWND = struct WindowHandle*;

// The Windows calling-convention marker for callbacks; the default convention here.
#define CALLBACK

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
    UINT message;
    WPARAM wParam;  // WM_TIMER: the timer identifier
    LPARAM lParam;  // WM_TIMER: the timer procedure
};

constexpr UINT WM_TIMER = 0x0113;
