// What the program may call of the system, one include for every platform: the timers and
// the thread's message queue (USER32's own on Windows, posix/Timers.h elsewhere), and kbhit
// and getch (ConsoleKeys.h). Each platform's ProcessFrame.cpp runs in place of main, sets up
// the console input and calls main.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "posix/Timers.h"
#endif

#include "ConsoleKeys.h"
