#include "TerminalFlags.h"

unsigned FlagsOn(const termios& mode)
{
    return ((mode.c_lflag & ICANON) != 0 ? kCanonical : 0) |
           ((mode.c_lflag & ECHO) != 0 ? kEcho : 0) |
           ((mode.c_iflag & IXON) != 0 ? kFlowControl : 0);
}

// Without ICANON, ECHONL and the other echo flags have no effect; VMIN and VTIME do not matter
// to reads that never wait. ISIG, the output flags and the rest stay as the user has them.
void SetFlags(termios& mode, unsigned flags, bool on)
{
    tcflag_t local = ((flags & kCanonical) != 0 ? ICANON : 0) | ((flags & kEcho) != 0 ? ECHO : 0);
    tcflag_t input = (flags & kFlowControl) != 0 ? IXON : 0;
    mode.c_lflag = on ? mode.c_lflag | local : mode.c_lflag & ~local;
    mode.c_iflag = on ? mode.c_iflag | input : mode.c_iflag & ~input;
}

unsigned FlagsToRestore(unsigned saved, unsigned publishedByOthers, const termios& now,
                        const termios& set)
{
    const unsigned flags = saved & ~publishedByOthers;
    const bool alreadyOn = (FlagsOn(now) & flags) == flags;
    const bool takenByAPager = (set.c_lflag & ~now.c_lflag & (ECHOE | ECHOK)) != 0;
    return alreadyOn || takenByAPager ? 0 : flags;
}

bool SetsNonCanonicalMode(bool holding, unsigned flagsOn)
{
    return !holding || flagsOn != 0;
}

WaitsToJoin WaitsToJoinOnTaking(bool holding, unsigned flagsOn)
{
    if (holding)
        return WaitsToJoin::None;
    return (flagsOn & kCanonical) == 0 ? WaitsToJoin::Nearby : WaitsToJoin::StartedAlongside;
}
