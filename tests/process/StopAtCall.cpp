// A stand-in for a wait stalled at an exact point: loaded into the command (LD_PRELOAD), it
// stops the process (SIGSTOP) just before its Nth lock or mode call, N from
// SNOOZLET_STOP_AT_CALL; lock calls are fcntl's F_SETLK and F_GETLK, mode calls tcsetattr.
// A program linked statically never loads it, and never stops.
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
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

int Fcntl(const char* name, int fd, int command, void* argument)
{
    if (command == F_SETLK || command == F_GETLK)
        StopIfDue();
    return Next<int (*)(int, int, void*)>(name)(fd, command, argument);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return Fcntl("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return Fcntl("fcntl64", fd, command, argument);
}

int tcsetattr(int fd, int when, const termios* mode)
{
    StopIfDue();
    return Next<int (*)(int, int, const termios*)>("tcsetattr")(fd, when, mode);
}
}
