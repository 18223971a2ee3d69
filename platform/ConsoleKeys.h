// Console keystroke functions on the console input device: the console on Windows, the
// controlling terminal elsewhere; never standard input.
//
// The process frame opens the device before main and closes it at exit. Without one (no
// console, no controlling terminal) kbhit always reports no keystroke.
//
// Written once for every platform (ConsoleKeys.cpp) over each one's read of a keystroke
// (KeystrokeReader.h).
#pragma once

// For the process frame: opens the device; on a terminal also sets up its mode (the POSIX
// terminal mode, platform/posix/).
void OpenConsoleInput();
// For the process frame, at exit: restores whatever OpenConsoleInput and the reads changed,
// and closes the device.
void CloseConsoleInput();

// Nonzero when a keystroke is waiting. Never waits and removes nothing. On Windows it changes no
// mode; on a terminal it follows the job's moves between foreground and background: in the
// foreground the terminal is in non-canonical no-echo mode, in the background it is restored.
int kbhit();

// Takes exactly one keystroke, without echo, and returns a code: nonzero for a one-code key; 0
// for a two-code key (cursor and function keys, most Alt combinations), and the next call gives
// its second code. Which key it was the codes do not tell: nothing reads more of them. Never
// waits for a keystroke that has not begun (on a terminal it may wait a moment for the rest of
// one whose first bytes have come): meant for after kbhit has said yes, it gives -1 when no
// keystroke is pending any more (another reader of the console took it in between) or the
// console cannot be read. (On Windows a reader that empties the console input between the
// read's own look at it and its read still makes it wait: the console has no read that never
// waits.)
int getch();
