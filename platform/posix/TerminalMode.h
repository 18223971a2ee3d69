// The controlling terminal in non-canonical mode during a wait: ICANON, ECHO and IXON cleared,
// everything else as the user has it. The saved flags are those of the three that were on;
// restoring sets them in the mode as it is then.
//
// Gives: non-canonical mode while the job holds the terminal's foreground, and the saved flags
// restored on every way out (exit, the ending and stopping signals, leaving the foreground, the
// end of the process that started the wait), by the last of the waits sharing the terminal
// (SharedTerminal.h). Needs: the terminal's descriptor, before any change of the mode. Never:
// turns on a flag that was off before the first wait, restores into a mode that a pager beside
// it took for itself, or handles a signal that was ignored when the command started.
// doc/DEVELOPING.md tells why each way out is handled as it is.
#pragma once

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
