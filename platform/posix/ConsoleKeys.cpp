// The console keystroke functions on POSIX, on the controlling terminal, never standard input.
//
// While the command waits in the terminal's foreground, the terminal is in the wait's mode:
// the mode found with ICANON, ECHO and IXON cleared, so a key counts at once, is not echoed,
// and Ctrl+S and Ctrl+Q are keys too. Each wait gives the mode back on every way out: exit
// (CloseConsoleInput), the ending signals (then it ends by the same signal), the stopping
// signals (it takes the mode again once it goes on in the foreground), and leaving the
// foreground (the next poll notices). Waits sharing a terminal leave it as it was before the
// first of them (the locks below say how); a mode with ICANON or ECHO that a program beside the
// wait puts back gives way to the wait's mode again at the next poll. A job in the background
// neither sets the mode nor reads; a signal ignored at start stays ignored.
#include "ConsoleKeys.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "TerminalKeys.h"

namespace {

// Shared with the signal handlers. Main-line code changes them only with the handled signals
// blocked, so a handler never sees them half written.
volatile sig_atomic_t terminalFd = -1;
volatile sig_atomic_t lockFd = -1;      // the terminal's own device, for the locks below
volatile sig_atomic_t waitModeSet = 0;  // this wait holds the terminal in the wait's mode
termios foundMode;                      // the mode before the first wait, to put back
termios waitMode;                       // the wait's mode as the terminal took it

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

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What the wait's mode clears, as bits of our own: ICANON and ECHO, so that a key counts at once
// and is not echoed; IXON, so that Ctrl+S and Ctrl+Q are keys like any other instead of
// stopping and starting the terminal's output.
constexpr unsigned kCanonical = 1;
constexpr unsigned kEcho = 2;
constexpr unsigned kFlowControl = 4;

unsigned WaitFlagsOn(const termios& mode)
{
    return ((mode.c_lflag & ICANON) != 0 ? kCanonical : 0)
         | ((mode.c_lflag & ECHO) != 0 ? kEcho : 0)
         | ((mode.c_iflag & IXON) != 0 ? kFlowControl : 0);
}

// Without ICANON, ECHONL and the other echo flags have no effect; VMIN and VTIME do not matter
// to reads that never wait. ISIG, the output flags and the rest stay as the user has them.
void ClearWaitFlags(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
}

void SetWaitFlags(termios& mode, unsigned flags)
{
    mode.c_lflag |= ((flags & kCanonical) != 0 ? ICANON : 0) | ((flags & kEcho) != 0 ? ECHO : 0);
    mode.c_iflag |= (flags & kFlowControl) != 0 ? IXON : 0;
}

// Waits sharing the terminal. A wait that starts while another holds the mode finds that
// wait's mode, not the one before it, and the first wait may end while others still wait; so
// no wait may put a mode back while another still waits, and the last one must know the mode
// from before the first. Every look at the mode that may lead to a change of it is made holding
// a write lock (fcntl) on the terminal's guard byte, which makes the look and the change one
// step for all waits. A wait that holds the mode holds a read lock on one of the eight bytes
// after the guard: the one that says which wait flags the waits cleared (any may have been off
// before, as after stty -echo). Under the guard the locks thus tell a wait whether others hold
// the mode and, with the mode the terminal shows, what it was before the first of them. Nothing
// is stored anywhere else, and nothing goes stale: the system drops a process's locks when it
// ends, however it ends.
//
// The locks are on the terminal's own device, which no other user can open for reading (only
// root, and the tty group for writing): no other user can take or look at them, and each
// terminal has its own, in any PID namespace. Not on /dev/tty, which is one file for the whole
// system. A wait that can have no descriptor on the device (a user switched in by su, its
// standard streams elsewhere) acts as if alone: it puts back only the mode it set, and takes
// the wait's mode again when a wait that knew no better gives the mode back.
constexpr off_t kGuardByte = 0;
constexpr off_t kFirstHoldByte = 1;
constexpr off_t kHoldBytes = 8;

struct flock Bytes(short type, off_t first, off_t count)
{
    struct flock bytes {};
    bytes.l_type = type;
    bytes.l_whence = SEEK_SET;
    bytes.l_start = first;
    bytes.l_len = count;
    return bytes;
}

bool Lock(short type, off_t first, off_t count)
{
    struct flock bytes = Bytes(type, first, count);
    return lockFd >= 0 && fcntl(lockFd, F_SETLK, &bytes) == 0;
}

// True when another wait holds the mode; then cleared has the flags the waits cleared. Without
// the device nothing can be known: the wait acts as if alone. So does it beside a lock that no
// wait takes (the user's own program may lock the device).
bool OtherWaitsHold(unsigned& cleared)
{
    struct flock probe = Bytes(F_WRLCK, kFirstHoldByte, kHoldBytes);
    if (lockFd < 0 || fcntl(lockFd, F_GETLK, &probe) != 0 || probe.l_type != F_RDLCK
        || probe.l_len != 1 || probe.l_start < kFirstHoldByte
        || probe.l_start >= kFirstHoldByte + kHoldBytes)
        return false;
    cleared = static_cast<unsigned>(probe.l_start - kFirstHoldByte);
    return true;
}

// The guard, held for as long as the object lives. A wait holds it for a few system calls. Only
// this user's processes can hold it, but one may keep it (a wait stopped by SIGSTOP right then);
// the wait then goes on without it after a moment rather than keep its signals blocked, so that
// Ctrl+C still ends it at once.
class Guard {
public:
    Guard()
    {
        constexpr long long kPatienceNs = 20 * 1000 * 1000;
        long long deadlineNs = MonotonicNs() + kPatienceNs;
        while (!Lock(F_WRLCK, kGuardByte, 1) && lockFd >= 0 && (errno == EAGAIN || errno == EACCES)
               && MonotonicNs() < deadlineNs) {
            timespec pause{0, 500 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    ~Guard() { Lock(F_UNLCK, kGuardByte, 1); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// With the guard held.
void GiveUpHold()
{
    waitModeSet = 0;
    Lock(F_UNLCK, kFirstHoldByte, kHoldBytes);
}

void PutBackFoundMode()
{
    int fd = terminalFd;
    if (fd < 0 || !waitModeSet)
        return;
    Guard guard;
    GiveUpHold();
    unsigned cleared = 0;
    if (OtherWaitsHold(cleared))
        return;  // the mode stays theirs; the last of them puts it back
    // Only the wait's mode, still there, is ours to put back: a program beside us (a pager) may
    // have set a mode of its own meanwhile.
    termios current{};
    if (tcgetattr(fd, &current) != 0 || !SameMode(current, waitMode))
        return;
    SetMode(fd, foundMode);
}

// With the guard held: takes the wait's mode, setting it from the mode as it is now, or joining
// the waits that already hold it. False when the mode could not be set in full (then it is left
// as found).
bool TakeWaitMode(int fd)
{
    termios found{};
    if (tcgetattr(fd, &found) != 0)
        return false;
    unsigned cleared = 0;
    if (WaitFlagsOn(found) == 0 && OtherWaitsHold(cleared)) {
        // The waits' mode, which stays; the last of us puts back the mode with their flags.
        waitMode = found;
        foundMode = found;
        SetWaitFlags(foundMode, cleared);
    } else {
        termios mode = found;
        ClearWaitFlags(mode);
        SetMode(fd, mode);
        // tcsetattr reports success when any part of the change took, so look at what did.
        termios taken{};
        if (tcgetattr(fd, &taken) != 0 || WaitFlagsOn(taken) != 0) {
            if (!SameMode(taken, found))
                SetMode(fd, found);
            return false;
        }
        cleared = WaitFlagsOn(found);
        foundMode = found;
        waitMode = taken;
    }
    Lock(F_RDLCK, kFirstHoldByte + cleared, 1);
    waitModeSet = 1;
    return true;
}

// Takes the wait's mode, in the foreground only.
bool SetWaitMode()
{
    int fd = terminalFd;
    if (fd < 0)
        return false;
    if (waitModeSet)
        return true;
    if (!InForeground(fd))
        return false;
    Guard guard;
    return TakeWaitMode(fd);
}

// In the foreground. A program beside the wait may put back a mode with ICANON or ECHO while
// the wait holds the terminal: a pager that saved the mode before the wait set it, or a wait
// that had no lock to learn from (a user switched in by su with no descriptor on the device).
// Keys would be echoed, and in canonical mode not seen; so the wait takes its mode again, from
// the mode it finds.
void TakeWaitModeAgainIfGone()
{
    int fd = terminalFd;
    termios current{};
    if (fd < 0 || !waitModeSet || tcgetattr(fd, &current) != 0
        || (WaitFlagsOn(current) & (kCanonical | kEcho)) == 0)
        return;
    Guard guard;
    GiveUpHold();
    TakeWaitMode(fd);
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
    HandledSignalsBlocked blocked;
    bool foreground = InForeground(fd);
    if (foreground && waitModeSet)
        TakeWaitModeAgainIfGone();
    if (foreground == static_cast<bool>(waitModeSet))
        return foreground;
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
// read (an error, or the end of input after a hang-up). With VMIN and VTIME both 0 (stty min 0,
// a detached multiplexer's windows) an empty terminal reads 0 as a hung-up one does, not
// EAGAIN; only the hung-up one cannot be asked how much is waiting.
int ReadWaitingByte(int fd, unsigned char& byte)
{
    for (;;) {
        ssize_t got = read(fd, &byte, 1);
        if (got == 1)
            return 1;
        if (got < 0 && errno == EINTR)
            continue;
        int waiting = 0;
        if ((got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            || (got == 0 && ioctl(fd, FIONREAD, &waiting) == 0))
            return 0;
        return -1;
    }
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

// Above the standard streams: holding one of their numbers (one was closed) would send what
// the command writes there (the usage line) to the terminal.
int AboveStandardStreams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Whether fd is the controlling terminal's own device: its number, and not /dev/tty or
// /dev/console, which give the same terminal but are files of their own, open to every user.
// The number alone might be another devpts instance's terminal (a container's); only the
// controlling terminal tells its session.
bool IsControllingTerminal(int fd, unsigned int device)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device
        && tcgetsid(fd) != -1;
}

// Writes the number's decimal digits and a NUL at end; returns the end of the digits. Not
// snprintf, whose formatter would weigh more than the rest of the static program.
char* AppendDecimal(char* end, unsigned int number)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0)
        *end++ = digits[--count];
    *end = '\0';
    return end;
}

// A descriptor on the controlling terminal's own device, open for reading and writing as the
// locks need; -1 when none can be had. A user switched in by su cannot open the device by its
// name, but may have it as a standard stream.
int LockDevice(int tty)
{
    unsigned int device = 0;  // the kernel's encoding, which is the C library's for such numbers
    if (ioctl(tty, TIOCGDEV, &device) != 0)
        return -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR && IsControllingTerminal(fd, device))
            return fd;
    // Pseudo-terminals are numbered across majors 136 to 143; other terminals have their
    // numbers' names under /dev/char where udev runs.
    char name[32];
    unsigned int high = major(device);
    unsigned int low = minor(device);
    if (high >= 136 && high < 144) {
        AppendDecimal(stpcpy(name, "/dev/pts/"), (high - 136) * 256 + low);
    } else {
        char* end = AppendDecimal(stpcpy(name, "/dev/char/"), high);
        *end++ = ':';
        AppendDecimal(end, low);
    }
    int fd = AboveStandardStreams(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd >= 0 && !IsControllingTerminal(fd, device)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void OpenConsoleInput()
{
    // Non-blocking, so a read takes only what is already waiting.
    int fd = AboveStandardStreams(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd >= 0)
        lockFd = LockDevice(fd);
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
    // Closing any descriptor on the device drops this process's locks on it; a standard stream
    // stays open to the end, and only the device opened here lies above them.
    if (lockFd > STDERR_FILENO)
        close(lockFd);
    lockFd = -1;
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
