// The three flags a wait clears and restores, as bits of our own, and how they are read from
// and written into a terminal's mode: the vocabulary of posix/'s terminal code.
//
// Gives: pure functions of flags and modes, async-signal-safe; the bottom layer, which
// SharedTerminal.h and TerminalMode.h both use and which includes neither. Needs: nothing but
// <termios.h>. Never: calls the system.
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
