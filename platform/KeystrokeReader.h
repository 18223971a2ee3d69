// What each platform's KeystrokeReader.cpp gives kbhit and getch (ConsoleKeys.h), which are
// written once over it: a look for a keystroke and a read of one, on the device it opened
// (ConsoleInput.h).
#pragma once

// getch's value when no keystroke could be read.
constexpr int kNoKeystroke = -1;
// The code getch gives where a code carries nothing: the second code of a two-code key, and on
// Windows the code of a one-code key without a character.
constexpr int kFillerCode = 0xFF;

// True when a keystroke is waiting. Never waits for a key. On Windows it removes nothing; on
// POSIX, where other programs may read the same terminal, it takes the keystroke then, so that
// the one it reports is one that ReadKeystroke gives (waiting at most for the rest of it).
bool KeystrokeWaiting();

// Takes exactly one keystroke, as getch does (ConsoleKeys.h), and gives its first code: nonzero
// for a one-code key, 0 for a two-code key; kNoKeystroke when none is pending any more or the
// console cannot be read.
int ReadKeystroke();
