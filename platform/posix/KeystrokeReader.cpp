// The keystroke reader on POSIX (KeystrokeReader.h), on the console input device it opens
// (ConsoleInput.h): keys read from the controlling terminal, never standard input, one whole
// keystroke at a time. No other terminal is ever opened. The terminal is held in non-canonical
// mode by TerminalMode.h, which this file asks on every poll whether keys can be read (the job
// may have moved between foreground and background).
#include "KeystrokeReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "Clock.h"
#include "ConsoleInput.h"
#include "TerminalKeys.h"
#include "TerminalMode.h"

namespace {

// How long the rest of a keystroke may take once its first bytes are read. A terminal sends a
// key's bytes in one write, but a slow line or a network can cut them in two; the rest left
// unread would reach the next reader as typed text ("[A" for an arrow). The cost: a lone Esc
// ends the wait this much later.
constexpr std::int64_t kRestOfKeystrokeNs = 100 * kNanosecondsPerMillisecond;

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
        if ((got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ||
            (got == 0 && ioctl(fd, FIONREAD, &waiting) == 0))
            return 0;
        return -1;
    }
}

// The next byte of a keystroke that has begun, if it comes by the deadline: 1 with it, 0 when
// it did not come, -1 when the terminal cannot be read.
int ReadNextByte(int fd, unsigned char& byte, std::int64_t deadlineNs)
{
    for (;;) {
        int got = ReadWaitingByte(fd, byte);
        if (got != 0 || MonotonicNs() >= deadlineNs)
            return got;
        timespec pause{0, kNanosecondsPerMillisecond};
        nanosleep(&pause, nullptr);
    }
}

// The controlling terminal, non-blocking, so a read takes only what is already waiting; -1
// without one. Opened anew from a standard stream that is it (through /proc/self/fd, which
// names that very file), and only otherwise as /dev/tty: every user with a terminal can lock
// /dev/tty, and the system walks all its locks at each close of it. Never a standard
// stream's number: holding a closed one's would send what the command writes there (the usage
// line) to the terminal.
int OpenControllingTerminal()
{
    // Only the controlling terminal tells its session (tcgetsid).
    const char* const streamPaths[] = {"/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"};
    const int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    for (int stream = STDIN_FILENO; fd < 0 && stream <= STDERR_FILENO; ++stream)
        if (tcgetsid(stream) != -1)
            fd = open(streamPaths[stream], flags);
    if (fd < 0)
        fd = open("/dev/tty", flags);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

}  // namespace

void OpenConsoleInput()
{
    UseTerminal(OpenControllingTerminal());
    // Now rather than at the first poll, 250 ms into the wait, so that nothing typed meanwhile
    // is echoed.
    SetModeForForeground();
}

void CloseConsoleInput()
{
    ReleaseTerminal();
}

namespace {

// Reads one whole keystroke if a byte of one is already waiting, and gives its first code: nonzero
// for a one-code key, 0 for a two-code key; kNoKeystroke when none is waiting or the terminal
// cannot be read.
int TakeKeystroke()
{
    // Counted rather than polled: poll waits for VMIN bytes when VTIME is 0, and non-canonical
    // mode here keeps the user's VMIN. A terminal that has hung up cannot be asked: nothing waits.
    int waiting = 0;
    if (ioctl(TerminalFd(), FIONREAD, &waiting) != 0 || waiting <= 0)
        return kNoKeystroke;
    // Only a byte already waiting: waiting here for the next key would hold up the delay.
    unsigned char byte;
    if (ReadWaitingByte(TerminalFd(), byte) <= 0)
        return kNoKeystroke;

    // The rest of the keystroke, one byte at a time and only until it is complete: a terminal
    // has no way to take back a byte read past the keystroke.
    KeystrokeDecoder keystroke;
    const int first = byte;
    bool complete = keystroke.Add(byte);
    std::int64_t deadlineNs = MonotonicNs() + kRestOfKeystrokeNs;
    while (!complete && ReadNextByte(TerminalFd(), byte, deadlineNs) > 0)
        complete = keystroke.Add(byte);
    // Which key it was plays no part: a one-code key gives its first byte (never 0).
    return keystroke.TwoCodes() ? 0 : first;
}

// The keystroke the last look took, until it is read. Other waits may read the same terminal,
// and polls of waits started together fall at the same moment: a look that only counted the
// bytes waiting could see a key that another wait then takes, and a wait would end by a key it
// never read (one key ending two waits, and the next key typed echoed at the shell).
int heldKeystroke = kNoKeystroke;

}  // namespace

bool KeystrokeWaiting()
{
    if (heldKeystroke != kNoKeystroke)
        return true;
    // Looked at on every poll, so that a job moved to the background never reads (the terminal
    // would stop it) and one brought to the foreground starts to.
    if (!SetModeForForeground())
        return false;
    heldKeystroke = TakeKeystroke();
    return heldKeystroke != kNoKeystroke;
}

int ReadKeystroke()
{
    if (heldKeystroke == kNoKeystroke && !KeystrokeWaiting())
        return kNoKeystroke;
    const int code = heldKeystroke;
    heldKeystroke = kNoKeystroke;
    return code;
}
