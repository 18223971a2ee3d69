/*
 * Splits a command line into arguments written back to back into one buffer, each ending in a NUL,
 * and returns how many were written.
 */
#include "CommandLine.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

int SplitCommandLine(const char* line, char* text)
{
    int count = 0;
    for (;;) {
        while (IsBlank(*line))
            ++line;
        // Trailing blanks also end here, so they add no empty argument; a blank or empty line
        // gives 0.
        if (*line == '\0')
            return count;
        // One argument: up to the first blank outside a quoted part.
        bool quoted = false;
        for (; *line != '\0' && (quoted || !IsBlank(*line)); ++line) {
            if (line[0] == '\\' && line[1] == '"') {
                *text++ = '"';
                // Steps past the backslash here; the loop's own increment then steps past the
                // quote.
                ++line;
            } else if (*line == '"') {
                quoted = !quoted;
            } else {
                *text++ = *line;
            }
        }
        *text++ = '\0';
        ++count;
    }
}
