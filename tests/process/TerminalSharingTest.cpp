// Waits sharing a terminal, and processes that only look like waits: whichever ends first and
// however, the terminal is left as it was before the first of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CommandUnderTest.h"
#include "RowName.h"
#include "SharedTerminal.h"
#include "Subprocess.h"
#include "TerminalFixture.h"

namespace {

// Two waits in one pipeline share the terminal's foreground, and the later one finds the
// earlier one's non-canonical mode. Whichever ends first, the terminal is left as it was before
// both.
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
struct EndingOrder : NamedRow {
    ModeChange change;     // the mode before the waits
    const char* pipeline;  // for sh -c, with the command as $0
    double keyAt;          // when a key is typed, in seconds from about the first wait's start
    const char* reports;   // the waits' reports, in the order they end
};

class TerminalSharedByWaits : public TerminalTest,
                              public testing::WithParamInterface<EndingOrder> {};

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
    AwaitNonCanonicalMode();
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
// inherited descriptor (a shell's streams), or with none. It cannot look at the other wait's
// program file, so it acts as if alone; whichever ends first, the mode ends as found.
#define SWITCHED "SWITCHED='setpriv --reuid=65534 --regid=65534 --clear-groups'; "

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Pipelines, TerminalSharedByWaits,
    testing::Values(
        EndingOrder{"FirstStartedEndsFirst", AsOpened, kFirstStartedEndsFirst, 2,
                       "first=0\nlater=1\n"},
        EndingOrder{"LaterStartedEndsFirst", AsOpened,
                       "{ \"$0\" 4; echo first=$? >&3; }"
                       " | { sleep 0.3; \"$0\" 0.9; echo later=$? >&3; }",
                       2, "later=0\nfirst=1\n"},
        // The later wait learns from the earlier one which flags to set again.
        EndingOrder{"FirstStartedEndsFirstWithEchoOff", EchoOff, kFirstStartedEndsFirst, 2,
                       "first=0\nlater=1\n"},
        EndingOrder{"FirstStartedEndsFirstWithCanonicalModeOff", CanonicalModeOff,
                       kFirstStartedEndsFirst, 2, "first=0\nlater=1\n"},
        EndingOrder{"FirstStartedEndsFirstWithFlowControlOff", FlowControlOff,
                       kFirstStartedEndsFirst, 2, "first=0\nlater=1\n"},
        EndingOrder{"SwitchedUserWithTheTerminalStartsLater", AsOpened,
                       SWITCHED "{ \"$0\" 1.2; echo first=$? >&3; } | { sleep 0.3;"
                                " $SWITCHED \"$0\" 4 <>\"$1\"; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        EndingOrder{"SwitchedUserWithTheTerminalStartsFirst", AsOpened,
                       SWITCHED "{ $SWITCHED \"$0\" 1.2 <>\"$1\"; echo first=$? >&3; }"
                                " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        EndingOrder{"SwitchedUserWithoutTheTerminalStartsLater", AsOpened,
                       SWITCHED "{ \"$0\" 1.2; echo first=$? >&3; }"
                                " | { sleep 0.3; $SWITCHED \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        EndingOrder{"SwitchedUserWithoutTheTerminalStartsFirst", AsOpened,
                       SWITCHED "{ $SWITCHED \"$0\" 1.2; echo first=$? >&3; }"
                                " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        EndingOrder{"ThreeWaitsTheMiddleOneLast", AsOpened,
                       "{ \"$0\" 0.8; echo first=$? >&3; }"
                       " | { sleep 0.2; \"$0\" 4; echo second=$? >&3; }"
                       " | { sleep 0.4; \"$0\" 1.2; echo third=$? >&3; }",
                       2.4, "first=0\nthird=0\nsecond=1\n"}),
    RowName());
// clang-format on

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
        AwaitNonCanonicalMode();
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

struct ShortPipeline : NamedRow {
    const char* pipeline;  // for sh -c, with the command as $0
};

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
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Pipelines, TerminalShortPipelines,
    testing::Values(ShortPipeline{"TwoWaits", "\"$0\" 0 | \"$0\" 0"},
                    ShortPipeline{"ThreeWaits", "\"$0\" 0 | \"$0\" 0 | \"$0\" 0"},
                    ShortPipeline{"EightAtOnce",
                                  "for i in 1 2 3 4 5 6 7 8; do \"$0\" 0 & done; wait"}),
    RowName());
// clang-format on

// ---------------------------------------------------------------------------------------------
// What a wait reads of other processes: nothing while it is alone

// A wait run by the row's script with the test library that logs what it opens and lists
// (SNOOZLET_CALL_LOG="$1"); a key typed once non-canonical mode is set, if any.
struct WatchedWait : NamedRow {
    const char* script;  // for sh -c, with the command as $0 and the log as $1
    const char* key;     // nullptr: none
    int exitCode;        // -1: ends by SIGINT instead
    int looks;           // how many times it opens /proc to look for other waits
};

class TerminalWatchedWait : public TerminalTest, public testing::WithParamInterface<WatchedWait> {};

// From its start to its end, however it ends, a wait alone lists no directory and opens
// nothing under /proc but its own standard streams, which lead it to its terminal: its cost
// does not grow with the processes on the machine. Another program that sends it the joined
// signal costs it one look through /proc, and nothing else.
TEST_P(TerminalWatchedWait, LooksThroughProcOnlyWhenJoined)
{
    const WatchedWait& row = GetParam();
    char logPath[] = "/tmp/snoozlet-calls-XXXXXX";
    int log = mkstemp(logPath);
    ASSERT_GE(log, 0);
    close(log);
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c",
                    std::string("export SNOOZLET_CALL_LOG=\"$1\" LD_PRELOAD=") + WATCH_CALLS_PATH +
                        "; " + row.script,
                    CommandUnderTest(), logPath};
    Child child(options);
    // Not asserted yet: a command that cannot load the library never gets this far.
    const bool modeSet = ModeBecomes(NonCanonicalModeOf(before), 3);
    if (modeSet && row.key != nullptr)
        pty.Type(row.key);
    ChildResult result = child.Wait(10);
    std::ifstream logged(logPath);
    std::vector<std::string> calls;
    for (std::string line; std::getline(logged, line);)
        calls.push_back(line);
    unlink(logPath);
    // The wait opens its terminal through its standard error: without that line, what the
    // library saw was not the command (a static program, or one built with the sanitizers, or
    // one run by qemu, whose launching shell alone loads the library).
    if (std::find(calls.begin(), calls.end(), "open /proc/self/fd/2") == calls.end())
        GTEST_SKIP() << "skipped: the command does not load a library of the test's (a static"
                        " program, or one built with the sanitizers)";

    ASSERT_TRUE(modeSet) << "the wait did not set non-canonical mode";
    if (row.exitCode >= 0) {
        EXPECT_TRUE(ExitedWith(result, row.exitCode));
    } else {
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, SIGINT);
    }
    ExpectModeAsBefore();
    ExpectNothingShown();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open /proc"), row.looks);
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        std::string path = call.substr(call.find(' ') + 1);
        bool ownStream = path.size() == 15 && path.rfind("/proc/self/fd/", 0) == 0 &&
                         path[14] >= '0' && path[14] <= '2';
        if (row.looks == 0) {
            EXPECT_TRUE(call.rfind("open ", 0) == 0 &&
                        (ownStream || (path.rfind("/proc/", 0) != 0 && path != "/proc")))
                << "a wait alone lists a directory or opens under /proc";
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalWatchedWait,
    testing::Values(WatchedWait{"Timeout", "exec \"$0\" 0.8", nullptr, 0, 0},
                    WatchedWait{"Key", "exec \"$0\" 5", "k", 1, 0},
                    WatchedWait{"CtrlC", "exec \"$0\" 5", "\x03", -1, 0},
                    WatchedWait{"JoinedSignalFromAnotherProgram",
                                "\"$0\" 1 & sleep 0.3; kill -WINCH $!; wait $!", nullptr, 0, 1}),
    RowName());
// clang-format on

// ---------------------------------------------------------------------------------------------
// A wait stalled anywhere

// Wait A is stopped just before its Nth sharing or mode call, for as long as wait B takes to start
// and end (longer than any patience), and then goes on; or, started after B, it is killed where
// it stopped (SIGKILL: none of its ways out runs) while B still waits. Every N: once the waits
// have ended the terminal is as found. The script says "stopped" for an N at which A stopped, so
// the test knows when A has run out of such calls. (A wait killed between withdrawing what it
// published and restoring its flags, the last step of its end, leaves them to nobody: nothing
// published can cover that moment, so a first wait is not killed.)
const char kStallScript[] =
    "stalled() { grep -q '^State:[[:space:]]*T' /proc/$1/status 2>/dev/null; }\n"
    "until_stalled() { i=0; until stalled $1 || ! kill -0 $1 2>/dev/null || [ $i -ge 300 ];"
    " do sleep 0.01; i=$((i+1)); done; }\n"
    "stalling() { SNOOZLET_STOP_AT_CALL=$1 LD_PRELOAD=$3 \"$0\" 1 & a=$!; until_stalled $a; }\n"
    "case $2 in\n"
    "first) stalling \"$@\"; stalled $a && echo stopped; \"$0\" 0.3;;\n"
    "later) \"$0\" 1 & b=$!; sleep 0.3; stalling \"$@\"; stalled $a && echo stopped; wait $b;;\n"
    "killed) \"$0\" 2 & b=$!; sleep 0.3; stalling \"$@\"; stalled $a && echo stopped\n"
    "  kill -KILL $a 2>/dev/null; wait $b; exit;;\n"
    "esac\n"
    "kill -CONT $a 2>/dev/null; wait $a\n";

class TerminalStalledWait : public TerminalTest, public testing::WithParamInterface<const char*> {};

TEST_P(TerminalStalledWait, LeavesTheModeFoundAtEveryCall)
{
    if (*WhyWaitsCannotShare() != '\0')
        GTEST_SKIP() << "skipped: " << WhyWaitsCannotShare();
    int stops = 0;
    for (int call = 1; call < 40; ++call) {
        SCOPED_TRACE("stopped before sharing or mode call " + std::to_string(call));
        ChildOptions options = Options({});
        options.argv = {"/bin/sh",
                        "-c",
                        kStallScript,
                        CommandUnderTest(),
                        std::to_string(call),
                        GetParam(),
                        WATCH_CALLS_PATH};
        ChildResult result = Child(options).Wait(20);
        bool stopped = result.stdoutBytes == "stopped\n";
        if (call == 1 && !stopped)
            GTEST_SKIP() << "skipped: the command does not load a library of the test's (a"
                            " static program, or one built with the sanitizers)";
        EXPECT_TRUE(ExitedWith(result, 0));
        ExpectModeAsBefore();
        pty.SetMode(before);
        if (!stopped)
            break;
        ++stops;
    }
    std::printf("a wait stopped at %d sharing and mode calls in turn\n", stops);
    ExpectNothingShown();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Orders, TerminalStalledWait, testing::Values("first", "later", "killed"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string order = row.param;
                             return order == "first"   ? "StalledWaitStartsFirst"
                                  : order == "later"   ? "StalledWaitStartsLater"
                                                       : "StalledWaitStartsLaterAndIsKilled";
                         });
// clang-format on

// A process of the wait's session and terminal whose file-creation mask reads as a wait's
// publication of every flag, but which runs another program: the wait does not take it for
// one, and restores the saved flags at its end.
TEST_F(TerminalTest, ProcessWithAWaitsMaskButAnotherProgramIsNoWait)
{
    std::ostringstream script;
    script << "(umask " << std::oct << (kPublishedMark | kClearedFlags)
           << "; exec sleep 2) & sleep 0.2; exec \"$0\" 1";
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c", script.str(), CommandUnderTest()};
    EXPECT_TRUE(ExitedWith(Child(options).Wait(10), 0));
    ExpectModeAsBefore();
    ExpectNothingShown();
}

}  // namespace
