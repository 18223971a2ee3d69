// The built command at a real pseudo-terminal: which key presses end the wait, what they take
// from the terminal's input, and that the terminal's mode is the same afterwards on every way
// out. Bounds on times are generous (the poll is every 250 ms; builds may run beside us): they
// tell the next poll from no poll at all, not a fast machine from a slow one.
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

namespace {

void Sleep(double seconds)
{
    if (seconds <= 0)
        return;
    auto whole = static_cast<time_t>(seconds);
    timespec duration{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
    nanosleep(&duration, nullptr);
}

// Empty when a test may run processes as another user (65534, nobody's, with setpriv);
// otherwise why not.
std::string WhyNoSwitchedUser()
{
    if (geteuid() != 0)
        return "skipped: running as another user needs root (the CI runs the tests as root)";
    if (std::system("setpriv --version > /dev/null 2>&1") != 0)
        return "skipped: setpriv (util-linux) is not installed";
    std::string runs = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x '";
    if (std::system((runs + CommandUnderTest() + "'").c_str()) != 0)
        return "skipped: user 65534 cannot run the built command (a directory on its path is"
               " closed to other users)";
    return "";
}

// Every field of two modes, with what differs spelled out.
testing::AssertionResult SameMode(const termios& expected, const termios& actual)
{
    std::ostringstream differences;
    differences << std::hex;
    auto compare = [&](const char* name, unsigned long want, unsigned long got) {
        if (want != got)
            differences << " " << name << " 0x" << want << " became 0x" << got << ";";
    };
    compare("c_iflag", expected.c_iflag, actual.c_iflag);
    compare("c_oflag", expected.c_oflag, actual.c_oflag);
    compare("c_cflag", expected.c_cflag, actual.c_cflag);
    compare("c_lflag", expected.c_lflag, actual.c_lflag);
    compare("c_line", expected.c_line, actual.c_line);
    compare("input speed", cfgetispeed(&expected), cfgetispeed(&actual));
    compare("output speed", cfgetospeed(&expected), cfgetospeed(&actual));
    for (int i = 0; i < NCCS; ++i)
        compare(("c_cc[" + std::to_string(i) + "]").c_str(), expected.c_cc[i], actual.c_cc[i]);
    if (differences.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "modes differ:" << differences.str();
}

// The mode during the wait: the one found, out of canonical mode, echo and flow control, nothing
// else changed.
termios WaitModeOf(termios found)
{
    found.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    found.c_iflag &= ~static_cast<tcflag_t>(IXON);
    return found;
}

// True once the terminal's mode is the given one, false when it is not within the time.
bool ModeBecomesOn(const PseudoTerminal& terminal, const termios& expected, double seconds)
{
    double deadline = MonotonicSeconds() + seconds;
    do {
        if (SameMode(expected, terminal.Mode()))
            return true;
        Sleep(0.005);
    } while (MonotonicSeconds() < deadline);
    return false;
}

// Variations on the mode a user may have, each applied to the pseudo-terminal's default.
using ModeChange = void (*)(termios&);

void AsOpened(termios&) {}

// Much of it changed, none of it the wait's business: all of it must come back as it was.
void Unusual(termios& mode)
{
    mode.c_lflag |= ECHONL | NOFLSH;
    mode.c_lflag &= ~static_cast<tcflag_t>(IEXTEN | ECHOCTL);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 7;
    mode.c_cc[VERASE] = 8;
    cfsetispeed(&mode, B2400);
    cfsetospeed(&mode, B2400);
}

void SignalKeysOff(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
}

void EchoNewline(termios& mode)
{
    mode.c_lflag |= ECHONL;
}

// Each of the two flags that the wait clears already off (stty -echo, stty -icanon).
void EchoOff(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
}

void CanonicalModeOff(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
}

void FlowControlOff(termios& mode)
{
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
}

// Reads of whole groups of four bytes: a poll for input would not report a single byte.
void FourBytesAtOnce(termios& mode)
{
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 0;
}

class TerminalTest : public testing::Test {
protected:
    PseudoTerminal pty;
    termios before{};

    // Sets the terminal's mode for the test and keeps it as the mode to compare with.
    void StartMode(ModeChange change)
    {
        termios mode = pty.Mode();
        change(mode);
        pty.SetMode(mode);
        before = pty.Mode();
        ASSERT_TRUE(SameMode(mode, before)) << "the pseudo-terminal did not take the mode";
    }

    void SetUp() override { StartMode(AsOpened); }

    ChildOptions Options(const std::vector<std::string>& arguments) const
    {
        ChildOptions options;
        options.argv = {CommandUnderTest()};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.controllingTerminal = pty.slavePath;
        // As from a shell at the terminal: a standard stream on the terminal's own device,
        // through which waits sharing it learn of each other.
        options.stderrPath = pty.slavePath;
        return options;
    }

    bool ModeBecomes(const termios& expected, double seconds) const
    {
        return ModeBecomesOn(pty, expected, seconds);
    }

    // Waits until the command has the terminal in the wait's mode.
    void AwaitWaitMode() const
    {
        ASSERT_TRUE(ModeBecomes(WaitModeOf(before), 3))
            << SameMode(WaitModeOf(before), pty.Mode()).message();
    }

    void ExpectModeAsBefore() const { EXPECT_TRUE(SameMode(before, pty.Mode())); }

    // Nothing the command did reached the screen: no echo, no text.
    void ExpectNothingShown() const { EXPECT_EQ(pty.ReadAvailable(), ""); }
};

// ---------------------------------------------------------------------------------------------
// A key press ends the wait, whatever standard input is

enum class Input { DevNull, Closed, TheTerminal };

// Parameters print as their names, in test listings too.
void PrintTo(Input input, std::ostream* out)
{
    *out << (input == Input::DevNull  ? "/dev/null"
             : input == Input::Closed ? "closed"
                                      : "the terminal");
}

class TerminalKeyDuringTheWait : public TerminalTest,
                                 public testing::WithParamInterface<Input> {};

TEST_P(TerminalKeyDuringTheWait, EndsItAtTheNextPollWithStatusOneAndNoEcho)
{
    ChildOptions options = Options({"5"});
    options.stdinPath = GetParam() == Input::DevNull ? "/dev/null"
                      : GetParam() == Input::Closed  ? ""
                                                     : pty.slavePath;
    Child child(options);
    AwaitWaitMode();
    Sleep(0.3);
    double typedAt = MonotonicSeconds();
    pty.Type("k");
    ChildResult result = child.Wait(10);
    double latency = MonotonicSeconds() - typedAt;

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_LT(latency, 1.0) << "a poll every 250 ms should have taken it";
    EXPECT_EQ(pty.TakeInput(), "") << "the key is taken";
    ExpectNothingShown();
    ExpectModeAsBefore();
}

std::string InputName(const testing::TestParamInfo<Input>& row)
{
    switch (row.param) {
    case Input::DevNull: return "DevNull";
    case Input::Closed: return "Closed";
    case Input::TheTerminal: break;
    }
    return "TheTerminal";
}

INSTANTIATE_TEST_SUITE_P(StandardInput, TerminalKeyDuringTheWait,
                         testing::Values(Input::DevNull, Input::Closed, Input::TheTerminal),
                         InputName);

// ---------------------------------------------------------------------------------------------
// Exactly one keystroke is taken; what follows it stays for the next reader

struct WholeKeystroke {
    const char* name;
    std::string keystroke;
    std::string rest;  // typed in the same write, right behind it
};

void PrintTo(const WholeKeystroke& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalOneKeystroke : public TerminalTest,
                             public testing::WithParamInterface<WholeKeystroke> {};

TEST_P(TerminalOneKeystroke, IsTakenWholeAndTheRestStays)
{
    Child child(Options({"5"}));
    AwaitWaitMode();
    pty.Type(GetParam().keystroke + GetParam().rest);
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_EQ(pty.TakeInput(), GetParam().rest);
    ExpectNothingShown();
    ExpectModeAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalOneKeystroke,
                         testing::Values(WholeKeystroke{"Letter", "k", "\x1b[A"},
                                         WholeKeystroke{"UpArrow", "\x1b[A", "z"},
                                         WholeKeystroke{"F1", "\x1bOP", "z"},
                                         WholeKeystroke{"AltX", "\x1bx", "z"},
                                         WholeKeystroke{"F5", "\x1b[15~", "z"},
                                         WholeKeystroke{"CtrlRight", "\x1b[1;5C", "\x1b[B"},
                                         WholeKeystroke{"Utf8Character", "\xc3\xa9", "z"},
                                         WholeKeystroke{"CtrlAt", std::string(1, '\0'), "z"},
                                         WholeKeystroke{"Enter", "\r", "z"},
                                         WholeKeystroke{"EscapeAlone", "\x1b", ""}),
                         RowName());

// A keystroke whose bytes come in two parts (a slow line, a network): the rest that follows at
// once is taken with it, and a keystroke that has nothing more coming is not held up waiting.
struct SplitKeystroke {
    const char* name;
    std::string begun;  // typed ahead, so the first poll reads it
    std::string rest;   // typed as soon as that poll has read it; nothing when empty
    std::string left;   // what stays for the next reader
};

void PrintTo(const SplitKeystroke& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalSplitKeystroke : public TerminalTest,
                               public testing::WithParamInterface<SplitKeystroke> {};

TEST_P(TerminalSplitKeystroke, IsTakenWholeWhenTheRestFollowsAtOnce)
{
    pty.Type(GetParam().begun);
    pty.ReadAvailable();  // the echo of the line discipline, before the command ran
    Child child(Options({"5"}));
    AwaitWaitMode();
    ASSERT_TRUE(pty.InputTakenWithin(3)) << "the first poll should have read the first part";
    double readAt = MonotonicSeconds();
    if (!GetParam().rest.empty())
        pty.Type(GetParam().rest);
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_LT(MonotonicSeconds() - readAt, 1.0) << "held up waiting for more of the keystroke";
    EXPECT_EQ(pty.TakeInput(), GetParam().left);
    ExpectNothingShown();
    ExpectModeAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalSplitKeystroke,
    testing::Values(SplitKeystroke{"UpArrowAfterItsEscape", "\x1b", "[Az", "z"},
                    SplitKeystroke{"F5InItsNumber", "\x1b[1", "5~z", "z"},
                    SplitKeystroke{"Utf8CharacterAfterItsLead", "\xc3", "\xa9z", "z"},
                    SplitKeystroke{"EscapeAloneWithNothingMore", "\x1b", "", ""}),
    RowName());

TEST_F(TerminalTest, KeyTypedAheadIsTakenByTheFirstPoll)
{
    pty.Type("kz");
    pty.ReadAvailable();  // the echo of the line discipline, before the command ran
    double startedAt = MonotonicSeconds();
    Child child(Options({"5"}));
    ChildResult result = child.Wait(10);
    double took = MonotonicSeconds() - startedAt;

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_GE(took, 0.2) << "taken before the first poll";
    EXPECT_LT(took, 1.5) << "not taken by the first poll";
    EXPECT_EQ(pty.TakeInput(), "z");
    ExpectModeAsBefore();
}

class TerminalDelayShorterThanThePoll : public TerminalTest,
                                        public testing::WithParamInterface<const char*> {};

TEST_P(TerminalDelayShorterThanThePoll, LeavesAWaitingKeyUnread)
{
    pty.Type("k");
    pty.ReadAvailable();
    Child child(Options({GetParam()}));
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_EQ(pty.TakeInput(), "k");
    ExpectModeAsBefore();
}

std::string DelayName(const testing::TestParamInfo<const char*>& row)
{
    return row.index == 0 ? "Zero" : "Tenth";
}

INSTANTIATE_TEST_SUITE_P(Delays, TerminalDelayShorterThanThePoll, testing::Values("0", "0.1"),
                         DelayName);

// ---------------------------------------------------------------------------------------------
// The mode as found, on every way out

struct WayOut {
    const char* name;
    std::vector<std::string> arguments;
    bool waits;                            // reaches the wait, so the mode is the wait's first
    std::function<void(Child&, const PseudoTerminal&)> act;  // after the wait's mode is set
    int exitCode;                          // -1: ends by endSignal instead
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

struct ModeCase {
    const char* name;
    ModeChange change;
};

void PrintTo(const WayOut& row, std::ostream* out)
{
    *out << row.name;
}

void PrintTo(const ModeCase& row, std::ostream* out)
{
    *out << row.name;
}

const ModeCase kModes[] = {
    {"AsOpened", AsOpened}, {"Unusual", Unusual}, {"FourBytesAtOnce", FourBytesAtOnce}};

class TerminalModeAfterwards
    : public TerminalTest,
      public testing::WithParamInterface<std::tuple<WayOut, ModeCase>> {};

TEST_P(TerminalModeAfterwards, IsTheModeFound)
{
    const WayOut& way = std::get<0>(GetParam());
    StartMode(std::get<1>(GetParam()).change);
    Child child(Options(way.arguments));
    if (way.waits) {
        AwaitWaitMode();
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
struct IgnoredSignal {
    const char* name;
    int signalNumber;
    bool jobControl;  // so that a stop would really stop it
    std::function<void(Child&, PseudoTerminal&)> send;
    bool terminalStays;  // false: hung up, so its mode can no longer be read
};

void PrintTo(const IgnoredSignal& row, std::ostream* out)
{
    *out << row.name;
}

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
    AwaitWaitMode();
    GetParam().send(child, pty);
    ChildResult result = child.Wait(6);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_GE(result.wallSeconds, 1.45);
    if (GetParam().terminalStays) {
        ExpectModeAsBefore();
        ExpectNothingShown();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalIgnoredAtStart,
                         testing::ValuesIn(kIgnoredSignals), RowName());

// ---------------------------------------------------------------------------------------------
// Waits sharing the terminal, started and ended in any order

// Two waits in one pipeline share the terminal's foreground, and the later one finds the
// earlier one's wait mode. Whichever ends first, the terminal is left as it was before both.
TEST_F(TerminalTest, TwoWaitsInOnePipelineLeaveTheModeFound)
{
    const char* const kPipelines[] = {
        "\"$0\" 1.2 | (sleep 0.3; exec \"$0\" 0.5)",  // the later one ends first
        "\"$0\" 0.6 | (sleep 0.3; exec \"$0\" 1)",    // the earlier one ends first
    };
    for (const char* pipeline : kPipelines) {
        SCOPED_TRACE(pipeline);
        ChildOptions options = Options({});
        options.argv = {"/bin/sh", "-c", pipeline, CommandUnderTest()};
        ChildResult result = Child(options).Wait(10);
        EXPECT_TRUE(ExitedWith(result, 0));
        ExpectModeAsBefore();
        ExpectNothingShown();
    }
}

// Each wait of the pipeline reports its status on descriptor 3, the captured output.
struct SharedTerminal {
    const char* name;
    ModeChange change;     // the mode before the waits
    const char* pipeline;  // for sh -c, with the command as $0
    double keyAt;          // when a key is typed, in seconds from about the first wait's start
    const char* reports;   // the waits' reports, in the order they end
};

void PrintTo(const SharedTerminal& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalSharedByWaits : public TerminalTest,
                              public testing::WithParamInterface<SharedTerminal> {};

// Whichever wait ends first, the others keep the terminal without echo, and a key typed after
// that end ends the wait still running.
TEST_P(TerminalSharedByWaits, KeyAfterAnotherWaitEndedEndsTheOneStillWaiting)
{
    if (std::string(GetParam().pipeline).find("$SWITCHED") != std::string::npos) {
        std::string why = WhyNoSwitchedUser();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    StartMode(GetParam().change);
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c", std::string("exec 3>&1; ") + GetParam().pipeline,
                    CommandUnderTest(), pty.slavePath};
    Child child(options);
    AwaitWaitMode();
    Sleep(GetParam().keyAt);
    pty.Type("k");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_EQ(result.stdoutBytes, GetParam().reports);
    EXPECT_EQ(pty.TakeInput(), "") << "the key is taken";
    ExpectNothingShown();
    ExpectModeAsBefore();
}

const char kFirstStartedEndsFirst[] = "{ \"$0\" 1.2; echo first=$? >&3; }"
                                     " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }";

// One wait runs as another user, as after su on the same terminal: with the terminal as an
// inherited descriptor (a shell's streams), or with none (then it cannot open the device).
#define SWITCHED "SWITCHED='setpriv --reuid=65534 --regid=65534 --clear-groups'; "

INSTANTIATE_TEST_SUITE_P(
    Pipelines, TerminalSharedByWaits,
    testing::Values(
        SharedTerminal{"FirstStartedEndsFirst", AsOpened, kFirstStartedEndsFirst, 2,
                       "first=0\nlater=1\n"},
        SharedTerminal{"LaterStartedEndsFirst", AsOpened,
                       "{ \"$0\" 4; echo first=$? >&3; }"
                       " | { sleep 0.3; \"$0\" 0.9; echo later=$? >&3; }",
                       2, "later=0\nfirst=1\n"},
        // The later wait learns from the earlier one which flags to set again.
        SharedTerminal{"FirstStartedEndsFirstWithEchoOff", EchoOff, kFirstStartedEndsFirst, 2,
                       "first=0\nlater=1\n"},
        SharedTerminal{"FirstStartedEndsFirstWithCanonicalModeOff", CanonicalModeOff,
                       kFirstStartedEndsFirst, 2, "first=0\nlater=1\n"},
        SharedTerminal{"FirstStartedEndsFirstWithFlowControlOff", FlowControlOff,
                       kFirstStartedEndsFirst, 2, "first=0\nlater=1\n"},
        SharedTerminal{"SwitchedUserWithTheTerminalStartsLater", AsOpened,
                       SWITCHED "{ \"$0\" 1.2; echo first=$? >&3; } | { sleep 0.3;"
                                " $SWITCHED \"$0\" 4 <>\"$1\"; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharedTerminal{"SwitchedUserWithTheTerminalStartsFirst", AsOpened,
                       SWITCHED "{ $SWITCHED \"$0\" 1.2 <>\"$1\"; echo first=$? >&3; }"
                                " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharedTerminal{"SwitchedUserWithoutTheTerminalStartsLater", AsOpened,
                       SWITCHED "{ \"$0\" 1.2; echo first=$? >&3; }"
                                " | { sleep 0.3; $SWITCHED \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharedTerminal{"SwitchedUserWithoutTheTerminalStartsFirst", AsOpened,
                       SWITCHED "{ $SWITCHED \"$0\" 1.2; echo first=$? >&3; }"
                                " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharedTerminal{"ThreeWaitsTheMiddleOneLast", AsOpened,
                       "{ \"$0\" 0.8; echo first=$? >&3; }"
                       " | { sleep 0.2; \"$0\" 4; echo second=$? >&3; }"
                       " | { sleep 0.4; \"$0\" 1.2; echo third=$? >&3; }",
                       2.4, "first=0\nthird=0\nsecond=1\n"}),
    RowName());

// A wait killed outright (SIGKILL: none of its ways out runs) while another waits: the one left
// puts back the mode from before both, whichever of them set it.
TEST_F(TerminalTest, WaitLeftAfterAnotherWasKilledPutsTheModeBack)
{
    if (*WhyWaitsCannotShare() != '\0')
        GTEST_SKIP() << "skipped: " << WhyWaitsCannotShare();
    const char* const kScripts[] = {
        "\"$0\" 5 & setter=$!; sleep 0.4; \"$0\" 1.2 & sleep 0.4; kill -KILL $setter; wait",
        "\"$0\" 1.2 & sleep 0.4; \"$0\" 5 & joiner=$!; sleep 0.4; kill -KILL $joiner; wait",
    };
    for (const char* script : kScripts) {
        SCOPED_TRACE(script);
        ChildOptions options = Options({});
        options.argv = {"/bin/sh", "-c", script, CommandUnderTest()};
        Child child(options);
        AwaitWaitMode();
        ChildResult result = child.Wait(10);
        EXPECT_TRUE(ExitedWith(result, 0));
        EXPECT_LT(result.wallSeconds, 3.0);
        ExpectModeAsBefore();
        ExpectNothingShown();
        pty.SetMode(before);
    }
}

// Runs of a pipeline, as many as SNOOZLET_PIPELINE_RUNS says (for a stress run) or a few hundred.
int PipelineRuns()
{
    const char* runs = std::getenv("SNOOZLET_PIPELINE_RUNS");
    return runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : 300;
}

struct ShortPipeline {
    const char* name;
    const char* pipeline;  // for sh -c, with the command as $0
};

void PrintTo(const ShortPipeline& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalShortPipelines : public TerminalTest,
                               public testing::WithParamInterface<ShortPipeline> {};

// Waits that start and end at nearly the same moment look at the mode and change it in turns:
// not one run leaves the terminal otherwise than it was.
TEST_P(TerminalShortPipelines, LeaveTheModeFoundEveryRun)
{
    if (*WhyWaitsCannotShare() != '\0')
        GTEST_SKIP() << "skipped: " << WhyWaitsCannotShare();
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c", GetParam().pipeline, CommandUnderTest()};
    int runs = PipelineRuns();
    int changed = 0;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        if (!ExitedWith(Child(options).Wait(10), 0))
            ++failed;
        if (!SameMode(before, pty.Mode())) {
            ++changed;
            pty.SetMode(before);
        }
    }
    std::printf("%s: %d of %d runs left the mode changed\n", GetParam().name, changed, runs);
    EXPECT_EQ(changed, 0) << "of " << runs << " runs";
    EXPECT_EQ(failed, 0) << "of " << runs << " runs";
    ExpectNothingShown();
}

// A script's waits started with & stay in its process group: all of them in the foreground.
INSTANTIATE_TEST_SUITE_P(
    Pipelines, TerminalShortPipelines,
    testing::Values(ShortPipeline{"TwoWaits", "\"$0\" 0 | \"$0\" 0"},
                    ShortPipeline{"ThreeWaits", "\"$0\" 0 | \"$0\" 0 | \"$0\" 0"},
                    ShortPipeline{"EightAtOnce",
                                  "for i in 1 2 3 4 5 6 7 8; do \"$0\" 0 & done; wait"}),
    RowName());

// ---------------------------------------------------------------------------------------------
// Signal keys and echo flags

// Ctrl+C reaches the poll as byte 3 when the user has the signal keys off.
TEST_F(TerminalTest, CtrlCWithSignalKeysOffIsAKeystroke)
{
    StartMode(SignalKeysOff);
    Child child(Options({"5"}));
    AwaitWaitMode();
    pty.Type("\x03");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_EQ(pty.TakeInput(), "");
    ExpectModeAsBefore();
}

// ECHONL is left as found: out of canonical mode it echoes nothing.
TEST_F(TerminalTest, NewlineIsNotEchoedWithEchoNewlineOn)
{
    StartMode(EchoNewline);
    Child child(Options({"5"}));
    AwaitWaitMode();
    pty.Type("\n");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 1));
    ExpectNothingShown();
    ExpectModeAsBefore();
}

// Ctrl+S and Ctrl+Q are keys like any other: flow control is off while the wait holds the
// terminal, so neither stops nor starts the output, and it is on again afterwards.
class TerminalFlowControlKey : public TerminalTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(TerminalFlowControlKey, EndsTheWaitAndLeavesTheOutputRunning)
{
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c", "\"$0\" 5; echo status=$?", CommandUnderTest()};
    options.stdoutPath = pty.slavePath;
    Child child(options);
    AwaitWaitMode();
    pty.Type(GetParam());
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0)) << "the line after the wait was held up: output stopped";
    EXPECT_EQ(pty.ReadAvailable(), "status=1\r\n");
    EXPECT_EQ(pty.TakeInput(), "") << "the key is taken";
    ExpectModeAsBefore();
}

std::string FlowControlKeyName(const testing::TestParamInfo<const char*>& row)
{
    return row.param[0] == '\x13' ? "CtrlS" : "CtrlQ";
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalFlowControlKey, testing::Values("\x13", "\x11"),
                         FlowControlKeyName);

// ---------------------------------------------------------------------------------------------
// TerminalStopped and continued

struct StopWay {
    const char* name;
    std::function<void(Child&, const PseudoTerminal&)> stop;
};

void PrintTo(const StopWay& row, std::ostream* out)
{
    *out << row.name;
}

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
};

class TerminalStopped : public TerminalJob, public testing::WithParamInterface<StopWay> {};

// While stopped the user has the terminal as found; continued in the foreground the wait has its
// mode again and a key still ends it.
TEST_P(TerminalStopped, HasTheModeFoundUntilContinuedInTheForeground)
{
    Child child(JobOptions({"10"}));
    AwaitWaitMode();
    GetParam().stop(child, pty);
    ASSERT_TRUE(child.StoppedWithin(3));
    ExpectModeAsBefore();

    child.ContinueInForeground();
    AwaitWaitMode();
    pty.Type("k");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_EQ(pty.TakeInput(), "");
    ExpectNothingShown();
    ExpectModeAsBefore();
}

INSTANTIATE_TEST_SUITE_P(StopWays, TerminalStopped, testing::ValuesIn(kStopWays), RowName());

// Continued in the background, the job leaves the terminal alone and ends by time: a read or a
// change of mode from there would stop it again.
TEST_F(TerminalJob, ContinuedInTheBackgroundWaitsOutItsTime)
{
    Child child(JobOptions({"1.5"}));
    AwaitWaitMode();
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

// The wait's mode comes back with the job, not at the next poll: a key typed straight after fg
// is not echoed. Stopped and continued between two polls: a stop across a poll would make that
// poll fall due at once when the job goes on, which would hide a wait that sets its mode only
// when it polls.
TEST_F(TerminalJob, KeyTypedStraightAfterForegroundIsNotEchoed)
{
    Child child(JobOptions({"10"}));
    AwaitWaitMode();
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

    EXPECT_TRUE(ExitedWith(result, 1));
    EXPECT_EQ(pty.TakeInput(), "");
    ExpectNothingShown();
    ExpectModeAsBefore();
}

// Started in the background and brought to the foreground, the job starts to take keys.
TEST_F(TerminalJob, BackgroundJobBroughtToTheForegroundTakesKeys)
{
    ChildOptions options = JobOptions({"10"});
    options.foreground = false;
    Child child(options);
    Sleep(0.4);
    ExpectModeAsBefore();

    child.ContinueInForeground();
    AwaitWaitMode();
    pty.Type("k");
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 1));
    ExpectModeAsBefore();
}

// ---------------------------------------------------------------------------------------------
// Nobody else has a hold on a wait's terminal

// Every file a running command has open or mapped (its program, libraries, devices).
std::vector<std::string> FilesOf(pid_t pid)
{
    std::set<std::string> files;
    std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find(" /");
        if (slash != std::string::npos)
            files.insert(line.substr(slash + 1));
    }
    for (int fd = 0; fd < 64; ++fd) {
        char target[PATH_MAX];
        ssize_t length = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target,
                                  sizeof target - 1);
        if (length > 0 && target[0] == '/')
            files.insert(std::string(target, static_cast<size_t>(length)));
    }
    return {files.begin(), files.end()};
}

// Who holds locks beside the waits. Both hold read locks over /dev/tty, which tests running
// beside this one can hold too (a write lock there would hold them up): over all of it but the
// bytes 0 to 7 and 9, so that byte 8 stands alone as a wait's lock would, telling a wait that
// looks for others there that one holds the mode.
enum class Holder {
    // Another user (65534): read locks over every file of the command's that it can open, too.
    // Needs root, to become that user.
    OtherUser,
    // The terminal's own user: a write lock over the terminal's device, as a program of the
    // user's own might hold it, or a wait stopped by SIGSTOP in mid-change.
    SameUser,
};

// A process in a terminal of its own that holds the locks for as long as the object lives.
class LockHolder {
public:
    LockHolder(Holder who, const std::vector<std::string>& files)
    {
        int report[2];
        if (pipe(report) != 0)
            throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            setsid();
            int terminal = open(own_.slavePath.c_str(), O_RDWR);
            bool other = who == Holder::OtherUser;
            short type = other ? F_RDLCK : F_WRLCK;
            int held = -1;
            if (terminal >= 0 && ioctl(terminal, TIOCSCTTY, 0) == 0
                && (!other
                    || (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0
                        && setresuid(65534, 65534, 65534) == 0))
                && Hold("/dev/tty", F_RDLCK, 8, 1) && Hold("/dev/tty", F_RDLCK, 10, 0)) {
                held = 1;
                for (const std::string& file : files)
                    if (file != "/dev/tty")  // a lock over all of it would merge with those
                        held += Hold(file.c_str(), type) ? 1 : 0;
            }
            if (write(report[1], &held, sizeof held) != sizeof held)
                _exit(1);
            pause();
            _exit(0);
        }
        close(report[1]);
        if (pid_ < 0 || read(report[0], &held_, sizeof held_) != sizeof held_)
            held_ = -1;
        close(report[0]);
    }
    ~LockHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Files locked, /dev/tty among them; -1 when it could not lock /dev/tty.
    int held() const { return held_; }

private:
    PseudoTerminal own_;
    pid_t pid_ = -1;
    int held_ = -1;

    // The bytes from start on, count of them (0: to the end of the file). Tried for a while: a
    // lock of someone else's (a wait of an older build on /dev/tty) may be in the way for a
    // moment. The descriptor stays open, holding the lock.
    static bool Hold(const char* file, short type, off_t start = 0, off_t count = 0)
    {
        int fd = open(file, (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK);
        struct flock bytes {};
        bytes.l_type = type;
        bytes.l_whence = SEEK_SET;
        bytes.l_start = start;
        bytes.l_len = count;
        for (int attempt = 0; fd >= 0 && attempt < 2000; ++attempt) {
            if (fcntl(fd, F_SETLK, &bytes) == 0)
                return true;
            if (errno != EAGAIN && errno != EACCES)
                break;
            Sleep(0.001);
        }
        return false;
    }
};

struct UnderLocks {
    const char* name;
    const char* script;  // for sh -c, with the command as $0
    const char* key;     // typed once the wait's mode is set; nullptr: none
    int exitCode;        // -1: ends by endSignal instead
    int endSignal;
    double maxSeconds;   // from the start, or from the key; as without the locks
};

void PrintTo(const UnderLocks& row, std::ostream* out)
{
    *out << row.name;
}

void PrintTo(Holder who, std::ostream* out)
{
    *out << (who == Holder::OtherUser ? "another user" : "the same user");
}

const UnderLocks kUnderLocks[] = {
    {"Alone", "exec \"$0\" 1", nullptr, 0, 0, 1.6},
    {"Pipeline", "\"$0\" 1 | \"$0\" 1", nullptr, 0, 0, 1.6},
    {"EndedByAKey", "exec \"$0\" 5", "k", 1, 0, 0.8},
    {"EndedByCtrlC", "exec \"$0\" 5", "\x03", -1, SIGINT, 0.5},
    // /dev/tty as a standard stream gives the terminal's number too, but is no lock of its own.
    {"StandardInputOnDevTty", "exec \"$0\" 1 <>/dev/tty", nullptr, 0, 0, 1.6},
};

class TerminalUnderLocks : public TerminalTest,
                           public testing::WithParamInterface<std::tuple<UnderLocks, Holder>> {};

TEST_P(TerminalUnderLocks, WaitsLeaveTheModeFoundAndTakeTheirUsualTime)
{
    const UnderLocks& row = std::get<0>(GetParam());
    Holder who = std::get<1>(GetParam());
    if (std::string(row.name) == "Pipeline" && *WhyWaitsCannotShare() != '\0')
        GTEST_SKIP() << "skipped: " << WhyWaitsCannotShare();
    std::vector<std::string> files = {pty.slavePath};
    if (who == Holder::OtherUser) {
        if (geteuid() != 0)
            GTEST_SKIP() << "skipped: another user's locks need root, to run a helper as that"
                            " user (the CI runs the tests as root)";
        Child wait(Options({"5"}));
        AwaitWaitMode();
        files = FilesOf(wait.pid());
        pty.Type("k");
        ASSERT_TRUE(ExitedWith(wait.Wait(10), 1));
    }
    LockHolder locks(who, files);
    ASSERT_GT(locks.held(), 0) << "the helper could not lock /dev/tty";
    std::printf("the helper holds locks on %d of %zu files\n", locks.held(), files.size() + 1);

    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c", row.script, CommandUnderTest()};
    Child child(options);
    double from = MonotonicSeconds();
    if (row.key != nullptr) {
        AwaitWaitMode();
        from = MonotonicSeconds();
        pty.Type(row.key);
    }
    ChildResult result = child.Wait(10);
    double took = MonotonicSeconds() - from;

    if (row.exitCode >= 0) {
        EXPECT_TRUE(ExitedWith(result, row.exitCode));
    } else {
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, row.endSignal);
    }
    EXPECT_LT(took, row.maxSeconds);
    ExpectModeAsBefore();
    ExpectNothingShown();
}

std::string UnderLocksName(const testing::TestParamInfo<std::tuple<UnderLocks, Holder>>& row)
{
    return std::string(std::get<0>(row.param).name)
         + (std::get<1>(row.param) == Holder::OtherUser ? "_OtherUser" : "_SameUser");
}

INSTANTIATE_TEST_SUITE_P(Waits, TerminalUnderLocks,
                         testing::Combine(testing::ValuesIn(kUnderLocks),
                                          testing::Values(Holder::OtherUser, Holder::SameUser)),
                         UnderLocksName);

// Waits on two terminals, each in a PID namespace of its own, where every session id the
// system gives is 0: each terminal is left as found, the one whose wait ends first included.
TEST_F(TerminalTest, WaitsOnTwoTerminalsInTwoPidNamespacesLeaveBothAsFound)
{
    std::string unshare;
    for (std::string tried : {"unshare -pf", "unshare -rpf"})
        if (unshare.empty() && std::system((tried + " true 2> /dev/null").c_str()) == 0)
            unshare = tried;
    if (unshare.empty())
        GTEST_SKIP() << "skipped: unshare -pf is missing or not permitted here (it needs"
                        " CAP_SYS_ADMIN, or user namespaces for unshare -rpf)";
    PseudoTerminal other;
    termios otherBefore = other.Mode();
    ChildOptions longer = Options({});
    longer.controllingTerminal = other.slavePath;
    longer.argv = {"/bin/sh", "-c", unshare + " \"$0\" 2.5", CommandUnderTest()};
    ChildOptions shorter = Options({});
    shorter.argv = {"/bin/sh", "-c", unshare + " \"$0\" 1", CommandUnderTest()};

    Child longerWait(longer);
    ASSERT_TRUE(ModeBecomesOn(other, WaitModeOf(otherBefore), 3));
    Child shorterWait(shorter);
    AwaitWaitMode();
    EXPECT_TRUE(ExitedWith(shorterWait.Wait(10), 0));
    ExpectModeAsBefore();
    EXPECT_TRUE(ExitedWith(longerWait.Wait(10), 0));
    EXPECT_TRUE(SameMode(otherBefore, other.Mode()));
}

// ---------------------------------------------------------------------------------------------
// Without the terminal: no controlling terminal, or in the background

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
// Closed standard streams: the terminal never takes their numbers

struct ClosedStreams {
    const char* name;
    bool stdinClosed;
    bool stdoutClosed;
};

void PrintTo(const ClosedStreams& row, std::ostream* out)
{
    *out << row.name;
}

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

}  // namespace
