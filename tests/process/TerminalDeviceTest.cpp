// The terminal a wait uses: only its controlling terminal, never standard input, and never a
// standard stream's number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CommandUnderTest.h"
#include "RowName.h"
#include "Subprocess.h"

#include "TerminalFixture.h"

namespace {

enum class NoTerminal { DevNullInput, PseudoTerminalInput };

void PrintTo(NoTerminal input, std::ostream* out)
{
    *out << (input == NoTerminal::DevNullInput ? "/dev/null" : "a pseudo-terminal");
}

class TerminalWithoutControllingTerminal : public TerminalTest,
                                           public testing::WithParamInterface<NoTerminal> {};

TEST_P(TerminalWithoutControllingTerminal, EndsByTimeAndReadsNothing)
{
    ChildOptions options = Options({"0.6"});
    options.controllingTerminal.clear();
    options.stderrPath.clear();
    // A terminal as standard input is still not the console input.
    if (GetParam() == NoTerminal::PseudoTerminalInput)
        options.stdinPath = pty.slavePath;
    pty.Type("k");
    pty.ReadAvailable();
    ChildResult result = Child(options).Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_GE(result.wallSeconds, 0.55);
    EXPECT_LT(result.wallSeconds, 3.0);
    EXPECT_EQ(result.stdoutBytes, "");
    EXPECT_EQ(pty.TakeInput(), "k");
    ExpectModeAsBefore();
}

std::string NoTerminalName(const testing::TestParamInfo<NoTerminal>& row)
{
    return row.param == NoTerminal::DevNullInput ? "DevNull" : "PseudoTerminal";
}

INSTANTIATE_TEST_SUITE_P(StandardInput, TerminalWithoutControllingTerminal,
                         testing::Values(NoTerminal::DevNullInput, NoTerminal::PseudoTerminalInput),
                         NoTerminalName);

struct ClosedStreams : NamedRow {
    bool stdinClosed;
    bool stdoutClosed;
};

class TerminalStandardStreamsClosed : public TerminalTest,
                                      public testing::WithParamInterface<ClosedStreams> {};

// With the terminal on descriptor 1 the usage line would appear on the screen.
TEST_P(TerminalStandardStreamsClosed, UsageLineGoesNowhere)
{
    ChildOptions options = Options({});
    if (GetParam().stdinClosed)
        options.stdinPath.clear();
    options.stdoutClosed = GetParam().stdoutClosed;
    ChildResult result = Child(options).Wait(10);

    EXPECT_TRUE(ExitedWith(result, 2));
    ExpectNothingShown();
    ExpectModeAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Streams, TerminalStandardStreamsClosed,
                         testing::Values(ClosedStreams{"Output", false, true},
                                         ClosedStreams{"InputAndOutput", true, true}),
                         RowName());

// A wait opens its terminal as /dev/tty only, never by the number of the terminal's own
// device, also with no standard stream on the terminal: under a devpts instance of its own (a
// container's) that number may be someone else's terminal, whose first opening would change it.
TEST_F(TerminalTest, WaitWithoutAStreamOnTheTerminalOpensNoOtherTerminal)
{
    ChildOptions options = Options({"5"});
    options.stderrPath.clear();
    Child child(options);
    AwaitNonCanonicalMode();
    for (const std::string& file : FilesOf(child.pid()))
        EXPECT_EQ(file.rfind("/dev/pts/", 0), std::string::npos) << file;
    pty.Type("k");
    EXPECT_TRUE(ExitedWith(child.Wait(10), 1));
    ExpectModeAsBefore();
}

// With a standard stream on the terminal a wait opens the terminal again from it, not as
// /dev/tty: every user with a terminal can lock /dev/tty, and a pile of such locks would slow
// each wait's end (the system walks them at every close of it).
TEST_F(TerminalTest, WaitWithAStreamOnTheTerminalLeavesDevTtyClosed)
{
    Child child(Options({"5"}));
    AwaitNonCanonicalMode();
    std::vector<std::string> files = FilesOf(child.pid());
    EXPECT_EQ(std::count(files.begin(), files.end(), "/dev/tty"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), pty.slavePath), 1);
    pty.Type("k");
    EXPECT_TRUE(ExitedWith(child.Wait(10), 1));
    ExpectModeAsBefore();
}

}  // namespace
