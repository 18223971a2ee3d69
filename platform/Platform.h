// What the program may call of the system, one include for every platform.
//
// Timers and the thread's message queue: SetTimer, KillTimer, GetMessageA, TranslateMessage
// and DispatchMessageA with MSG, WM_TIMER and the timer-procedure form. On Windows these are
// USER32's own; elsewhere our layer gives what the program needs of their contract
// (posix/Timers.h).
//
// Console keystrokes: kbhit and getch on the console input device (ConsoleKeys.h), our own on
// every platform.
//
// Before main: each platform's ProcessFrame.cpp is everything that happens. The program is
// linked with --wrap=main (platform/CMakeLists.txt), so the C runtime calls the frame's
// __wrap_main in place of main, and the frame calls main as __real_main. On Windows it opens
// CONIN$ and hands main the command line split by the command's own rules; on POSIX it ignores
// SIGPIPE, opens the controlling terminal, sets the signal handlers that restore its saved
// flags and, in the foreground, non-canonical mode. At exit both close the console input,
// restoring its mode.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "posix/Timers.h"
#endif

#include "ConsoleKeys.h"
