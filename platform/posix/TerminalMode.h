// The controlling terminal's mode during a wait, and the signals that must restore it.
//
// Non-canonical mode here is the terminal's mode with ICANON, ECHO and IXON cleared: a key
// counts at once, is not echoed, and Ctrl+S and Ctrl+Q are keys too; ISIG and the rest stay as
// the user has them. The saved flags are exactly those of the three that were on: restoring
// sets them in the mode as it is then, so that whatever else another program changed meanwhile
// (stty -isig) stays. A program that turns any of them on again during the wait makes the wait
// clear them again at its next poll, and restore them too. Waits sharing a terminal learn from
// each other which flags to restore (SharedTerminal.h); the last to end restores them. They
// are restored on every way out: exit, the ending signals (then the process ends by the same
// signal), the stopping signals (non-canonical mode is set again once the job goes on in the
// foreground), leaving the foreground, and the end of the process that started the wait. A
// signal ignored at start stays ignored.
#pragma once

// The flags non-canonical mode clears, as bits of our own, the form in which waits sharing a
// terminal publish them: ICANON, ECHO and IXON.
constexpr unsigned kCanonical = 1;
constexpr unsigned kEcho = 2;
constexpr unsigned kFlowControl = 4;
constexpr unsigned kClearedFlags = kCanonical | kEcho | kFlowControl;

// Sets the signal handlers for the terminal, which is used from now on and closed by
// ReleaseTerminal; -1 for none.
void UseTerminal(int fd);

// The terminal's descriptor, -1 without one.
int TerminalFd();

// Run at every poll: sets non-canonical mode when the job is in the terminal's foreground, and
// restores the saved flags when it is not. True when keys can be read: in the foreground, in
// non-canonical mode.
bool SetModeForForeground();

// Restores the saved flags and closes the terminal.
void ReleaseTerminal();
