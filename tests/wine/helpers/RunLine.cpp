// Test-only: starts a program with command lines given byte for byte, as a batch script or
// another program would through CreateProcess, one after another, and reports each run.
//
//   RunLine PROGRAM HEXLINE...
//
// PROGRAM is the application name; each HEXLINE is a whole command line, the program's own
// name included, two hex digits a byte (so that this helper's own command line, split by the
// C runtime, cannot change it). The program's standard output is a pipe, its standard input
// and standard error are NUL.
//
// Standard output, one line a run: "STATUS SECONDS HEXOUTPUT", where STATUS is the exit status
// (or "timeout" when it ran for a minute and was ended), SECONDS the time from just before
// CreateProcessA to the end of the process, HEXOUTPUT every byte it wrote to standard output
// ("-" for none). Exit status 0, or 2 when something here failed (the reason on a last line).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// On standard output, after the runs reported so far, where the test that reads them shows it.
[[noreturn]] void Fail(const char* what)
{
    std::printf("RunLine: %s (error %lu)\n", what, GetLastError());
    std::exit(2);
}

std::string FromHex(const char* hex)
{
    std::string bytes;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        const char pair[3] = {hex[0], hex[1], '\0'};
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair, &end, 16);
        if (*end != '\0')
            Fail("a line is not hex digits");
        bytes += static_cast<char>(value);
    }
    if (hex[0] != '\0')
        Fail("a line has an odd number of hex digits");
    return bytes;
}

// Takes what the pipe holds now, without waiting for more.
void Drain(HANDLE pipe, std::string& output)
{
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                      nullptr) ||
            got == 0)
            return;
        output.append(buffer, got);
    }
}

void Run(const char* program, std::string line, HANDLE nul, LONGLONG ticksPerSecond)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        Fail("cannot make the output pipe");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    // Wine now and then fails a start with ERROR_INTERNAL_ERROR: the new process ended while
    // Wine was still setting it up, as one whose heap lay on the page Wine maps at 0x7ffe0000
    // does (run-under-wine prevents that where the system lets it). Such a start is made
    // again, up to three in all, and timed from the one that succeeds; a program that cannot
    // start fails them all.
    for (int attempt = 1;; ++attempt) {
        QueryPerformanceCounter(&start);
        if (CreateProcessA(program, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process))
            break;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3)
            Fail("cannot start the program");
    }
    CloseHandle(writeEnd);  // the pipe ends when the program's copy of it is closed

    // The pipe is emptied while the program runs, so that no amount of output can stop it.
    std::string output;
    DWORD waited = 0;
    const DWORD kStepMs = 5;
    const DWORD kLimitMs = 60000;
    DWORD state = WAIT_TIMEOUT;
    while ((state = WaitForSingleObject(process.hProcess, kStepMs)) == WAIT_TIMEOUT &&
           waited < kLimitMs) {
        waited += kStepMs;
        Drain(readEnd, output);
    }
    QueryPerformanceCounter(&end);
    if (state == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    Drain(readEnd, output);

    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    if (state == WAIT_TIMEOUT)
        std::printf("timeout");
    else
        std::printf("%lu", status);
    std::printf(" %.6f ", static_cast<double>(end.QuadPart - start.QuadPart) /
                              static_cast<double>(ticksPerSecond));
    for (unsigned char c : output)
        std::printf("%02X", c);
    std::printf("%s\n", output.empty() ? "-" : "");

    CloseHandle(readEnd);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: RunLine PROGRAM HEXLINE...\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                             nullptr);
    if (nul == INVALID_HANDLE_VALUE)
        Fail("cannot open NUL");
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 2; i < argc; ++i)
        Run(argv[1], FromHex(argv[i]), nul, frequency.QuadPart);
    return 0;
}
