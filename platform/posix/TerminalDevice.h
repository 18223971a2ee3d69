// Finding the controlling terminal: /dev/tty for reading keys and setting the mode, and the
// terminal's own device (its number under /dev/pts, say), on which waits sharing the terminal
// agree (SharedMode.h). Never opens a terminal by name other than /dev/tty, so no other
// terminal (another devpts instance's with the same number) is ever touched.
#pragma once

// /dev/tty, non-blocking and above the standard streams; -1 without a controlling terminal.
int OpenControllingTerminal();

// A standard stream that is the controlling terminal's own device, or -1: then the wait cannot
// learn of other waits and acts as if alone (open only for reading, it learns of them but
// cannot tell them of itself). Linux only (TIOCGDEV).
int OwnDeviceOf(int terminal);
