// The built command at a real pseudo-terminal: the mode is the one found afterwards on every way
// out, with the signals that end or stop the wait, and in the background.
#include <gtest/gtest.h>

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

struct WayOut : NamedRow {
    std::vector<std::string> arguments;
    bool waits;  // reaches the wait, so the mode is the wait's first
    std::function<void(Child&, const PseudoTerminal&)> act;  // after non-canonical mode is set
    int exitCode;                                            // -1: ends by endSignal instead
    int endSignal;
};

void Nothing(Child&, const PseudoTerminal&) {}

WayOut BySignal(const char* name, int signalNumber)
{
    auto send = [signalNumber](Child& child, const PseudoTerminal&) { child.Signal(signalNumber); };
    return {name, {"5"}, true, send, -1, signalNumber};
}

const WayOut kWaysOut[] = {
    {"TimeOut", {"0.6"}, true, Nothing, 0, 0},
    {"Key", {"5"}, true, [](Child&, const PseudoTerminal& pty) { pty.Type("k"); }, 1, 0},
    {"CtrlC", {"5"}, true, [](Child&, const PseudoTerminal& pty) { pty.Type("\x03"); }, -1, SIGINT},
    BySignal("SigInt", SIGINT),
    BySignal("SigQuit", SIGQUIT),
    BySignal("SigTerm", SIGTERM),
    BySignal("SigHup", SIGHUP),
    {"Usage", {}, false, Nothing, 2, 0},
    {"UsageRequest", {"/?"}, false, Nothing, 3, 0},
};

struct ModeCase : NamedRow {
    ModeChange change;
};

const ModeCase kModes[] = {
    {"AsOpened", AsOpened}, {"Unusual", Unusual}, {"FourBytesAtOnce", FourBytesAtOnce}};

class TerminalModeAfterwards : public TerminalTest,
                               public testing::WithParamInterface<std::tuple<WayOut, ModeCase>> {};

TEST_P(TerminalModeAfterwards, IsTheModeFound)
{
    const WayOut& way = std::get<0>(GetParam());
    StartMode(std::get<1>(GetParam()).change);
    Child child(Options(way.arguments));
    if (way.waits) {
        AwaitNonCanonicalMode();
        way.act(child, pty);
    }
    ChildResult result = child.Wait(10);

    if (way.exitCode >= 0) {
        EXPECT_TRUE(ExitedWith(result, way.exitCode));
    } else {
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, way.endSignal) << "ends by the signal, with its default action";
    }
    ExpectModeAsBefore();
    ExpectNothingShown();
}

std::string ModeAfterwardsName(const testing::TestParamInfo<std::tuple<WayOut, ModeCase>>& row)
{
    return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalModeAfterwards,
                         testing::Combine(testing::ValuesIn(kWaysOut), testing::ValuesIn(kModes)),
                         ModeAfterwardsName);

// A signal ignored when the command started (nohup, a shell's background job) stays ignored:
// it neither ends nor stops the wait, which runs out by time.
struct IgnoredSignal : NamedRow {
    int signalNumber;
    bool jobControl;  // so that a stop would really stop it
    std::function<void(Child&, PseudoTerminal&)> send;
    bool terminalStays;  // false: hung up, so its mode can no longer be read
};

const IgnoredSignal kIgnoredSignals[] = {
    {"HangUpUnderNohup", SIGHUP, false, [](Child&, PseudoTerminal& pty) { pty.HangUp(); }, false},
    {"CtrlC", SIGINT, false, [](Child&, PseudoTerminal& pty) { pty.Type("\x03"); }, true},
    {"CtrlBackslash", SIGQUIT, false, [](Child&, PseudoTerminal& pty) { pty.Type("\x1c"); }, true},
    {"SigTerm", SIGTERM, false, [](Child& child, PseudoTerminal&) { child.Signal(SIGTERM); }, true},
    {"CtrlZ", SIGTSTP, true, [](Child&, PseudoTerminal& pty) { pty.Type("\x1a"); }, true},
};

class TerminalSignalIgnoredAtStart : public TerminalTest,
                                     public testing::WithParamInterface<IgnoredSignal> {};

TEST_P(TerminalSignalIgnoredAtStart, StaysIgnoredAndTheWaitRunsOut)
{
    ChildOptions options = Options({"1.5"});
    options.ignoredSignals = {GetParam().signalNumber};
    options.jobControl = GetParam().jobControl;
    Child child(options);
    AwaitNonCanonicalMode();
    GetParam().send(child, pty);
    ChildResult result = child.Wait(6);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_GE(result.wallSeconds, 1.45);
    if (GetParam().terminalStays) {
        ExpectModeAsBefore();
        ExpectNothingShown();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalIgnoredAtStart,
                         testing::ValuesIn(kIgnoredSignals), RowName());
// clang-format on

// ---------------------------------------------------------------------------------------------
// Stopped and continued

struct StopWay : NamedRow {
    std::function<void(Child&, const PseudoTerminal&)> stop;
};

const StopWay kStopWays[] = {
    {"CtrlZ", [](Child&, const PseudoTerminal& pty) { pty.Type("\x1a"); }},
    {"SigTstp", [](Child& child, const PseudoTerminal&) { child.Signal(SIGTSTP); }},
    {"SigTtin", [](Child& child, const PseudoTerminal&) { child.Signal(SIGTTIN); }},
    {"SigTtou", [](Child& child, const PseudoTerminal&) { child.Signal(SIGTTOU); }},
};

// The command as a job of a shell, so that a stop really stops it.
class TerminalJob : public TerminalTest {
protected:
    ChildOptions JobOptions(const std::vector<std::string>& arguments) const
    {
        ChildOptions options = Options(arguments);
        options.jobControl = true;
        return options;
    }

    // Brought to the foreground (fg), the job has non-canonical mode again, and a key ends the
    // wait.
    void ExpectKeyEndsTheWaitAfterForeground(Child& child)
    {
        child.ContinueInForeground();
        AwaitNonCanonicalMode();
        pty.Type("k");
        ExpectEndedByTheKey(child.Wait(10));
    }
};

class TerminalStopped : public TerminalJob, public testing::WithParamInterface<StopWay> {};

// While stopped the user has the terminal as found; continued in the foreground the wait has its
// mode again and a key still ends it.
TEST_P(TerminalStopped, HasTheModeFoundUntilContinuedInTheForeground)
{
    Child child(JobOptions({"10"}));
    AwaitNonCanonicalMode();
    GetParam().stop(child, pty);
    ASSERT_TRUE(child.StoppedWithin(3));
    ExpectModeAsBefore();

    ExpectKeyEndsTheWaitAfterForeground(child);
}

INSTANTIATE_TEST_SUITE_P(StopWays, TerminalStopped, testing::ValuesIn(kStopWays), RowName());

// Continued in the background, the job leaves the terminal alone and ends by time: a read or a
// change of mode from there would stop it again.
TEST_F(TerminalJob, ContinuedInTheBackgroundWaitsOutItsTime)
{
    Child child(JobOptions({"1.5"}));
    AwaitNonCanonicalMode();
    pty.Type("\x1a");
    ASSERT_TRUE(child.StoppedWithin(3));
    child.ContinueInBackground();
    Sleep(0.3);
    ExpectModeAsBefore();
    pty.Type("k");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_EQ(pty.TakeInput(), "k");
    ExpectModeAsBefore();
}

// Non-canonical mode comes back with the job, not at the next poll: a key typed straight after fg
// is not echoed. Stopped and continued between two polls: a stop across a poll would make that
// poll fall due at once when the job goes on, which would hide a wait that sets its mode only
// when it polls.
TEST_F(TerminalJob, KeyTypedStraightAfterForegroundIsNotEchoed)
{
    Child child(JobOptions({"10"}));
    AwaitNonCanonicalMode();
    double poll = MonotonicSeconds() + 0.25;  // a little after the first poll, at the latest
    Sleep(poll + 0.02 - MonotonicSeconds());
    pty.Type("\x1a");
    ASSERT_TRUE(child.StoppedWithin(3));
    while (poll + 0.08 < MonotonicSeconds())
        poll += 0.25;  // stopped late: the same, a poll later
    Sleep(poll + 0.08 - MonotonicSeconds());
    child.ContinueInForeground();
    Sleep(0.07);  // the next poll is still 0.1 s away
    pty.Type("k");
    ChildResult result = child.Wait(10);

    ExpectEndedByTheKey(result);
}

// Started in the background and brought to the foreground, the job starts to take keys.
TEST_F(TerminalJob, BackgroundJobBroughtToTheForegroundTakesKeys)
{
    ChildOptions options = JobOptions({"10"});
    options.foreground = false;
    Child child(options);
    Sleep(0.4);
    ExpectModeAsBefore();

    ExpectKeyEndsTheWaitAfterForeground(child);
}

// ---------------------------------------------------------------------------------------------
// In the background from the start

// In the background from the start: the session's other group holds the foreground, or a shell
// does (then a read or a change of mode would stop the job, which the time would show).
class TerminalBackgroundJob : public TerminalTest, public testing::WithParamInterface<bool> {};

TEST_P(TerminalBackgroundJob, EndsByTimeAndLeavesTheTerminalAlone)
{
    ChildOptions options = Options({"1"});
    options.foreground = false;
    options.jobControl = GetParam();
    Child child(options);
    Sleep(0.4);
    ExpectModeAsBefore();
    pty.Type("k");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_GE(result.wallSeconds, 0.95);
    EXPECT_LT(result.wallSeconds, 4.0);
    EXPECT_EQ(pty.TakeInput(), "k");
    ExpectModeAsBefore();
}

std::string BackgroundName(const testing::TestParamInfo<bool>& row)
{
    return row.param ? "UnderAShell" : "BesideAForegroundGroup";
}

INSTANTIATE_TEST_SUITE_P(Leaders, TerminalBackgroundJob, testing::Bool(), BackgroundName);

// ---------------------------------------------------------------------------------------------
// Another program changes the mode during the wait

// What stty run from elsewhere on the terminal in the middle of a wait does to the mode left
// afterwards: the wait restores exactly the flags it cleared, and the other program's other
// changes stay. A user's -echo cannot be told from the wait's own mode, so the wait undoes it.
struct ModeChangedDuringTheWait : NamedRow {
    const char* stty;  // the arguments of stty
    bool changeStays;  // false: the mode afterwards is the one from before the wait
};

class TerminalModeChangedDuringTheWait
    : public TerminalTest,
      public testing::WithParamInterface<ModeChangedDuringTheWait> {
protected:
    void Stty(const char* arguments) const
    {
        std::string command = std::string("stty ") + arguments + " < '" + pty.slavePath + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_P(TerminalModeChangedDuringTheWait, LeavesTheFlagsTheWaitClearedOnAndTheOtherChanges)
{
    const ModeChangedDuringTheWait& row = GetParam();
    termios expected = before;
    if (row.changeStays) {
        Stty(row.stty);
        expected = pty.Mode();
        pty.SetMode(before);
    }
    Child child(Options({"1.2"}));
    AwaitNonCanonicalMode();
    Sleep(0.3);
    Stty(row.stty);
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_TRUE(SameMode(expected, pty.Mode()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stty, TerminalModeChangedDuringTheWait,
    testing::Values(ModeChangedDuringTheWait{"Echo", "echo", true},
                    ModeChangedDuringTheWait{"Canonical", "icanon", true},
                    ModeChangedDuringTheWait{"FlowControl", "ixon", true},
                    ModeChangedDuringTheWait{"Sane", "sane", true},
                    ModeChangedDuringTheWait{"Cooked", "-raw", true},
                    ModeChangedDuringTheWait{"SignalKeysOff", "-isig", true},
                    ModeChangedDuringTheWait{"EchoOff", "-echo", false}),
    RowName());
// clang-format on

// The everyday case: a script beside the wait reads a password, with echo off for the read.
TEST_F(TerminalTest, PasswordReadBesideTheWaitLeavesEchoOn)
{
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c",
                    "\"$0\" 1.5 & sleep 0.3; stty -echo; read -r pw; stty echo; wait",
                    CommandUnderTest()};
    options.stdinPath = pty.slavePath;
    Child child(options);
    AwaitNonCanonicalMode();
    Sleep(0.6);
    pty.Type("secret\n");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    ExpectModeAsBefore();
}

// A wait left behind in the foreground by a script that ended (sh -c 'snoozlet 2 & sleep 0.5'
// from an interactive shell): the shell takes the terminal back at once and keeps the mode it
// finds for the commands after it. The wait gives its flags back when the script ends, so the
// next command runs with them.
TEST_F(TerminalTest, WaitLeftBehindByAScriptLeavesTheNextCommandsModeAlone)
{
    if (std::system("bash --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "skipped: bash is not installed";
    // Under an emulator the signal of the script's end reaches the wait late enough to lose the
    // race most runs.
    if (*EmulatorOfCommand() != '\0')
        GTEST_SKIP() << "skipped: under " << EmulatorOfCommand()
                     << " the wait hears of the script's end too late to narrow this race";
    constexpr int kRuns = 5;
    int changed = 0;
    for (int run = 0; run < kRuns; ++run) {
        ChildOptions options = Options({});
        options.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
        options.stdinPath = options.stdoutPath = pty.slavePath;
        Child shell(options);
        Sleep(0.5);
        pty.Type("sh -c '\"" + std::string(CommandUnderTest()) + "\" 1 & sleep 0.3'\n");
        Sleep(2);
        pty.Type("sleep 1\n");
        Sleep(0.5);
        termios during = pty.Mode();
        if ((during.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO) || (during.c_iflag & IXON) == 0)
            ++changed;
        pty.Type("exit\n");
        shell.Wait(10);
        pty.ReadAvailable();
        pty.SetMode(before);
    }
    std::printf("%d of %d commands after the script ran without echo\n", changed, kRuns);
    // A narrow race remains, bash reading the mode as the wait gives it back; a wait that gave
    // it back only at its next poll lost every run.
    EXPECT_LE(changed, 2);
}

// A program beside the wait that takes the terminal in a no-echo mode of its own, as a pager
// does (which clears ECHOE and ECHOK too), keeps it when the wait ends: canonical mode and
// echo turned on under it would make it read keys as lines, and echo them.
TEST_F(TerminalTest, PagersModeIsLeftAloneWhenTheWaitEnds)
{
    Child child(Options({"1"}));
    AwaitNonCanonicalMode();
    termios pager = NonCanonicalModeOf(before);
    pager.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOK | ECHONL);
    pager.c_cc[VMIN] = 1;
    pager.c_cc[VTIME] = 0;
    pty.SetMode(pager);
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_TRUE(SameMode(pager, pty.Mode()));
}

}  // namespace
