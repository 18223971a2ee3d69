// The manual page against the command: every row of its table of seconds is what the command
// reads and waits, and every shell example, copied from the page as it stands, does what the
// page says when run with the built command, keys typed at a real pseudo-terminal.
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

// The rows of the table whose heading starts with "Argument", "Delay (ms)" and "Waits (ms)".
std::vector<SecondsRow> ReadSecondsTable()
{
    std::vector<std::string> lines = ManPageLines(SNOOZLET_MAN_PAGE);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Argument\tDelay (ms)\tWaits (ms)", 0) != 0)
            continue;
        std::vector<SecondsRow> rows;
        for (std::size_t j = i + 1; j < lines.size() && lines[j] != ".TE"; ++j) {
            if (lines[j] == "_")
                continue;
            std::vector<std::string> cells = SplitTabs(lines[j]);
            if (cells.size() < 3)
                throw std::runtime_error("table row without both counts: " + lines[j]);
            std::string argument = RoffText(cells[0]);
            // The quotes only show where the blanks are.
            if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
                argument = argument.substr(1, argument.size() - 2);
            rows.push_back({argument, Milliseconds(cells[1], lines[j]),
                            Milliseconds(cells[2], lines[j]), lines[j]});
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
        "5",    "1.5",  ".5",   "2.5E-1", "1e1",   "0.001",   "0.0005", "0.3",         "  7",
        "1,5",  "0x10", "abc",  "--help", "INF",   "inf",     "-?",     "/h",          "",
        "-1",   "3000000", "4294967.296", "+INF", "-INF",   "+NAN",   "-NAN",        "1e400",
        "1e16",
    };
    std::set<std::string> shown;
    for (const SecondsRow& row : ReadSecondsTable())
        shown.insert(row.argument);
    for (const char* argument : kPromised)
        EXPECT_EQ(shown.count(argument), 1u) << "the page has no row for \"" << argument << "\"";
}

// ---------------------------------------------------------------------------------------------
// The shell examples, run as the page writes them

// When to type at the terminal, counted from when the first wait has the terminal.
struct Typing {
    double afterSeconds;
    const char* bytes;
};

struct ExampleRow {
    const char* name;
    const char* marks;                   // a line that only this example of the page holds
    std::vector<std::string> arguments;  // given to the script
    std::vector<Typing> typing;
    int status;                          // the script's exit status
    const char* output;                  // everything it writes, standard error included
    double endsWithinSeconds = 0;        // 0: not bounded
};

void PrintTo(const ExampleRow& row, std::ostream* out)
{
    *out << row.name;
}

const ExampleRow kShellExamples[] = {
    {"GoOnByTime", "snoozlet 5\n", {}, {}, 0, "Press any key to go on now.\n"},
    {"GoOnByKey", "snoozlet 5\n", {}, {{0.3, " "}}, 1, "Press any key to go on now.\n"},
    {"BackupRuns", "    run-backup\n", {}, {}, 0,
     "The backup starts in 5 seconds; press any key to cancel.\nbackup running\n"},
    {"BackupCancelled", "    run-backup\n", {}, {{0.3, "n"}}, 0,
     "The backup starts in 5 seconds; press any key to cancel.\nBackup cancelled.\n"},
    {"OutcomeTimeIsUp", "case $? in\n", {}, {}, 0, "time is up\n"},
    {"OutcomeKey", "case $? in\n", {}, {{0.3, "\r"}}, 0, "a key was pressed\n"},
    {"PausesBetweenLines", "fast=no\n", {}, {}, 0, "one\ntwo\nthree\n"},
    {"KeySkipsTheRestOfThePauses", "fast=no\n", {}, {{0.3, "q"}}, 0, "one\ntwo\nthree\n", 2.5},
    {"SetEByTime", "set -e\n", {}, {}, 0, "Press any key to go on now.\nGoing on.\n"},
    {"SetEByKey", "set -e\n", {}, {{0.3, "y"}}, 0, "Press any key to go on now.\nGoing on.\n"},
    {"TrapGoesOnAfterAKey", "trap 'echo \"Stopped.\"; exit 130' INT\n", {}, {{0.3, "g"}}, 0,
     "Press any key to go on now, or Ctrl+C to stop.\nGoing on.\n"},
    {"TrapSaysStoppedOnCtrlC", "trap 'echo \"Stopped.\"; exit 130' INT\n", {}, {{0.3, "\x03"}},
     130, "Press any key to go on now, or Ctrl+C to stop.\nStopped.\n"},
    {"CheckWaitsForANumber", "seconds=$1\n", {"0.3"}, {}, 0, ""},
    {"CheckLetsAKeyEndTheWait", "seconds=$1\n", {"5"}, {{0.3, "k"}}, 1, ""},
    {"CheckRefusesAWord", "seconds=$1\n", {"--help"}, {}, 2,
     "not a number of seconds: '--help'\n"},
    {"CheckRefusesEmpty", "seconds=$1\n", {""}, {}, 2, "not a number of seconds: ''\n"},
    {"CheckRefusesALonePoint", "seconds=$1\n", {"."}, {}, 2, "not a number of seconds: '.'\n"},
    {"CheckRefusesTwoPoints", "seconds=$1\n", {"1.2.3"}, {}, 2,
     "not a number of seconds: '1.2.3'\n"},
    {"CheckRefusesANegative", "seconds=$1\n", {"-1"}, {}, 2, "not a number of seconds: '-1'\n"},
    {"CheckRefusesAComma", "seconds=$1\n", {"1,5"}, {}, 2, "not a number of seconds: '1,5'\n"},
};

std::vector<std::string> ShellExamples()
{
    std::vector<std::string> shell;
    for (const std::string& example : ManPageExamples(SNOOZLET_MAN_PAGE))
        if (!IsBatchExample(example))
            shell.push_back(example);
    return shell;
}

class ManPageShellExample : public testing::TestWithParam<ExampleRow> {
protected:
    PseudoTerminal pty;
    termios before{};
    std::filesystem::path folder;

    void SetUp() override
    {
        before = pty.Mode();
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::path(SNOOZLET_TEST_FILES) / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The command by its own name, and the one program the examples call that stands for
        // the script writer's own.
        std::filesystem::create_symlink(SNOOZLET_PATH, folder / "snoozlet");
        std::ofstream backup(folder / "run-backup");
        backup << "#!/bin/sh\necho 'backup running'\n";
        backup.close();
        std::filesystem::permissions(folder / "run-backup", std::filesystem::perms::owner_all);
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
};

TEST_P(ManPageShellExample, DoesWhatThePageSays)
{
    const ExampleRow& row = GetParam();
    const std::string script = (folder / "example.sh").string();
    std::ofstream(script) << ExampleMarkedBy(ShellExamples(), row.marks);

    ChildOptions options;
    // sh runs the script with the command on the PATH, its standard error beside its output.
    options.argv = {"/bin/sh", "-c", "PATH=\"$0:$PATH\" exec sh \"$0/example.sh\" \"$@\" 2>&1",
                    folder.string()};
    options.argv.insert(options.argv.end(), row.arguments.begin(), row.arguments.end());
    options.controllingTerminal = pty.slavePath;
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
    termios after = pty.Mode();
    EXPECT_TRUE(after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag &&
                after.c_cflag == before.c_cflag && after.c_lflag == before.c_lflag)
        << "the terminal's mode changed";
}

INSTANTIATE_TEST_SUITE_P(Examples, ManPageShellExample, testing::ValuesIn(kShellExamples),
                         RowName());

// Every shell example of the page has a row, so that a new example cannot go untested. The
// batch examples run under Wine, with the Windows tests.
TEST(ManPageShellExamples, EveryExampleHasARow)
{
    std::vector<std::string> marks;
    for (const ExampleRow& row : kShellExamples)
        marks.push_back(row.marks);
    for (const std::string& example : ExamplesWithoutRow(ShellExamples(), marks))
        ADD_FAILURE() << "no row runs this example:\n" << example;
}

}  // namespace
