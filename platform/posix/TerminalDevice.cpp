#include "TerminalDevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

int OpenControllingTerminal()
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // Holding a closed standard stream's number would send what the command writes there (the
    // usage line) to the terminal.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// The device's number alone is not enough: /dev/tty and /dev/console give the same number but
// are files of their own, open to every user, and another devpts instance's terminal may have
// the same number. Only the controlling terminal tells its session (tcgetsid).
int OwnDeviceOf(int terminal)
{
    unsigned int device = 0;  // the kernel's encoding, which is the C library's for such numbers
    if (terminal < 0 || ioctl(terminal, TIOCGDEV, &device) != 0)
        return -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat status {};
        if (fstat(fd, &status) == 0
            && S_ISCHR(status.st_mode) && status.st_rdev == device && tcgetsid(fd) != -1)
            return fd;
    }
    return -1;
}
