// Keys typed at a real terminal end the waits of each Windows build under Wine; nothing is
// written into the console by a test program.
//
// wine64 started with a pseudo-terminal as its controlling terminal, standard input and
// standard output gives the program a console whose host turns the terminal's bytes into
// console input records. The host begins to read the terminal only once a program of the
// console peeks at or reads its input; from then until the console ends the terminal is out of
// canonical mode and echo (ISIG stays on, so Ctrl+C is the terminal's signal), and Wine puts
// the mode back a moment after the console's last program has ended. Bytes the host has read
// but no program has taken end with the console.
//
// A row runs the command alone under wine64, or a batch script under cmd.exe that runs it once
// or more in one console and writes the status of each wait to a file.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "Escaped.h"
#include "RowName.h"
#include "Wine.h"
#include "WineConfig.h"

namespace {

enum class Launch { Alone, Script };

enum class StandardInput {
    Terminal,         // wine64's standard input is the terminal
    FileForWine,      // wine64's standard input is a file (its output still the terminal)
    FileInTheScript,  // the script gives each wait a file as standard input, as `<` does
};

struct Typing {
    bool afterReader;  // counted from when the console began to read the terminal; else the start
    int ms;
    const char* bytes;
};

struct Row : NamedRow {
    Launch launch;
    std::vector<const char*> waits;  // the command's argument, one a run
    StandardInput input;
    std::vector<Typing> typing;
    std::vector<int> statuses;  // each wait's exit status
    bool consoleReads;          // the console reads the terminal during the run
    const char* echoed;         // everything the terminal shows by the end
    const char* left;           // what the terminal's next reader gets afterwards
    double endsWithinSeconds;   // of the last typing; 0: not bounded
};

// Every wait is 8 s unless a row needs the time to run out: a key that ends one ends it long
// before.
// clang-format off
const Row kRows[] = {
    {"LetterEndsTheWaitWithStatusOne", Launch::Alone, {"8"}, StandardInput::Terminal,
     {{true, 500, "k"}}, {1}, true, "", "", 3},
    // The console host makes one key press of an escape sequence that comes in one read; the
    // next wait in the same console finds nothing of it.
    {"ArrowKeyInOneWriteIsOneKeystrokeAndLeavesNothing", Launch::Script, {"8", "1.5"},
     StandardInput::Terminal, {{true, 500, "\x1b[A"}}, {1, 0}, true, "", "", 0},
    // Alt with an arrow or Home: the console host gives the key without the flag that tells the
    // cursor block from the keypad, between a press and a release of Alt, and that release
    // carries no character. One keystroke; what stays of it counts for no later wait.
    {"AltWithArrowKeyIsOneKeystroke", Launch::Script, {"8", "1.5"}, StandardInput::Terminal,
     {{true, 500, "\x1b[1;3A"}}, {1, 0}, true, "", "", 0},
    {"AltWithHomeIsOneKeystroke", Launch::Script, {"8", "1.5"}, StandardInput::Terminal,
     {{true, 500, "\x1b[1;3H"}}, {1, 0}, true, "", "", 0},
    // Split across reads, the same bytes are Esc, '[' and 'A': three keystrokes.
    {"ArrowKeyInPiecesIsThreeKeystrokes", Launch::Script, {"8", "8", "8", "1.5"},
     StandardInput::Terminal, {{true, 500, "\x1b"}, {true, 700, "[A"}}, {1, 1, 1, 0}, true, "",
     "", 0},
    {"TypeAheadIsTakenOneKeystrokeAWait", Launch::Script, {"8", "8", "1.5"},
     StandardInput::Terminal, {{true, 500, "ab"}}, {1, 1, 0}, true, "", "", 0},
    // Typed while the terminal is still canonical: the terminal echoes it, and its line
    // discipline hands it to the console once the reading begins.
    {"KeyTypedBeforeTheConsoleReadsIsEchoedButCounts", Launch::Alone, {"8"},
     StandardInput::Terminal, {{false, 0, "k"}}, {1}, true, "k", "", 6},
    // The script's console host runs before the wait starts, so it begins to read at the wait's
    // first poll, 0.25 s in (a lone command's host starts with it and may answer later, so no
    // row times a key against a lone command's polls). A wait of 2.24 s has its last poll at
    // 2 s: a key typed 1.87 s after the reading began falls in the middle of the last interval.
    {"KeyInTheLastPollIntervalStaysForTheNextWait", Launch::Script, {"2.24", "8"},
     StandardInput::Terminal, {{true, 1870, "k"}}, {0, 1}, true, "", "", 0},
    // Alone, the command's console ends with it, and so do the keys its host has read from the
    // terminal and no program took: the shell that reads the terminal next does not get them.
    {"TypeAheadLeftByALoneCommandEndsWithItsConsole", Launch::Alone, {"8"},
     StandardInput::Terminal, {{true, 500, "ab"}}, {1}, true, "", "", 3},
    {"StandardInputFromAFileInTheScriptChangesNothing", Launch::Script, {"8"},
     StandardInput::FileInTheScript, {{true, 500, "k"}}, {1}, true, "", "", 3},
    // Wine's console reads the terminal only through wine64's standard input: from a file, the
    // terminal stays canonical and untouched, the key is echoed and the wait runs out.
    {"StandardInputOfWineFromAFileLeavesTheTerminalUnread", Launch::Alone, {"3"},
     StandardInput::FileForWine, {{false, 1000, "k"}}, {0}, false, "k", "k", 0},
    // No handler is installed: the terminal's SIGINT reaches the process, and Wine's default
    // console control handling ends it at once, with status 0 (Windows gives 0xC000013A).
    {"CtrlCEndsTheProcessAtOnce", Launch::Alone, {"8"}, StandardInput::Terminal,
     {{true, 500, "\x03"}}, {0}, true, "", "", 3},
};
// clang-format on

// The whole mode, readably, for comparing the terminal before and after.
std::string Describe(const termios& mode)
{
    std::ostringstream out;
    out << std::hex << "iflag " << mode.c_iflag << " oflag " << mode.c_oflag << " cflag "
        << mode.c_cflag << " lflag " << mode.c_lflag << " cc";
    for (cc_t c : mode.c_cc)
        out << ' ' << static_cast<unsigned>(c);
    out << " speeds " << cfgetispeed(&mode) << ' ' << cfgetospeed(&mode);
    return out.str();
}

bool ConsoleReading(const termios& mode)
{
    return (mode.c_lflag & (ICANON | ECHO)) == 0;
}

using WineTerminal = WineTableTest<Row>;

TEST_P(WineTerminal, Row)
{
    const Row& row = TableRow();
    PseudoTerminal terminal;
    // A user's mode that is not the pseudo-terminal's default, so that what comes back is what
    // was found rather than a default.
    termios user = terminal.Mode();
    user.c_iflag &= ~static_cast<tcflag_t>(IXON);
    user.c_cc[VERASE] = 010;
    terminal.SetMode(user);
    const termios found = terminal.Mode();

    const std::string files = std::string(SNOOZLET_WINE_PREFIX) + "-terminal-" + Build().arch +
                              "-" + row.name;
    const std::string inputFile = files + "-input.txt";
    const std::string statusFile = files + "-statuses.txt";
    std::ofstream(inputFile) << "x\r\n";
    std::filesystem::remove(statusFile);

    std::vector<std::string> argv;
    if (row.launch == Launch::Alone) {
        argv = {Command(), row.waits.at(0)};
    } else {
        const std::string script = files + ".bat";
        std::ofstream batch(script, std::ios::binary);
        batch << "@echo off\r\n";
        for (const char* seconds : row.waits) {
            batch << '"' << WindowsPath(Command()) << "\" " << seconds;
            if (row.input == StandardInput::FileInTheScript)
                batch << " < \"" << WindowsPath(inputFile) << '"';
            batch << "\r\necho %errorlevel% >> \"" << WindowsPath(statusFile) << "\"\r\n";
        }
        argv = {"cmd.exe", "/c", WindowsPath(script)};
    }
    ChildOptions options = UnderWine(argv);
    options.controllingTerminal = terminal.slavePath;
    options.stdinPath = row.input == StandardInput::FileForWine ? inputFile : terminal.slavePath;
    options.stdoutPath = terminal.slavePath;

    // Watch the terminal's mode through the run and type each row's bytes when they are due.
    Child child(options);
    const double start = MonotonicSeconds();
    double readerAt = -1;
    double lastTyped = -1;
    bool modeChanged = false;
    bool typedTooLate = false;   // a row's "before the reading" bytes typed after it began
    double firstWaitEnded = -1;  // in a script: when its first status appeared
    size_t typed = 0;
    while (child.RunningAfter(0.001)) {
        const double now = MonotonicSeconds();
        ASSERT_LT(now - start, 90) << "still running";
        const termios mode = terminal.Mode();
        modeChanged = modeChanged || Describe(mode) != Describe(found);
        if (readerAt < 0 && ConsoleReading(mode))
            readerAt = now;
        if (row.launch == Launch::Script && firstWaitEnded < 0 &&
            std::filesystem::exists(statusFile) && std::filesystem::file_size(statusFile) > 0)
            firstWaitEnded = now;
        if (typed < row.typing.size()) {
            const Typing& next = row.typing[typed];
            const double from = next.afterReader ? readerAt : start;
            if (from >= 0 && now >= from + next.ms / 1000.0) {
                terminal.Type(next.bytes);
                lastTyped = MonotonicSeconds();
                typedTooLate = typedTooLate || (!next.afterReader && readerAt >= 0);
                ++typed;
            }
        }
    }
    const ChildResult result = child.Wait(5);
    const double end = start + result.wallSeconds;

    EXPECT_EQ(readerAt >= 0, row.consoleReads)
        << (row.consoleReads ? "Wine's console never began to read the terminal"
                             : "Wine's console read the terminal");
    if (!row.consoleReads) {
        EXPECT_FALSE(modeChanged) << "the terminal's mode was changed during the run";
    }
    ASSERT_EQ(typed, row.typing.size()) << "the run ended before all was typed";
    EXPECT_FALSE(typedTooLate) << "typed once the console read the terminal, not before";

    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    std::vector<int> statuses;
    if (row.launch == Launch::Alone) {
        statuses.push_back(result.exitCode);
    } else {
        std::ifstream lines(statusFile);
        for (int status; lines >> status;)
            statuses.push_back(status);
    }
    EXPECT_EQ(statuses, row.statuses);
    if (row.launch == Launch::Script && row.statuses.front() == 0) {
        // The key of a first wait that ran out was typed while it still ran.
        EXPECT_TRUE(firstWaitEnded >= 0 && lastTyped < firstWaitEnded)
            << "typed " << firstWaitEnded - lastTyped << " s after the first wait ended";
    }
    if (row.endsWithinSeconds > 0) {
        EXPECT_LE(end - lastTyped, row.endsWithinSeconds) << "from the last typing to the end";
    }

    // Wine puts the mode back a moment after the end, from its own server.
    termios after = terminal.Mode();
    for (double until = MonotonicSeconds() + 5;
         Describe(after) != Describe(found) && MonotonicSeconds() < until; after = terminal.Mode())
        usleep(10000);
    EXPECT_EQ(Describe(after), Describe(found)) << "the terminal's mode is put back as found";
    EXPECT_EQ(Escaped(terminal.ReadAvailable()), Escaped(row.echoed)) << "what the terminal showed";
    EXPECT_EQ(Escaped(terminal.TakeInput()), Escaped(row.left)) << "left for the next reader";
}

// Named i686_...: every row of the 32-bit build first.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Terminal, WineTerminal,
                         testing::Combine(testing::ValuesIn(kWindowsBuilds), testing::ValuesIn(kRows)),
                         ArchAndRowName());
// clang-format on

}  // namespace
