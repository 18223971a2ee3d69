// The wait's mode on the controlling terminal, and the signals that must give it back.
//
// The wait's mode is the terminal's mode with ICANON, ECHO and IXON cleared: a key counts at
// once, is not echoed, and Ctrl+S and Ctrl+Q are keys too. What a wait gives back is exactly
// the flags it cleared, put into the mode as it is then, so that whatever else another
// program changed meanwhile (stty -isig) stays. A program that turns any of them on again
// during the wait makes the wait clear them again at its next poll, and give them back too.
// Waits sharing a terminal learn from each other which flags to give back (SharedMode.h); the
// last to end gives them back. The mode is given back on every way out: exit, the ending
// signals (then the process ends by the same signal), the stopping signals (it is taken again
// once the job goes on in the foreground), leaving the foreground, and the end of the process
// that started the wait. A signal ignored at start stays ignored.
#pragma once

// Follows the terminal from now on.
void FollowTerminal(int terminal);

// Takes the wait's mode in the foreground, gives it back in the background. True when keys
// can be read: in the foreground, with the wait's mode.
bool FollowForeground();

// Gives the mode back and stops following the terminal; the caller closes it.
void StopFollowingTerminal();
