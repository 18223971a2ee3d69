// How the command splits its Windows command line into arguments. Pure: no windows.h, no
// allocation, no state.
#pragma once

// Writes the arguments of line into text one after another, each ending in a NUL, and returns
// how many there are. text must hold at least as many bytes as line with its NUL: an argument
// is never longer than its source, and every NUL stands for a blank, a pair of quotes or the
// line's own end.
//
// The rules, for every argument the program name included: arguments are separated by spaces
// and tabs; a double-quoted part keeps its blanks, loses its quotes and joins what stands
// directly before and after it into one argument, so "" alone is an empty argument and
// "0.""5" is 0.5; a backslash directly before a double quote makes that quote a literal one and
// is dropped; every other backslash is an ordinary character; a quoted part left open runs to
// the end of the line; nothing is expanded.
int SplitCommandLine(const char* line, char* text);
