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
        timespec duration{
            static_cast<time_t>(left),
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
    while (read(0, &byte, 1) > 0) {}
    for (pid_t pid : idle)
        kill(pid, SIGKILL);
    for (pid_t pid : idle)
        waitpid(pid, nullptr, 0);
    return 0;
}

struct Options {
    const char* input = "null";  // null, pipe or pty
    bool ctty = false;
    double keyAt = -1;
    char key = 'k';
    long crowd = 0;
    char** command = nullptr;  // the program and its arguments
};

// The options before the command; false when there is no command.
bool ParseOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--stdin") == 0 && valued)
            options.input = argv[++i];
        else if (std::strcmp(argv[i], "--ctty") == 0)
            options.ctty = true;
        else if (std::strcmp(argv[i], "--key-at") == 0 && valued)
            options.keyAt = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--key") == 0 && valued)
            options.key = static_cast<char>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--crowd") == 0 && valued)
            options.crowd = std::atol(argv[++i]);
        else {
            i += std::strcmp(argv[i], "--") == 0 ? 1 : 0;
            break;
        }
    }
    options.command = argv + i;
    return i < argc;
}

// The pseudo-terminal, its slave side held here to read its mode.
struct Terminal {
    int master = -1;
    int slave = -1;
    const char* slavePath = nullptr;
};

Terminal OpenTerminal()
{
    Terminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0)
        Die("no pseudo-terminal");
    terminal.slavePath = ptsname(terminal.master);
    terminal.slave = open(terminal.slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.slave < 0)
        Die("cannot open the pseudo-terminal");
    return terminal;
}

// The forked child: its session, its crowd (whose group it tells on crowdReady), its standard
// streams, then the command.
[[noreturn]] void RunCommand(const Options& options, const Terminal& terminal, int pipeRead,
                             int crowdReady)
{
    setsid();
    if (options.crowd > 0) {
        const pid_t group = Idle(1, 0)[0];
        setpgid(group, group);
        Idle(options.crowd - 1, group);
        if (write(crowdReady, &group, sizeof group) != sizeof group)
            _exit(126);
    }
    const bool fromTerminal = std::strcmp(options.input, "pty") == 0;
    int in = -1;
    if (options.ctty) {
        const int controlling = open(terminal.slavePath, O_RDWR);  // the first a leader opens
        if (controlling < 0)
            _exit(126);
        if (fromTerminal)
            in = controlling;
    }
    if (in < 0 && fromTerminal)
        in = open(terminal.slavePath, O_RDWR | O_NOCTTY);
    if (in < 0 && std::strcmp(options.input, "pipe") == 0)
        in = pipeRead;
    if (in < 0)
        in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(options.command[0], options.command);
    _exit(127);
}

// Types the key at keyAt seconds after the start, once the command is ready for keys (the
// terminal out of canonical mode and echo). When the key was sent.
double TypeKey(const Options& options, const Terminal& terminal, pid_t pid, double start)
{
    for (;;) {
        termios mode{};
        if (tcgetattr(terminal.slave, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0)
            break;
        if (Now() - start > 10) {
            std::fprintf(stderr, "spawn: the command never set the terminal's mode\n");
            kill(pid, SIGKILL);
            break;
        }
        usleep(500);
    }
    SleepUntil(start + options.keyAt);
    if (write(terminal.master, &options.key, 1) != 1)
        Die("cannot type");
    return Now();
}

// Kills the crowd and reaps it (ours to reap, as the subreaper), so that it is gone before the
// next run starts.
void EndCrowd(pid_t group)
{
    if (group > 0 && kill(-group, SIGKILL) == 0)
        while (waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {}
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--idle-sessions") == 0)
        return IdleSessions(std::atol(argv[2]));
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: spawn [--stdin null|pipe|pty] [--ctty] [--key-at S] [--key BYTE]"
                     " [--crowd N] -- PROGRAM ARGS...\n");
        return 125;
    }
    const bool pty = std::strcmp(options.input, "pty") == 0 || options.ctty || options.keyAt >= 0;
    const Terminal terminal = pty ? OpenTerminal() : Terminal{};
    int pipeEnds[2] = {-1, -1};
    if (std::strcmp(options.input, "pipe") == 0 && pipe2(pipeEnds, O_CLOEXEC) != 0)
        Die("pipe");
    // The crowd's process group, told by the child once the crowd runs: the start is taken then.
    int crowdReady[2] = {-1, -1};
    if (options.crowd > 0 &&
        (pipe2(crowdReady, O_CLOEXEC) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0))
        Die("pipe");

    double start = Now();
    const pid_t pid = fork();
    if (pid < 0)
        Die("fork");
    if (pid == 0)
        RunCommand(options, terminal, pipeEnds[0], crowdReady[1]);
    pid_t crowdGroup = 0;
    if (options.crowd > 0) {
        close(crowdReady[1]);
        if (read(crowdReady[0], &crowdGroup, sizeof crowdGroup) != sizeof crowdGroup)
            Die("no crowd");
        start = Now();
    }
    const double keySent = options.keyAt >= 0 ? TypeKey(options, terminal, pid, start) : -1;

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Die("wait4");
    }
    const double end = Now();
    EndCrowd(crowdGroup);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %.6f %ld %d %.6f\n", end - start, cpu, usage.ru_maxrss, code,
                keySent >= 0 ? end - keySent : -1.0);
    return 0;
}
