// The manual page and the README against the command: every row of the page's table of seconds
// is what the command reads and waits, and every shell example of the page and of the README,
// copied as it stands, does what they say when run with the built command, keys typed at a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "ManPage.h"
#include "RowName.h"
#include "Seconds.h"
#include "Subprocess.h"
#include "UsageLine.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The table of seconds

struct SecondsRow {
    std::string argument;
    std::uint32_t delay;  // the milliseconds the argument reads as
    std::uint32_t waits;  // the milliseconds the command really waits
    std::string line;     // as written in the page
};

// What the command waits for a delay: the timer's limits as the page states them, which the
// timers' own tests hold the timers to.
std::uint32_t WaitFor(std::uint32_t delay)
{
    return std::clamp<std::uint32_t>(delay, 10, 0x7FFFFFFF);
}

std::uint32_t Milliseconds(const std::string& cell, const std::string& line)
{
    std::size_t end = 0;
    unsigned long long value = std::stoull(cell, &end);
    if (end != cell.size() || value > UINT32_MAX)
        throw std::runtime_error("not a count of milliseconds: " + line);
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, '\t'))
        cells.push_back(cell);
    return cells;
}

// The rows of the table whose heading is "Argument", "Delay" and "Waits", once or more side by
// side: each line of the table holds one argument, its delay and its wait per column group.
std::vector<SecondsRow> ReadSecondsTable()
{
    const std::string kGroup = "Argument\tDelay\tWaits";
    std::vector<std::string> lines = ManPageLines(SNOOZLET_MAN_PAGE);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(kGroup, 0) != 0)
            continue;
        std::vector<SecondsRow> rows;
        for (std::size_t j = i + 1; j < lines.size() && lines[j] != ".TE"; ++j) {
            if (lines[j] == "_")
                continue;
            std::vector<std::string> cells = SplitTabs(lines[j]);
            if (cells.empty() || cells.size() % 3 != 0)
                throw std::runtime_error("table row without both counts: " + lines[j]);
            for (std::size_t group = 0; group < cells.size(); group += 3) {
                std::string argument = RoffText(cells[group]);
                // The quotes only show where the blanks are.
                if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
                    argument = argument.substr(1, argument.size() - 2);
                rows.push_back({argument, Milliseconds(cells[group + 1], lines[j]),
                                Milliseconds(cells[group + 2], lines[j]), lines[j]});
            }
        }
        return rows;
    }
    throw std::runtime_error("no table of seconds in " SNOOZLET_MAN_PAGE);
}

TEST(ManPageSeconds, EveryRowIsWhatTheCommandReadsAndWaits)
{
    std::vector<SecondsRow> rows = ReadSecondsTable();
    ASSERT_FALSE(rows.empty());
    for (const SecondsRow& row : rows) {
        SCOPED_TRACE("argument \"" + row.argument + "\", page line: " + row.line);
        std::uint32_t delay = SecondsToMilliseconds(ReadSeconds(row.argument.c_str()));
        EXPECT_EQ(delay, row.delay);
        EXPECT_EQ(WaitFor(delay), row.waits);
    }
}

TEST(ManPageSeconds, ShowEveryDocumentedArgumentAndTheOutOfRangeCases)
{
    const char* const kPromised[] = {
        "5",    "1.5",  ".5",   "2.5E-1", "1e1",   "0.001",   "0.0005",
        "0.3",  "  7",  "1,5",  "0x10",   "abc",   "--help",  "INF",
        "inf",  "-?",   "/h",   "",       "-1",    "3000000", "4294967.296",
        "+INF", "-INF", "+NAN", "-NAN",   "1e400", "1e16",    "4294968",
    };
    std::set<std::string> shown;
    for (const SecondsRow& row : ReadSecondsTable())
        shown.insert(row.argument);
    for (const char* argument : kPromised)
        EXPECT_EQ(shown.count(argument), 1u) << "the page has no row for \"" << argument << "\"";
}

// ---------------------------------------------------------------------------------------------
// The shell examples of the page and of the README, run as they are written

// When to type at the terminal, counted from when the first wait has the terminal.
struct Typing {
    double afterSeconds;
    const char* bytes;
};

struct ExampleRow : NamedRow {
    const char* marks;                   // a line that only this example holds
    std::vector<std::string> arguments;  // given to the script
    const char* typedAhead;              // typed before the script starts
    std::vector<Typing> typing;
    int status;                      // the script's exit status
    std::string output;              // everything it writes, standard error included
    double endsWithinSeconds = 0;    // 0: not bounded
    double lastsAtLeastSeconds = 0;  // 0: not bounded
    // The command is called as with an unquoted variable that is empty: no argument, status 2,
    // as the examples must keep apart from a key.
    bool commandGetsNoArgument = false;
};

// clang-format off
const ExampleRow kManPageShellExamples[] = {
    {"GoOnByTime", "go on now.'\nsnoozlet 5\n", {}, "", {}, 0, "Press any key to go on now.\n"},
    {"GoOnByKey", "go on now.'\nsnoozlet 5\n", {}, "", {{0.3, " "}}, 1,
     "Press any key to go on now.\n"},
    // A key typed before the wait ends it at its first look, as the page warns.
    {"GoOnByAKeyTypedAhead", "go on now.'\nsnoozlet 5\n", {}, "t", {}, 1,
     "Press any key to go on now.\n", 2.5},
    {"BackupRuns", "    0) run-backup ;;\n", {}, "", {}, 0,
     "The backup starts in 5 seconds; press any key to cancel.\nbackup running\n"},
    {"BackupCancelledByEnter", "    0) run-backup ;;\n", {}, "", {{0.3, "\r"}}, 0,
     "The backup starts in 5 seconds; press any key to cancel.\nBackup cancelled.\n"},
    {"BackupNotRunWhenTheCommandCannotWait", "    0) run-backup ;;\n", {}, "", {}, 2,
     "The backup starts in 5 seconds; press any key to cancel.\n" + kUsageLine +
     "snoozlet could not wait.\n",
     0, 0, true},
    {"SetEByTime", "set -e\n", {}, "", {}, 0, "Press any key to go on now.\nGoing on.\n"},
    {"SetEByKey", "set -e\n", {}, "", {{0.3, "y"}}, 0,
     "Press any key to go on now.\nGoing on.\n"},
    {"SetEEndsWithStatus2WhenTheCommandCannotWait", "set -e\n", {}, "", {}, 2,
     "Press any key to go on now.\n" + kUsageLine, 0, 0, true},
    {"TrapGoesOnAfterAKey", "trap 'echo \"Stopped.\"; exit 130' INT\n", {}, "", {{0.3, "g"}},
     0, "Press any key to go on now, or Ctrl+C to stop.\nGoing on.\n"},
    {"TrapSaysStoppedOnCtrlC", "trap 'echo \"Stopped.\"; exit 130' INT\n", {}, "",
     {{0.3, "\x03"}}, 130, "Press any key to go on now, or Ctrl+C to stop.\nStopped.\n"},
    {"PausesBetweenLines", "fast=no\n", {}, "", {}, 0, "one\ntwo\nthree\n"},
    {"KeySkipsTheRestOfThePauses", "fast=no\n", {}, "", {{0.3, "q"}}, 0, "one\ntwo\nthree\n",
     2.5},
    {"CheckWaitsForANumber", "case $1 in\n", {"0.3"}, "", {}, 0, ""},
    {"CheckLetsAKeyEndTheWait", "case $1 in\n", {"5"}, "", {{0.3, "k"}}, 1, ""},
    {"CheckRefusesAWord", "case $1 in\n", {"--help"}, "", {}, 2,
     "not a number of seconds: '--help'\n"},
    {"CheckRefusesEmpty", "case $1 in\n", {""}, "", {}, 2, "not a number of seconds: ''\n"},
    {"CheckRefusesALonePoint", "case $1 in\n", {"."}, "", {}, 2,
     "not a number of seconds: '.'\n"},
    {"CheckRefusesTwoPoints", "case $1 in\n", {"1.2.3"}, "", {}, 2,
     "not a number of seconds: '1.2.3'\n"},
    {"CheckRefusesANegative", "case $1 in\n", {"-1"}, "", {}, 2,
     "not a number of seconds: '-1'\n"},
    {"CheckRefusesAComma", "case $1 in\n", {"1,5"}, "", {}, 2,
     "not a number of seconds: '1,5'\n"},
    {"CheckRefusesAUnit", "case $1 in\n", {"2m"}, "", {}, 2, "not a number of seconds: '2m'\n"},
    // Without the discarding line the key typed ahead would end the wait a quarter second in.
    {"BashDiscardsKeysTypedAhead", "#!/bin/bash\n", {}, "early", {}, 0, "", 0, 4.5},
    {"BashLetsAKeyDuringTheWaitEndIt", "#!/bin/bash\n", {}, "", {{0.3, "d"}}, 1, "", 2.5},
};
// clang-format on

// clang-format off
const ExampleRow kReadmeShellExamples[] = {
    {"WaitThenUsageLine", "snoozlet 2.5 ", {}, "", {}, 3, kUsageLine, 0, 2.4},
    {"KeyThenUsageLine", "snoozlet 2.5 ", {}, "", {{0.3, "r"}}, 3, kUsageLine, 2},
    {"ScriptGoesOnByTime", "set -e\n", {"0.5"}, "", {}, 0,
     "Going on in 0.5 seconds; press any key to go on now.\nGoing on.\n"},
    {"ScriptGoesOnByKey", "set -e\n", {}, "", {{0.3, "s"}}, 0,
     "Going on in 5 seconds; press any key to go on now.\nGoing on.\n", 2.5},
    {"ScriptEndsWithStatus2WhenTheCommandCannotWait", "set -e\n", {}, "", {}, 2,
     "Going on in 5 seconds; press any key to go on now.\n" + kUsageLine, 0, 0,
     true},
};
// clang-format on

std::vector<std::string> ManPageShellExamples()
{
    std::vector<std::string> shell;
    for (const std::string& example : ManPageExamples(SNOOZLET_MAN_PAGE))
        if (!IsBatchExample(example))
            shell.push_back(example);
    return shell;
}

std::vector<std::string> ReadmeShellExamples()
{
    return FencedBlocks(SNOOZLET_README, "sh");
}

// Runs the example as a script at a pseudo-terminal of its own, with the command (or, for the
// rows that ask for it, the command without its argument) on the PATH as snoozlet.
class ShellExample : public testing::TestWithParam<ExampleRow> {
protected:
    PseudoTerminal pty;
    termios before{};
    std::filesystem::path folder;

    void SetUp() override
    {
        before = pty.Mode();
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::path(SNOOZLET_TEST_FILES) / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The command by its own name, and the one program the examples call that stands for
        // the script writer's own.
        if (GetParam().commandGetsNoArgument)
            WriteProgram("snoozlet", std::string("#!/bin/sh\nexec ") + SNOOZLET_PATH + "\n");
        else
            std::filesystem::create_symlink(SNOOZLET_PATH, folder / "snoozlet");
        WriteProgram("run-backup", "#!/bin/sh\necho 'backup running'\n");
    }

    void WriteProgram(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name) << text;
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    }

    // True once a wait has the terminal: out of canonical mode and echo.
    bool WaitHoldsTheTerminal(double seconds) const
    {
        double deadline = MonotonicSeconds() + seconds;
        do {
            if ((pty.Mode().c_lflag & (ICANON | ECHO)) == 0)
                return true;
            usleep(5000);
        } while (MonotonicSeconds() < deadline);
        return false;
    }

    void Run(const std::string& example)
    {
        const ExampleRow& row = GetParam();
        std::ofstream(folder / "example.sh") << example;
        // A script that names bash is run by bash, as its first line asks.
        const std::string shell = example.rfind("#!/bin/bash\n", 0) == 0 ? "bash" : "sh";

        ChildOptions options;
        // The shell runs the script with the command on the PATH, its standard error beside
        // its output.
        options.argv = {"/bin/sh", "-c",
                        "PATH=\"$0:$PATH\" exec " + shell + " \"$0/example.sh\" \"$@\" 2>&1",
                        folder.string()};
        options.argv.insert(options.argv.end(), row.arguments.begin(), row.arguments.end());
        options.controllingTerminal = pty.slavePath;
        pty.Type(row.typedAhead);
        Child child(options);
        if (!row.typing.empty()) {
            ASSERT_TRUE(WaitHoldsTheTerminal(5)) << "no wait took the terminal";
            double start = MonotonicSeconds();
            for (const Typing& typing : row.typing) {
                double due = start + typing.afterSeconds;
                while (MonotonicSeconds() < due)
                    usleep(5000);
                pty.Type(typing.bytes);
            }
        }
        ChildResult result = child.Wait(30);
        EXPECT_TRUE(ExitedWith(result, row.status));
        EXPECT_EQ(result.stdoutBytes, row.output);
        if (row.endsWithinSeconds > 0) {
            EXPECT_LT(result.wallSeconds, row.endsWithinSeconds);
        }
        EXPECT_GE(result.wallSeconds, row.lastsAtLeastSeconds);
        termios after = pty.Mode();
        EXPECT_TRUE(after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag &&
                    after.c_cflag == before.c_cflag && after.c_lflag == before.c_lflag)
            << "the terminal's mode changed";
    }
};

class ManPageShellExample : public ShellExample {};

TEST_P(ManPageShellExample, DoesWhatThePageSays)
{
    Run(ExampleMarkedBy(ManPageShellExamples(), GetParam().marks));
}

INSTANTIATE_TEST_SUITE_P(Examples, ManPageShellExample, testing::ValuesIn(kManPageShellExamples),
                         RowName());

class ReadmeShellExample : public ShellExample {};

TEST_P(ReadmeShellExample, DoesWhatTheReadmeSays)
{
    Run(ExampleMarkedBy(ReadmeShellExamples(), GetParam().marks));
}

INSTANTIATE_TEST_SUITE_P(Examples, ReadmeShellExample, testing::ValuesIn(kReadmeShellExamples),
                         RowName());

// Every shell example of the page and every sh block of the README has a row. The page's batch
// examples run under Wine, with the Windows tests.
TEST(ManPageShellExamples, EveryExampleHasARow)
{
    ExpectEveryExampleHasARow(ManPageShellExamples(), kManPageShellExamples);
}

TEST(ReadmeShellExamples, EveryExampleHasARow)
{
    ExpectEveryExampleHasARow(ReadmeShellExamples(), kReadmeShellExamples);
}

}  // namespace
