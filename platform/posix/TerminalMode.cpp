#include "TerminalMode.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "SharedTerminal.h"
#include "TerminalFlags.h"

namespace {

// Everything about the terminal, shared with the signal handlers. Main-line code changes it
// only with the handled signals blocked, so a handler never sees it half written.
struct TerminalState {
    volatile sig_atomic_t fd = -1;
    volatile sig_atomic_t nonCanonicalSet = 0;  // this wait holds the terminal in that mode
    volatile sig_atomic_t savedFlags = 0;       // of kClearedFlags, those it will restore
    volatile sig_atomic_t walkDue = 0;          // joined a tree too large to list: walks /proc
    termios nonCanonicalMode{};                 // as this wait last set or found it
} terminal;

// The end of the process that started the wait (PR_SET_PDEATHSIG): restores the flags only.
constexpr int kParentEnded = SIGURG;
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
const int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void AddHandledSignals(sigset_t& set)
{
    sigemptyset(&set);
    for (int signalNumber : kEndingSignals)
        sigaddset(&set, signalNumber);
    for (int signalNumber : kStoppingSignals)
        sigaddset(&set, signalNumber);
    sigaddset(&set, kParentEnded);
    sigaddset(&set, kJoinedSignal);
}

// Blocks the handled signals for main-line code that changes the mode. SIGTTOU among them
// also keeps a tcsetattr that races with a move to the background from stopping the process.
class HandledSignalsBlocked {
public:
    HandledSignalsBlocked()
    {
        sigset_t set;
        AddHandledSignals(set);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~HandledSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// Everything from here to the handlers is async-signal-safe and is called with the handled
// signals blocked (by HandledSignalsBlocked, or as the handlers' mask).

bool InForeground(int fd)
{
    pid_t foreground = tcgetpgrp(fd);
    return foreground != -1 && foreground == getpgrp();
}

// Adds flags to those this wait will restore, published before they are cleared.
void SaveFlags(unsigned flags)
{
    const auto saved = static_cast<unsigned>(terminal.savedFlags);
    if ((saved | flags) != saved)
        PublishSavedFlags(saved | flags);
    terminal.savedFlags = static_cast<sig_atomic_t>(saved | flags);
}

// Withdraws what it published first: of two waits ending together, at least one then sees the
// other gone and restores the flags. A wait still publishing them will restore them itself.
void RestoreSavedFlags()
{
    int fd = terminal.fd;
    if (fd < 0 || !terminal.nonCanonicalSet)
        return;
    const auto saved = static_cast<unsigned>(terminal.savedFlags);
    terminal.nonCanonicalSet = 0;
    terminal.savedFlags = 0;
    terminal.walkDue = 0;
    PublishSavedFlags(0);
    const unsigned published = FlagsPublishedByOtherWaits(saved);
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return;
    const unsigned flags = FlagsToRestore(saved, published, mode, terminal.nonCanonicalMode);
    if (flags == 0)
        return;
    SetFlags(mode, flags, true);
    tcsetattr(fd, TCSANOW, &mode);
}

// Sets non-canonical mode, or sets it again when a program beside the wait turned some of its
// flags on. The saved flags only grow: by those on now, and, taking the terminal from another
// wait, by those the nearby waits publish, learnt at once, so that the one that cleared them
// may be killed outright from then on. The mode is read again after that join, so that a wait
// restoring the flags meanwhile is seen either way. A wait that finds the flags on joins, after
// its change, the waits that may have read them on in the same moment.
bool SetNonCanonicalMode()
{
    int fd = terminal.fd;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return false;
    const WaitsToJoin join = WaitsToJoinOnTaking(terminal.nonCanonicalSet, FlagsOn(mode));
    NearbyJoin joined{0, true};
    if (join == WaitsToJoin::Nearby) {
        joined = JoinNearbyWaits();
        if (tcgetattr(fd, &mode) != 0)
            return false;
    }
    const unsigned on = FlagsOn(mode);
    SaveFlags(on | joined.published);
    terminal.nonCanonicalSet = 1;
    if (!joined.complete)
        terminal.walkDue = 1;
    // Already non-canonical: nothing is written, since the mode read may be out of date by now.
    SetFlags(mode, kClearedFlags, false);
    if (on != 0)
        tcsetattr(fd, TCSANOW, &mode);
    // tcsetattr reports success when any part of the change took, so look at what did: at once,
    // so that the mode kept is this wait's own and not one a pager set a moment later.
    if (tcgetattr(fd, &terminal.nonCanonicalMode) != 0 || FlagsOn(terminal.nonCanonicalMode) != 0) {
        RestoreSavedFlags();
        return false;
    }
    if (join == WaitsToJoin::StartedAlongside)
        SaveFlags(JoinWaitsStartedAlongside());
    return true;
}

// Sends the signal again with its default action: the end or the stop the user asked for.
void RaiseWithDefaultAction(int signalNumber)
{
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);  // pending, since the handler blocks it
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the default action happens here
}

void InstallHandler(int signalNumber, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    AddHandledSignals(action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(signalNumber, &action, nullptr);
}

// Restores the flags and ends the process by the same signal; kParentEnded only restores them.
void EndBySignal(int signalNumber, siginfo_t*, void*)
{
    int savedErrno = errno;
    RestoreSavedFlags();
    if (signalNumber != kParentEnded)
        RaiseWithDefaultAction(signalNumber);
    errno = savedErrno;
}

void StopBySignal(int signalNumber, siginfo_t*, void*)
{
    int savedErrno = errno;
    RestoreSavedFlags();
    RaiseWithDefaultAction(signalNumber);
    // Continued, or never stopped (the system drops a stop signal to an orphaned process group):
    // non-canonical mode again at once in the foreground, so that a key typed after fg is not
    // echoed.
    InstallHandler(signalNumber, StopBySignal);
    if (terminal.fd >= 0 && InForeground(terminal.fd))
        SetNonCanonicalMode();
    errno = savedErrno;
}

// A signal ignored when the command started (nohup, a shell without job control) stays so.
void InstallUnlessIgnored(int signalNumber, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
        InstallHandler(signalNumber, handler);
}

void InstallHandlers()
{
    for (int signalNumber : kEndingSignals)
        InstallUnlessIgnored(signalNumber, EndBySignal);
    for (int signalNumber : kStoppingSignals)
        InstallUnlessIgnored(signalNumber, StopBySignal);
    InstallHandler(kParentEnded, EndBySignal);
    InstallHandler(kJoinedSignal, NoteJoined);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, kParentEnded);
#endif
}

}  // namespace

// The handlers before any change of the mode, so that none can come in between.
void UseTerminal(int fd)
{
    if (fd < 0)
        return;
    HandledSignalsBlocked blocked;
    PublishSavedFlags(0);  // whatever mask came with the process, it publishes nothing
    terminal.fd = fd;
    InstallHandlers();
}

bool SetModeForForeground()
{
    int fd = terminal.fd;
    if (fd < 0)
        return false;
    HandledSignalsBlocked blocked;
    if (!InForeground(fd)) {
        RestoreSavedFlags();
        return false;
    }
    // Within the time the wait waits, rather than before it starts. Looked for before the mode
    // is read, so that a wait restoring the flags meanwhile is seen either way.
    if (terminal.walkDue) {
        terminal.walkDue = 0;
        SaveFlags(JoinWaitsWalkingProc());
    }
    termios mode{};
    const unsigned on = tcgetattr(fd, &mode) == 0 ? FlagsOn(mode) : kClearedFlags;
    return SetsNonCanonicalMode(terminal.nonCanonicalSet, on) ? SetNonCanonicalMode() : true;
}

int TerminalFd()
{
    return terminal.fd;
}

void ReleaseTerminal()
{
    HandledSignalsBlocked blocked;
    RestoreSavedFlags();
    int fd = terminal.fd;
    terminal.fd = -1;  // from here on the handlers leave the terminal alone
    if (fd >= 0)
        close(fd);
}
