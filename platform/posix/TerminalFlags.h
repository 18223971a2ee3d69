// The three flags a wait clears and restores, as bits of our own, and how they are read from
// and written into a terminal's mode: the vocabulary of posix/'s terminal code.
//
// Gives: pure functions of flags and modes, async-signal-safe, the rules a wait follows among
// them; the bottom layer, which SharedTerminal.h and TerminalMode.h both use and which includes
// neither. Needs: nothing but <termios.h>. Never: calls the system.
#pragma once

#include <termios.h>

// The flags non-canonical mode clears (ICANON, ECHO, IXON), in the form they are published.
constexpr unsigned kCanonical = 1;
constexpr unsigned kEcho = 2;
constexpr unsigned kFlowControl = 4;
constexpr unsigned kClearedFlags = kCanonical | kEcho | kFlowControl;

// Which of the three flags are on in the mode.
unsigned FlagsOn(const termios& mode);

// Turns the flags on in the mode, or off.
void SetFlags(termios& mode, unsigned flags, bool on);

// The rules. "Holding" is a wait that has set non-canonical mode and not restored the flags
// since; "set" is the mode it last set or found so.

// Which saved flags a wait restores as it ends, given those the waits it knows still publish
// and the terminal's mode now: none that another wait publishes (that wait restores them),
// none when all are on already, none when a program took the terminal in a mode of its own
// without echo (a pager, which clears ECHOE and ECHOK too, and puts back a mode itself).
unsigned FlagsToRestore(unsigned saved, unsigned publishedByOthers, const termios& now,
                        const termios& set);

// Whether a poll sets non-canonical mode: when the wait does not hold the terminal in it, or a
// program beside the wait turned some of the flags on again.
bool SetsNonCanonicalMode(bool holding, unsigned flagsOn);

// Which waits a wait taking the terminal joins. A wait holding the terminal has joined already.
// One that finds canonical mode off, as another wait leaves it, joins the waits nearby before it
// changes anything. One that finds it on may have read it in the same moment as other waits
// starting beside it, each before the others changed it: after its change, it joins those of the
// processes started last, which by then have all read the mode.
enum class WaitsToJoin { None, StartedAlongside, Nearby };
WaitsToJoin WaitsToJoinOnTaking(bool holding, unsigned flagsOn);
