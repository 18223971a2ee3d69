// A stand-in for a wait stalled at an exact point: loaded into the command (LD_PRELOAD), it
// stops the process (SIGSTOP) just before its Nth sharing or mode call, N from
// SNOOZLET_STOP_AT_CALL: an announcement (umask), a look for other waits (the opening of
// /proc), or a change of the mode (tcsetattr). A program linked statically never loads it, and
// never stops.
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

int callsSoFar = 0;

void StopIfDue()
{
    const char* at = std::getenv("SNOOZLET_STOP_AT_CALL");
    if (at != nullptr && ++callsSoFar == std::atoi(at))
        raise(SIGSTOP);
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Open(const char* name, const char* path, int flags, va_list arguments)
{
    if (std::strcmp(path, "/proc") == 0)
        StopIfDue();
    mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
    return Next<int (*)(const char*, int, mode_t)>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    int fd = Open("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    int fd = Open("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

mode_t umask(mode_t mask)
{
    StopIfDue();
    return Next<mode_t (*)(mode_t)>("umask")(mask);
}

int tcsetattr(int fd, int when, const termios* mode)
{
    StopIfDue();
    return Next<int (*)(int, int, const termios*)>("tcsetattr")(fd, when, mode);
}
}
