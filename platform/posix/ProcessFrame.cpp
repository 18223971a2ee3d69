// Everything the process does before main on POSIX, in one place: linked with --wrap=main,
// the C runtime calls __wrap_main here, which calls main as __real_main.
#include <csignal>
#include <cstdlib>

#include "ConsoleInput.h"

extern "C" {

int __real_main(int argc, char** argv);

int __wrap_main(int argc, char** argv)
{
    // The usage line may go to a pipe whose reader has gone. The write then fails like any other
    // failed write (the status stays as it is) instead of ending the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // The terminal, and in the foreground non-canonical mode, for every path, the usage paths
    // included: those read no key and would not need the mode, but the frame does not read the
    // arguments (main alone does), and the mode is restored at exit before the process ends,
    // at the cost of a few dozen system calls. Registered first, so the mode is never changed
    // without being restored.
    if (std::atexit(CloseConsoleInput) == 0)
        OpenConsoleInput();
    return __real_main(argc, argv);
}
}
