// The modes the tests set on their pseudo-terminal and expect of it: comparing two modes field
// by field, the mode a wait sets, waiting for a terminal to show a mode, and the variations on a
// mode that a user may have, each a function that changes a mode.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <termios.h>

#include "Subprocess.h"

inline testing::AssertionResult SameMode(const termios& expected, const termios& actual)
{
    std::ostringstream differences;
    differences << std::hex;
    auto compare = [&](const char* name, unsigned long want, unsigned long got) {
        if (want != got)
            differences << " " << name << " 0x" << want << " became 0x" << got << ";";
    };
    compare("c_iflag", expected.c_iflag, actual.c_iflag);
    compare("c_oflag", expected.c_oflag, actual.c_oflag);
    compare("c_cflag", expected.c_cflag, actual.c_cflag);
    compare("c_lflag", expected.c_lflag, actual.c_lflag);
    compare("c_line", expected.c_line, actual.c_line);
    compare("input speed", cfgetispeed(&expected), cfgetispeed(&actual));
    compare("output speed", cfgetospeed(&expected), cfgetospeed(&actual));
    for (int i = 0; i < NCCS; ++i)
        compare(("c_cc[" + std::to_string(i) + "]").c_str(), expected.c_cc[i], actual.c_cc[i]);
    if (differences.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "modes differ:" << differences.str();
}

// The mode during the wait: the one found, out of canonical mode, echo and flow control, nothing
// else changed.
inline termios NonCanonicalModeOf(termios found)
{
    found.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    found.c_iflag &= ~static_cast<tcflag_t>(IXON);
    return found;
}

// True once the terminal's mode is the given one, false when it is not within the time.
inline bool ModeBecomesOn(const PseudoTerminal& terminal, const termios& expected, double seconds)
{
    double deadline = MonotonicSeconds() + seconds;
    do {
        if (SameMode(expected, terminal.Mode()))
            return true;
        Sleep(0.005);
    } while (MonotonicSeconds() < deadline);
    return false;
}

// Variations on the mode a user may have, each applied to the pseudo-terminal's default.
using ModeChange = void (*)(termios&);

inline void AsOpened(termios&) {}

// Much of it changed, none of it the wait's business: all of it must come back as it was.
inline void Unusual(termios& mode)
{
    mode.c_lflag |= ECHONL | NOFLSH;
    mode.c_lflag &= ~static_cast<tcflag_t>(IEXTEN | ECHOCTL);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 7;
    mode.c_cc[VERASE] = 8;
    cfsetispeed(&mode, B2400);
    cfsetospeed(&mode, B2400);
}

inline void SignalKeysOff(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
}

inline void EchoNewline(termios& mode)
{
    mode.c_lflag |= ECHONL;
}

// Each of the three flags that the wait clears already off (stty -echo, stty -icanon,
// stty -ixon).
inline void EchoOff(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
}

inline void CanonicalModeOff(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
}

inline void FlowControlOff(termios& mode)
{
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
}

// Reads of whole groups of four bytes: a poll for input would not report a single byte.
inline void FourBytesAtOnce(termios& mode)
{
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 0;
}

// Reads that return at once, with a byte or without (stty min 0 time 0; a detached multiplexer
// gives its windows these): a read of an empty terminal then returns 0, as after a hang-up.
inline void MinZeroTimeZero(termios& mode)
{
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
}
