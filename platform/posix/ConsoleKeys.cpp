// The console keystroke functions on POSIX, on the controlling terminal, never standard input.
//
// While the command waits in the terminal's foreground, the terminal is in the wait's mode:
// the mode found with ICANON and ECHO cleared, so a key counts at once and is not echoed. Each
// wait gives the mode back on every way out: exit (CloseConsoleInput), the ending signals
// (then it ends by the same signal), the stopping signals (it takes the mode again once it goes
// on in the foreground), and leaving the foreground (the next poll notices). Waits sharing a
// terminal leave it as it was before the first of them (the locks below say how). A job in the
// background neither sets the mode nor reads; a signal ignored at start stays ignored.
#include "ConsoleKeys.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "TerminalKeys.h"

namespace {

// Shared with the signal handlers. Main-line code changes them only with the handled signals
// blocked, so a handler never sees them half written.
volatile sig_atomic_t terminalFd = -1;
volatile sig_atomic_t waitModeSet = 0;  // this wait holds the terminal in the wait's mode
termios foundMode;                      // the mode before the first wait, to put back
termios waitMode;                       // the wait's mode as the terminal took it
off_t lockBase;  // this terminal's locks (below); set before any handler is installed

constexpr tcflag_t kWaitFlags = ICANON | ECHO;  // what the wait's mode clears

// How long the rest of a keystroke may take once its first bytes are read. A terminal sends a
// key's bytes in one write, but a slow line or a network can cut them in two; the rest left
// unread would reach the next reader as typed text ("[A" for an arrow). The cost: a lone Esc
// ends the wait this much later.
constexpr long long kRestOfKeystrokeNs = 100 * 1000 * 1000;

// Main-line only.
bool handlersInstalled = false;
int heldSecondCode = 0;  // the second code of a two-code key, until the next getch
constexpr int kAnyCode = 0xFF;  // a code nobody looks at

const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
const int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void AddHandledSignals(sigset_t& set)
{
    for (int signalNumber : kEndingSignals)
        sigaddset(&set, signalNumber);
    for (int signalNumber : kStoppingSignals)
        sigaddset(&set, signalNumber);
}

// Blocks the handled signals for main-line code that changes the mode. SIGTTOU among them
// also keeps a tcsetattr that races with a move to the background from stopping the process.
class HandledSignalsBlocked {
public:
    HandledSignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        AddHandledSignals(set);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~HandledSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
    HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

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

bool SameMode(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag
        || a.c_lflag != b.c_lflag || cfgetispeed(&a) != cfgetispeed(&b)
        || cfgetospeed(&a) != cfgetospeed(&b))
        return false;
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            return false;
    return true;
}

void SetMode(int fd, const termios& mode)
{
    while (tcsetattr(fd, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

// Waits sharing the terminal. A wait that starts while another holds the mode finds that
// wait's mode, not the one before it, and the first wait may end while others still wait; so
// no wait may put a mode back while another still waits, and the last one must know the mode
// from before the first. Every look at the mode that may lead to a change of it is made holding
// a write lock (fcntl) on the terminal's guard byte, which makes the look and the change one
// step for all waits. A wait that holds the mode holds a read lock on one of the four bytes
// after the guard: the one that says which of ICANON and ECHO the waits cleared (either may
// have been off before, as after stty -echo). Under the guard the locks thus tell a wait
// whether others hold the mode and, with the mode the terminal shows, what it was before the
// first of them. Nothing is stored anywhere else, and nothing goes stale: the system drops a
// process's locks when it ends, however it ends. /dev/tty is one file for all the terminals of
// the system, so each terminal has bytes of its own, at its session's id (a terminal belongs to
// one session, and a session has one terminal).
constexpr off_t kLockBytesPerTerminal = 8;
constexpr off_t kGuardByte = 0;
constexpr off_t kFirstHoldByte = 1;
constexpr off_t kHoldBytes = 4;

struct flock LockBytes(short type, off_t first, off_t count)
{
    struct flock bytes {};
    bytes.l_type = type;
    bytes.l_whence = SEEK_SET;
    bytes.l_start = lockBase + first;
    bytes.l_len = count;
    return bytes;
}

off_t HoldByte(tcflag_t cleared)
{
    return kFirstHoldByte + ((cleared & ICANON) != 0 ? 1 : 0) + ((cleared & ECHO) != 0 ? 2 : 0);
}

// True when another wait holds the mode; then cleared (if given) has the flags the waits
// cleared.
bool OtherWaitsHold(int fd, tcflag_t* cleared)
{
    struct flock probe = LockBytes(F_WRLCK, kFirstHoldByte, kHoldBytes);
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return false;
    off_t index = probe.l_start - lockBase - kFirstHoldByte;
    if (cleared != nullptr)
        *cleared = ((index & 1) != 0 ? ICANON : 0) | ((index & 2) != 0 ? ECHO : 0);
    return true;
}

// The guard, held for as long as the object lives. A wait holds it for a few system calls; if
// it stays taken (its holder stopped by SIGSTOP right then, or a process that is no wait), the
// wait goes on without it after about a second rather than hang with its signals blocked.
class Guard {
public:
    explicit Guard(int fd) : fd_(fd)
    {
        struct flock guard = LockBytes(F_WRLCK, kGuardByte, 1);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (fcntl(fd_, F_SETLK, &guard) == 0 || (errno != EAGAIN && errno != EACCES))
                return;
            timespec pause{0, 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    ~Guard()
    {
        struct flock guard = LockBytes(F_UNLCK, kGuardByte, 1);
        fcntl(fd_, F_SETLK, &guard);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int fd_;
};

void PutBackFoundMode()
{
    int fd = terminalFd;
    if (fd < 0 || !waitModeSet)
        return;
    waitModeSet = 0;
    Guard guard(fd);
    struct flock hold = LockBytes(F_UNLCK, kFirstHoldByte, kHoldBytes);
    fcntl(fd, F_SETLK, &hold);
    if (OtherWaitsHold(fd, nullptr))
        return;  // the mode stays theirs; the last of them puts it back
    // Only the wait's mode, still there, is ours to put back: a program beside us (a pager) may
    // have set a mode of its own meanwhile.
    termios current{};
    if (tcgetattr(fd, &current) != 0 || !SameMode(current, waitMode))
        return;
    SetMode(fd, foundMode);
}

// Takes the wait's mode: sets it from the mode as it is now, or joins the waits that already
// hold it. Only in the foreground; false when the mode could not be set in full (then it is
// left as found).
bool SetWaitMode()
{
    int fd = terminalFd;
    if (fd < 0)
        return false;
    if (waitModeSet)
        return true;
    if (!InForeground(fd))
        return false;
    Guard guard(fd);
    termios found{};
    if (tcgetattr(fd, &found) != 0)
        return false;
    tcflag_t cleared = 0;
    if ((found.c_lflag & kWaitFlags) == 0 && OtherWaitsHold(fd, &cleared)) {
        // The waits' mode, which stays; the last of us puts back the mode with their flags.
        waitMode = found;
        foundMode = found;
        foundMode.c_lflag |= cleared;
    } else {
        // Without ICANON, ECHONL and the other echo flags have no effect; VMIN and VTIME do
        // not matter to reads that never wait. ISIG, IXON, the output flags and the rest stay
        // as the user has them.
        termios mode = found;
        mode.c_lflag &= ~kWaitFlags;
        SetMode(fd, mode);
        // tcsetattr reports success when any part of the change took, so look at what did.
        termios taken{};
        if (tcgetattr(fd, &taken) != 0 || (taken.c_lflag & kWaitFlags) != 0) {
            if (!SameMode(taken, found))
                SetMode(fd, found);
            return false;
        }
        cleared = found.c_lflag & kWaitFlags;
        foundMode = found;
        waitMode = taken;
    }
    struct flock hold = LockBytes(F_RDLCK, HoldByte(cleared), 1);
    fcntl(fd, F_SETLK, &hold);
    waitModeSet = 1;
    return true;
}

void SetDefaultAction(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Sends the signal again with its default action: the end or the stop the user asked for.
void RaiseWithDefaultAction(int signalNumber)
{
    SetDefaultAction(signalNumber);
    raise(signalNumber);  // pending, since the handler blocks it
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the default action happens here
}

void InstallHandler(int signalNumber, void (*handler)(int));

void EndBySignal(int signalNumber)
{
    int savedErrno = errno;
    PutBackFoundMode();
    RaiseWithDefaultAction(signalNumber);
    errno = savedErrno;
}

void StopBySignal(int signalNumber)
{
    int savedErrno = errno;
    PutBackFoundMode();
    RaiseWithDefaultAction(signalNumber);
    // Continued (the stop ends here, before anything else runs), or never stopped: the system
    // drops a stop signal to an orphaned process group. Either way the wait goes on, with its
    // mode again at once if it is in the foreground, so that a key typed straight after fg is
    // not echoed.
    InstallHandler(signalNumber, StopBySignal);
    SetWaitMode();
    errno = savedErrno;
}

void InstallHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    AddHandledSignals(action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

// A signal ignored when the command started (nohup, a shell without job control) stays
// ignored: the process that started us asked for that.
void InstallHandlerUnlessIgnored(int signalNumber, void (*handler)(int))
{
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return;
    InstallHandler(signalNumber, handler);
}

void InstallHandlers()
{
    for (int signalNumber : kEndingSignals)
        InstallHandlerUnlessIgnored(signalNumber, EndBySignal);
    for (int signalNumber : kStoppingSignals)
        InstallHandlerUnlessIgnored(signalNumber, StopBySignal);
}

// Brings the mode in line with where the job is: the wait's mode in the foreground, the found
// mode in the background. True when keys can be read: in the foreground with the wait's mode.
bool FollowForeground()
{
    int fd = terminalFd;
    if (fd < 0)
        return false;
    bool foreground = InForeground(fd);
    if (foreground == static_cast<bool>(waitModeSet))
        return foreground;
    HandledSignalsBlocked blocked;
    if (!foreground) {
        PutBackFoundMode();
        return false;
    }
    if (!SetWaitMode())
        return false;
    // Only once the mode has really been changed, and before any handled signal can arrive.
    if (!handlersInstalled) {
        InstallHandlers();
        handlersInstalled = true;
    }
    return true;
}

// One byte if one is waiting: 1 with it, 0 when none is waiting, -1 when the terminal cannot be
// read (an error, or the end of input after a hang-up).
int ReadWaitingByte(int fd, unsigned char& byte)
{
    for (;;) {
        ssize_t got = read(fd, &byte, 1);
        if (got == 1)
            return 1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return -1;
    }
}

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The next byte of a keystroke that has begun, if it comes by the deadline: 1 with it, 0 when
// it did not come, -1 when the terminal cannot be read.
int ReadNextByte(int fd, unsigned char& byte, long long deadlineNs)
{
    for (;;) {
        int got = ReadWaitingByte(fd, byte);
        if (got != 0 || MonotonicNs() >= deadlineNs)
            return got;
        timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

void OpenConsoleInput()
{
    // Non-blocking, so a read takes only what is already waiting.
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // A standard stream was closed. Holding its number would send what the command
        // writes there (the usage line) to the terminal, so move above them.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = moved;
    }
    if (fd >= 0) {
        // /dev/tty is the controlling terminal, so its session is ours. getsid says so without
        // asking the terminal, where qemu's user mode answers TIOCGSID with 0 or garbage.
        pid_t session = getsid(0);
        lockBase = session > 0 ? session * kLockBytesPerTerminal : 0;
    }
    terminalFd = fd;
    // Now rather than at the first poll, 250 ms into the wait, so that nothing typed meanwhile
    // is echoed.
    FollowForeground();
}

void CloseConsoleInput()
{
    HandledSignalsBlocked blocked;
    PutBackFoundMode();
    int fd = terminalFd;
    terminalFd = -1;  // from here on the handlers leave the terminal alone
    if (fd >= 0)
        close(fd);
}

int kbhit()
{
    if (heldSecondCode != 0)
        return 1;
    // Looked at on every poll, so that a job moved to the background never reads (the terminal
    // would stop it) and one brought to the foreground starts to.
    if (!FollowForeground())
        return 0;
    // Counted rather than polled: poll waits for VMIN bytes when VTIME is 0, and the wait's
    // mode keeps the user's VMIN. A terminal that has hung up cannot be asked: nothing waits.
    int waiting = 0;
    return ioctl(terminalFd, FIONREAD, &waiting) == 0 && waiting > 0;
}

int getch()
{
    if (heldSecondCode != 0) {
        int code = heldSecondCode;
        heldSecondCode = 0;
        return code;
    }
    if (!FollowForeground())
        return -1;
    int fd = terminalFd;

    // Only a byte already waiting. kbhit saw one, but another reader of the terminal may have
    // taken it since; waiting here for the next key would hold up the delay.
    unsigned char byte;
    if (ReadWaitingByte(fd, byte) <= 0)
        return -1;

    // The rest of the keystroke, one byte at a time and only until it is whole: a terminal
    // has no way to take back a byte read past the keystroke.
    KeystrokeCutter keystroke;
    const int first = byte;
    bool whole = keystroke.Add(byte);
    long long deadlineNs = MonotonicNs() + kRestOfKeystrokeNs;
    while (!whole && ReadNextByte(fd, byte, deadlineNs) > 0)
        whole = keystroke.Add(byte);
    // Which key it was plays no part: a one-code key gives its first byte (never 0), a
    // two-code key 0 and then kAnyCode.
    if (!keystroke.TwoCodes())
        return first;
    heldSecondCode = kAnyCode;
    return 0;
}
