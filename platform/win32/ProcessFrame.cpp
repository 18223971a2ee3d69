// Everything the process does before main on Windows, in one place: linked with --wrap=main,
// the C runtime calls __wrap_main here, which calls main as __real_main.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "CommandLine.h"
#include "ConsoleInput.h"

extern "C" {

int __real_main(int argc, char** argv);

// The C runtime splits the command line by its own conventions, which differ from the
// command's: it reads "" inside a quoted part as a literal quote ("0.""5" would be 0."5, a
// wait of 0), halves backslashes before a quote, and may expand "*" and "?" as file names.
// main gets the arguments of the process's own command line as CommandLine.h splits them.
int __wrap_main(int argc, char** argv)
{
    // The console input, closed at exit. Registered first, so it is never open unclosed.
    if (std::atexit(CloseConsoleInput) == 0)
        OpenConsoleInput();

    const char* line = GetCommandLineA();
    char* text = static_cast<char*>(std::malloc(std::strlen(line) + 1));
    if (text == nullptr)
        return __real_main(argc, argv);
    const int count = SplitCommandLine(line, text);
    char** arguments = static_cast<char**>(std::malloc((count + 1u) * sizeof(char*)));
    if (arguments == nullptr)
        return __real_main(argc, argv);
    for (int i = 0; i < count; ++i) {
        arguments[i] = text;
        text += std::strlen(text) + 1;
    }
    arguments[count] = nullptr;
    return __real_main(count, arguments);
}

// The runtime's own splitting still runs first; with this off it at least looks at no files.
int _dowildcard = 0;
}
