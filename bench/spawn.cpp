// One measured run of a command, for bench/measure.py.
//
//   spawn [--stdin null|pipe|pty] [--ctty] [--key-at SECONDS] [--key BYTE] [--crowd N]
//         -- PROGRAM ARGS...
//   spawn --idle-sessions N
//
// Starts the command in a session of its own, standard output and error on /dev/null, and
// standard input from /dev/null, from a pipe that never delivers (its write end held open
// here), or from a pseudo-terminal. With --ctty the pseudo-terminal is the command's
// controlling terminal. With --key-at it types one key on the terminal at that many seconds
// after the start, once the terminal is out of canonical mode and echo (the command is then
// ready for keys): the byte --key gives (as a number; 3 is Ctrl+C), or "k". With --crowd the
// command's session holds N idle processes beside it, in a process group of their own so that
// no key reaches them, made before the start is taken and ended after the figures are.
//
// --idle-sessions keeps N idle processes, each in a session of its own, until its standard input
// ends; it says "ready" once they all run.
//
// Prints one line: wall seconds (from before fork to after wait4), user + system seconds and
// peak resident kilobytes from wait4's rusage, the exit status (or 128 + signal), and the
// seconds from the key to the end (-1 without a key).
//
// Kept small and built static: the peak resident size that wait4 reports covers the child
// from fork to exit, so the launcher's own image before exec counts in it; a small static
// launcher keeps that part well below what any dynamically linked command needs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

double Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void SleepUntil(double when)
{
    for (;;) {
        double left = when - Now();
        if (left <= 0)
            return;
        timespec duration{static_cast<time_t>(left),
                          static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
        nanosleep(&duration, nullptr);
    }
}

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "spawn: %s: %s\n", what, std::strerror(errno));
    std::exit(125);
}

// Forks count processes that do nothing until killed: each in a session of its own (group
// -1), or in that process group (0: a group of its own).
// The process ids.
std::vector<pid_t> Idle(long count, pid_t group)
{
    std::vector<pid_t> idle;
    for (long n = 0; n < count; ++n) {
        pid_t pid = fork();
        if (pid < 0)
            Die("fork for the crowd");
        if (pid == 0) {
            if (group < 0)
                setsid();
            else
                setpgid(0, group);
            for (;;)
                pause();
        }
        idle.push_back(pid);
    }
    return idle;
}

int IdleSessions(long count)
{
    std::vector<pid_t> idle = Idle(count, -1);
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    for (pid_t pid : idle)
        kill(pid, SIGKILL);
    for (pid_t pid : idle)
        waitpid(pid, nullptr, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* input = "null";
    bool ctty = false;
    double keyAt = -1;
    char key = 'k';
    long crowd = 0;
    if (argc == 3 && std::strcmp(argv[1], "--idle-sessions") == 0)
        return IdleSessions(std::atol(argv[2]));
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdin") == 0 && i + 1 < argc)
            input = argv[++i];
        else if (std::strcmp(argv[i], "--ctty") == 0)
            ctty = true;
        else if (std::strcmp(argv[i], "--key-at") == 0 && i + 1 < argc)
            keyAt = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc)
            key = static_cast<char>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--crowd") == 0 && i + 1 < argc)
            crowd = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: spawn [--stdin null|pipe|pty] [--ctty] [--key-at S] [--key BYTE]"
                             " [--crowd N] -- PROGRAM ARGS...\n");
        return 125;
    }
    const bool pty = std::strcmp(input, "pty") == 0 || ctty || keyAt >= 0;

    int master = -1;
    int slave = -1;
    const char* slavePath = nullptr;
    if (pty) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            Die("no pseudo-terminal");
        slavePath = ptsname(master);
        slave = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);  // held, to read its mode
        if (slave < 0)
            Die("cannot open the pseudo-terminal");
    }
    int pipeEnds[2] = {-1, -1};
    if (std::strcmp(input, "pipe") == 0 && pipe2(pipeEnds, O_CLOEXEC) != 0)
        Die("pipe");

    // The crowd's process group, told by the child once the crowd runs: the start is taken then.
    int crowdReady[2] = {-1, -1};
    if (crowd > 0 && (pipe2(crowdReady, O_CLOEXEC) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0))
        Die("pipe");

    double start = Now();
    const pid_t pid = fork();
    if (pid < 0)
        Die("fork");
    if (pid == 0) {
        setsid();
        if (crowd > 0) {
            const pid_t group = Idle(1, 0)[0];
            setpgid(group, group);
            Idle(crowd - 1, group);
            if (write(crowdReady[1], &group, sizeof group) != sizeof group)
                _exit(126);
        }
        int in = -1;
        if (ctty) {
            int terminal = open(slavePath, O_RDWR);  // the first terminal a leader opens
            if (terminal < 0)
                _exit(126);
            if (std::strcmp(input, "pty") == 0)
                in = terminal;
        }
        if (in < 0 && std::strcmp(input, "pty") == 0)
            in = open(slavePath, O_RDWR | O_NOCTTY);
        if (in < 0 && std::strcmp(input, "pipe") == 0)
            in = pipeEnds[0];
        if (in < 0)
            in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[i], argv + i);
        _exit(127);
    }

    pid_t crowdGroup = 0;
    if (crowd > 0) {
        close(crowdReady[1]);
        if (read(crowdReady[0], &crowdGroup, sizeof crowdGroup) != sizeof crowdGroup)
            Die("no crowd");
        start = Now();
    }

    double keySent = -1;
    if (keyAt >= 0) {
        // Ready for keys: the terminal is out of canonical mode and echo.
        for (;;) {
            termios mode{};
            if (tcgetattr(slave, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0)
                break;
            if (Now() - start > 10) {
                std::fprintf(stderr, "spawn: the command never set the terminal's mode\n");
                kill(pid, SIGKILL);
                break;
            }
            usleep(500);
        }
        SleepUntil(start + keyAt);
        if (write(master, &key, 1) != 1)
            Die("cannot type");
        keySent = Now();
    }

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Die("wait4");
    }
    const double end = Now();
    // Ended, and gone before the next run starts: they are ours to reap, as the subreaper.
    if (crowdGroup > 0 && kill(-crowdGroup, SIGKILL) == 0)
        while (waitpid(-crowdGroup, nullptr, 0) > 0 || errno == EINTR) {
        }
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %.6f %ld %d %.6f\n", end - start, cpu, usage.ru_maxrss, code,
                keySent >= 0 ? end - keySent : -1.0);
    return 0;
}
