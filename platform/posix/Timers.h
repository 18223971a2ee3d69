// Timers and the thread's message queue for POSIX: the Windows functions the program calls,
// with as much of their contract as it relies on. On the monotonic clock, so setting the wall
// clock neither shortens nor stretches a wait. Everything belongs to the calling thread: no
// locks, not for use from several threads.
#pragma once

#include "WindowsTypes.h"

// Makes a periodic timer and returns its identifier, nonzero, or 0 when no timer can be made
// (two exist already, or no procedure is given). Intervals below 10 ms count as 10 ms, above
// 0x7FFFFFFF ms as 0x7FFFFFFF ms. The window handle and the identifier passed in are not looked
// at.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// Destroys the timer; its message, if already fetched, can still be dispatched.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
// Blocks in one system call until the earliest timer falls due, and returns 1 with its
// WM_TIMER; -1 when no timer exists (nothing could ever arrive) or the clock fails. Never 0, as
// there is no quit message: the program posts none, and no other process can post one to this
// thread. A due timer yields one WM_TIMER per fetch and is never queued twice; missed periods
// are not caught up. Of two timers due at one fetch, the one due earliest comes first, ties to
// the smaller identifier. The message filter is not looked at.
BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Nothing to translate without a keyboard message; returns 0.
BOOL TranslateMessage(const MSG* lpMsg);
// Calls the timer procedure of a WM_TIMER message (with a null window and time 0); returns 0.
LRESULT DispatchMessageA(const MSG* lpMsg);
