// A test library loaded into the command (LD_PRELOAD) that watches its calls. A program linked
// statically never loads it.
//
// SNOOZLET_STOP_AT_CALL=N stands in for a wait stalled at an exact point: the process stops
// (SIGSTOP) just before its Nth sharing or mode call: publishing its saved flags (umask), a walk
// of /proc (its opening), a look at another process (the opening of its folder /proc/PID),
// telling another wait that it joined (pidfd_send_signal), or a change of the mode (tcsetattr).
//
// SNOOZLET_KILL_AT_CALL=N stands in for a wait killed outright at an exact point: the process
// kills itself (SIGKILL) just before its Nth call of those or read of the mode (tcgetattr,
// which every poll makes), counted from SNOOZLET_KILL_AFTER seconds after its start (0 without
// it).
//
// SNOOZLET_CALL_LOG=FILE appends a line to FILE for each file the process opens ("PID open
// PATH", a path relative to a directory descriptor made whole), each directory it lists
// ("PID list PATH") and each file-creation mask it sets, which is how a wait publishes its
// flags ("PID publish MASK", in octal), PID being the process's own.
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const double startSeconds = Now();
int callsSoFar = 0;
int countedForKill = 0;

void KillIfDue()
{
    const char* at = std::getenv("SNOOZLET_KILL_AT_CALL");
    const char* after = std::getenv("SNOOZLET_KILL_AFTER");
    if (at == nullptr || (after != nullptr && Now() - startSeconds < std::atof(after)))
        return;
    if (++countedForKill == std::atoi(at))
        raise(SIGKILL);
}

void StopIfDue()
{
    KillIfDue();
    const char* at = std::getenv("SNOOZLET_STOP_AT_CALL");
    if (at != nullptr && ++callsSoFar == std::atoi(at))
        raise(SIGSTOP);
}

// A process's own folder, not a file in it.
bool IsProcessFolder(const char* path)
{
    if (std::strncmp(path, "/proc/", 6) != 0 || path[6] < '0' || path[6] > '9')
        return false;
    const char* rest = path + 6 + std::strspn(path + 6, "0123456789");
    return *rest == '\0' || std::strcmp(rest, "/") == 0;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The path a descriptor stands for, as the system names it.
std::string PathOf(int fd)
{
    char path[PATH_MAX];
    ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path,
                              sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "?";
}

void Log(const char* what, int directory, const char* path)
{
    const char* file = std::getenv("SNOOZLET_CALL_LOG");
    if (file == nullptr)
        return;
    std::string line = std::to_string(getpid()) + " " + what + " ";
    if (path == nullptr)
        line += PathOf(directory);
    else if (path[0] != '/' && directory != AT_FDCWD)
        line += PathOf(directory) + "/" + path;
    else
        line += path;
    line += "\n";
    int log = Next<int (*)(const char*, int, ...)>("open")(
        file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log >= 0 && write(log, line.data(), line.size()) < 0)
        line.clear();
    if (log >= 0)
        close(log);
}

int Open(const char* name, int directory, const char* path, int flags, va_list arguments)
{
    if (std::strcmp(path, "/proc") == 0 || IsProcessFolder(path))
        StopIfDue();
    Log("open", directory, path);
    mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
    if (std::strncmp(name, "openat", 6) != 0)
        return Next<int (*)(const char*, int, mode_t)>(name)(path, flags, mode);
    return Next<int (*)(int, const char*, int, mode_t)>(name)(directory, path, flags, mode);
}

}  // namespace

extern "C" {

#define WATCH_OPEN(name)                                                                           \
    int name(const char* path, int flags, ...)                                                     \
    {                                                                                              \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        int fd = Open(#name, AT_FDCWD, path, flags, arguments);                                    \
        va_end(arguments);                                                                         \
        return fd;                                                                                 \
    }
#define WATCH_OPENAT(name)                                                                         \
    int name(int directory, const char* path, int flags, ...)                                      \
    {                                                                                              \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        int fd = Open(#name, directory, path, flags, arguments);                                   \
        va_end(arguments);                                                                         \
        return fd;                                                                                 \
    }
WATCH_OPEN(open)
WATCH_OPEN(open64)
WATCH_OPENAT(openat)
WATCH_OPENAT(openat64)

DIR* opendir(const char* path)
{
    Log("list", AT_FDCWD, path);
    return Next<DIR* (*)(const char*)>("opendir")(path);
}

DIR* fdopendir(int fd)
{
    Log("list", fd, nullptr);
    return Next<DIR* (*)(int)>("fdopendir")(fd);
}

ssize_t getdents64(int fd, void* entries, size_t size)
{
    Log("list", fd, nullptr);
    return Next<ssize_t (*)(int, void*, size_t)>("getdents64")(fd, entries, size);
}

long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long& each : argument)
        each = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_getdents64)
        Log("list", static_cast<int>(argument[0]), nullptr);
    if (number == SYS_pidfd_send_signal)
        StopIfDue();
    return Next<long (*)(long, ...)>("syscall")(number, argument[0], argument[1], argument[2],
                                                argument[3], argument[4], argument[5]);
}

mode_t umask(mode_t mask)
{
    StopIfDue();
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mask));
    Log("publish", AT_FDCWD, octal);
    return Next<mode_t (*)(mode_t)>("umask")(mask);
}

int tcsetattr(int fd, int when, const termios* mode)
{
    StopIfDue();
    return Next<int (*)(int, int, const termios*)>("tcsetattr")(fd, when, mode);
}

int tcgetattr(int fd, termios* mode)
{
    KillIfDue();
    return Next<int (*)(int, termios*)>("tcgetattr")(fd, mode);
}
}
