// kbhit and getch on the console input device (ConsoleInput.h): the console on Windows, the
// controlling terminal elsewhere; never standard input. Without a device kbhit never finds a
// keystroke.
#pragma once

// Nonzero when a keystroke is waiting. Never waits and removes nothing.
int kbhit();

// Takes one whole keystroke, without echo: nonzero for a one-code key; 0 for a two-code key,
// whose second code the next call gives. -1 when no keystroke is pending or the device cannot
// be read. Never waits for a keystroke that has not begun.
int getch();
