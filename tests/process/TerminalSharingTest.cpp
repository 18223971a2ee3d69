// Waits sharing a terminal, and processes that only look like waits: whichever ends first and
// however, the terminal is left as it was before the first of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/ioctl.h>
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
struct SharingPipeline : NamedRow {
    ModeChange change;     // the mode before the waits
    const char* pipeline;  // for sh -c, with the command as $0
    double keyAt;          // when a key is typed, in seconds from about the first wait's start
    const char* reports;   // the waits' reports, in the order they end
};

class TerminalSharedByWaits : public TerminalTest,
                              public testing::WithParamInterface<SharingPipeline> {};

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
        SharingPipeline{"FirstStartedEndsFirst", AsOpened, kFirstStartedEndsFirst, 2,
                       "first=0\nlater=1\n"},
        SharingPipeline{"LaterStartedEndsFirst", AsOpened,
                       "{ \"$0\" 4; echo first=$? >&3; }"
                       " | { sleep 0.3; \"$0\" 0.9; echo later=$? >&3; }",
                       2, "later=0\nfirst=1\n"},
        // The later wait learns from the earlier one which flags to set again.
        SharingPipeline{"FirstStartedEndsFirstWithEchoOff", EchoOff, kFirstStartedEndsFirst, 2,
                       "first=0\nlater=1\n"},
        SharingPipeline{"FirstStartedEndsFirstWithCanonicalModeOff", CanonicalModeOff,
                       kFirstStartedEndsFirst, 2, "first=0\nlater=1\n"},
        SharingPipeline{"FirstStartedEndsFirstWithFlowControlOff", FlowControlOff,
                       kFirstStartedEndsFirst, 2, "first=0\nlater=1\n"},
        SharingPipeline{"SwitchedUserWithTheTerminalStartsLater", AsOpened,
                       SWITCHED "{ \"$0\" 1.2; echo first=$? >&3; } | { sleep 0.3;"
                                " $SWITCHED \"$0\" 4 <>\"$1\"; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharingPipeline{"SwitchedUserWithTheTerminalStartsFirst", AsOpened,
                       SWITCHED "{ $SWITCHED \"$0\" 1.2 <>\"$1\"; echo first=$? >&3; }"
                                " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharingPipeline{"SwitchedUserWithoutTheTerminalStartsLater", AsOpened,
                       SWITCHED "{ \"$0\" 1.2; echo first=$? >&3; }"
                                " | { sleep 0.3; $SWITCHED \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharingPipeline{"SwitchedUserWithoutTheTerminalStartsFirst", AsOpened,
                       SWITCHED "{ $SWITCHED \"$0\" 1.2; echo first=$? >&3; }"
                                " | { sleep 0.3; \"$0\" 4; echo later=$? >&3; }",
                       2, "first=0\nlater=1\n"},
        SharingPipeline{"ThreeWaitsTheMiddleOneLast", AsOpened,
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
// Under an emulator a run takes five to ten times as long: fewer runs there still take the
// machine's own code through the pipeline, while the native runs hunt the rare orders.
int PipelineRuns()
{
    const char* runs = std::getenv("SNOOZLET_PIPELINE_RUNS");
    if (runs != nullptr && std::atoi(runs) > 0)
        return std::atoi(runs);
    return *EmulatorOfCommand() != '\0' ? 50 : 300;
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
// What a wait reads of other processes: nothing while it is alone, the /proc entries of the
// waits it knows when it shares the terminal

// A file or directory call of a process, as the test library logs it (SNOOZLET_CALL_LOG).
struct Call {
    std::string pid;
    std::string what;  // "open", "list" or "publish"
    std::string path;
};

// The calls logged, and the log removed.
std::vector<Call> TakeCalls(const std::string& logPath)
{
    std::ifstream logged(logPath);
    std::vector<Call> calls;
    for (Call call; logged >> call.pid >> call.what && std::getline(logged >> std::ws, call.path);)
        calls.push_back(call);
    unlink(logPath.c_str());
    return calls;
}

// The options with sh -c running the script under the test library, which logs what each wait
// opens and lists to a new file, whose path it gives in logPath: the command is $0, the log $1.
ChildOptions WatchedScript(ChildOptions options, const std::string& script, std::string& logPath)
{
    char path[] = "/tmp/snoozlet-calls-XXXXXX";
    int log = mkstemp(path);
    EXPECT_GE(log, 0) << "no file for the call log";
    if (log >= 0)
        close(log);
    logPath = path;
    options.argv = {"/bin/sh", "-c",
                    std::string("export SNOOZLET_CALL_LOG=\"$1\" LD_PRELOAD=") + WATCH_CALLS_PATH +
                        "; " + script,
                    CommandUnderTest(), logPath};
    return options;
}

// The processes that opened their terminal through their standard error: the waits. None when
// the command does not load the library (a static program, one built with the sanitizers, or
// one run by qemu, whose launching shell alone loads it).
std::vector<std::string> WaitsIn(const std::vector<Call>& calls)
{
    std::vector<std::string> waits;
    for (const Call& call : calls)
        if (call.what == "open" && call.path == "/proc/self/fd/2")
            waits.push_back(call.pid);
    return waits;
}

// The process whose /proc entry a path names, empty for none; "self" stands for the caller.
std::string ProcessNamed(const std::string& path)
{
    if (path.rfind("/proc/", 0) != 0)
        return "";
    std::string process = path.substr(6, path.find('/', 6) - 6);
    return process == "self" || process.find_first_not_of("0123456789") == std::string::npos
               ? process
               : "";
}

// The other processes whose /proc entries the wait opens from its nth call on.
std::set<std::string> OthersLookedAt(const std::vector<Call>& calls, const std::string& wait,
                                     size_t from = 0)
{
    std::set<std::string> others;
    for (size_t n = from; n < calls.size(); ++n) {
        std::string process = ProcessNamed(calls[n].path);
        if (calls[n].pid == wait && calls[n].what == "open" && !process.empty() &&
            process != "self" && process != wait)
            others.insert(process);
    }
    return others;
}

// How many times the wait walks /proc: opens it to list it.
long WalksOf(const std::vector<Call>& calls, const std::string& wait)
{
    return std::count_if(calls.begin(), calls.end(), [&](const Call& call) {
        return call.pid == wait && call.what == "open" && call.path == "/proc";
    });
}

// How many processes' children the wait lists: it looks for waits in the process tree.
long TreeListingsOf(const std::vector<Call>& calls, const std::string& wait)
{
    const std::string children = "/children";
    return std::count_if(calls.begin(), calls.end(), [&](const Call& call) {
        return call.pid == wait && call.what == "open" && call.path.size() > children.size() &&
               call.path.compare(call.path.size() - children.size(), children.size(), children) ==
                   0;
    });
}

const char* const kSkipWithoutTheLibrary = "skipped: the command does not load a library of the"
                                           " test's (a static program, or one built with the"
                                           " sanitizers)";

// A wait run by the row's script with the test library that logs what it opens and lists
// (SNOOZLET_CALL_LOG="$1"); once non-canonical mode is set, a key typed, or the window
// resized (TIOCSWINSZ on the pseudo-terminal's master, as a terminal emulator does).
struct WatchedWait : NamedRow {
    const char* script;  // for sh -c, with the command as $0 and the log as $1
    const char* key;     // nullptr: none
    bool resized;
    int exitCode;    // -1: ends by SIGINT instead
    bool signalled;  // another program sends it the joined signal
};

class TerminalWatchedWait : public TerminalTest, public testing::WithParamInterface<WatchedWait> {};

// From its start to its end, however it ends, a wait alone lists no directory and opens no
// process's /proc entry but its own standard streams, which lead it to its terminal (of the rest
// of /proc, only the id of the process started last): its cost does not grow with the processes
// on the machine. The system's signal of a window's change
// of size is no joining. Another program that sends it the joined signal costs it a look at
// that program's /proc entry and at the nearby processes, as it ends, and no walk.
TEST_P(TerminalWatchedWait, LooksThroughProcOnlyWhenJoined)
{
    const WatchedWait& row = GetParam();
    std::string logPath;
    Child child(WatchedScript(Options({}), row.script, logPath));
    // Not asserted yet: a command that cannot load the library never gets this far.
    const bool modeSet = ModeBecomes(NonCanonicalModeOf(before), 3);
    if (modeSet && row.key != nullptr)
        pty.Type(row.key);
    if (modeSet && row.resized) {
        winsize size{};
        size.ws_row = 33;
        size.ws_col = 111;
        EXPECT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    }
    ChildResult result = child.Wait(10);
    std::vector<Call> calls = TakeCalls(logPath);
    std::vector<std::string> waits = WaitsIn(calls);
    if (waits.empty())
        GTEST_SKIP() << kSkipWithoutTheLibrary;

    ASSERT_TRUE(modeSet) << "the wait did not set non-canonical mode";
    ASSERT_EQ(waits.size(), 1u);
    if (row.exitCode >= 0) {
        EXPECT_TRUE(ExitedWith(result, row.exitCode));
    } else {
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, SIGINT);
    }
    ExpectModeAsBefore();
    ExpectNothingShown();
    EXPECT_EQ(WalksOf(calls, waits[0]), 0) << "a wait that joins no other walks /proc";
    EXPECT_EQ(OthersLookedAt(calls, waits[0]).empty(), !row.signalled);
    for (const Call& call : calls) {
        if (call.pid != waits[0])
            continue;
        SCOPED_TRACE(call.what + " " + call.path);
        EXPECT_NE(call.what, "list") << "a wait that joins no other lists no directory";
        bool ownStream = call.path.size() == 15 && call.path.rfind("/proc/self/fd/", 0) == 0 &&
                         call.path[14] >= '0' && call.path[14] <= '2';
        if (!row.signalled) {
            EXPECT_TRUE(ownStream || ProcessNamed(call.path).empty())
                << "a wait alone opens under /proc";
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalWatchedWait,
    testing::Values(WatchedWait{"Timeout", "exec \"$0\" 0.8", nullptr, false, 0, false},
                    WatchedWait{"Key", "exec \"$0\" 5", "k", false, 1, false},
                    WatchedWait{"CtrlC", "exec \"$0\" 5", "\x03", false, -1, false},
                    WatchedWait{"WindowResized", "exec \"$0\" 0.8", nullptr, true, 0, false},
                    WatchedWait{"JoinedSignalFromAnotherProgram",
                                "\"$0\" 1 & sleep 0.3; kill -WINCH $!; wait $!", nullptr, false, 0,
                                true}),
    RowName());
// clang-format on

// Waits of one script sharing the terminal, started in turn 0.3 s apart; the script prints
// their process ids in that order.
struct WaitsStartedInTurn : NamedRow {
    const char* script;  // for sh -c, with the command as $0
    size_t lastToEnd;    // which of them, counted from 0 in the order started
};

class TerminalKnownWaits : public TerminalTest,
                           public testing::WithParamInterface<WaitsStartedInTurn> {};

// Where a wait's end starts in the calls: after the last mask it sets, the withdrawal of what it
// published.
size_t EndOf(const std::vector<Call>& calls, const std::string& wait)
{
    size_t end = 0;
    for (size_t at = 0; at < calls.size(); ++at)
        if (calls[at].pid == wait && calls[at].what == "publish")
            end = at + 1;
    return end;
}

// Each later wait looks for the others in the process tree as it starts, the first does not, and
// none walks /proc. At its end, a wait that leaves the flags to another opens the /proc entries
// of no process but itself and the waits it knows, so that its end costs the same whatever else
// runs; each knows another wait, the first through the joined signal alone. The last to end
// looks at all of them (and around it, for a wait whose join came together with another's), and
// leaves the terminal as found.
TEST_P(TerminalKnownWaits, EndLooksOnlyAtTheWaitsItKnows)
{
    std::string logPath;
    ChildResult result = Child(WatchedScript(Options({}), GetParam().script, logPath)).Wait(10);
    std::vector<Call> calls = TakeCalls(logPath);
    if (WaitsIn(calls).empty())
        GTEST_SKIP() << kSkipWithoutTheLibrary;

    EXPECT_TRUE(ExitedWith(result, 0));
    ExpectModeAsBefore();
    ExpectNothingShown();
    std::istringstream printed(result.stdoutBytes);
    std::vector<std::string> waits{std::istream_iterator<std::string>(printed), {}};
    ASSERT_GE(waits.size(), 2u) << result.stdoutBytes;
    std::vector<std::string> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> found = WaitsIn(calls);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, sorted) << "the waits the script started are those that ran";
    for (size_t n = 0; n < waits.size(); ++n) {
        const std::string& wait = waits[n];
        SCOPED_TRACE("wait " + std::to_string(n) + ", process " + wait);
        const size_t end = EndOf(calls, wait);
        const std::vector<Call> start(calls.begin(), calls.begin() + static_cast<long>(end));
        EXPECT_EQ(WalksOf(calls, wait), 0);
        EXPECT_EQ(TreeListingsOf(start, wait) > 0, n > 0) << "joins through the process tree";
        std::set<std::string> others(waits.begin(), waits.end());
        others.erase(wait);
        std::set<std::string> lookedAt = OthersLookedAt(calls, wait, end);
        if (n == GetParam().lastToEnd) {
            EXPECT_TRUE(
                std::includes(lookedAt.begin(), lookedAt.end(), others.begin(), others.end()))
                << "the last to end looks at every wait";
        } else {
            EXPECT_TRUE(
                std::includes(others.begin(), others.end(), lookedAt.begin(), lookedAt.end()))
                << "looks at a process that is no wait of the script";
            EXPECT_FALSE(lookedAt.empty()) << "knows no other wait";
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Orders, TerminalKnownWaits,
    testing::Values(
        WaitsStartedInTurn{"FirstStartedEndsFirst",
                   "\"$0\" 1 & echo $!; sleep 0.3; \"$0\" 1.2 & echo $!; wait", 1},
        WaitsStartedInTurn{"LaterStartedEndsFirst",
                   "\"$0\" 1.6 & echo $!; sleep 0.3; \"$0\" 0.7 & echo $!; wait", 0},
        WaitsStartedInTurn{"ThreeWaitsTheMiddleOneLast",
                   "\"$0\" 1.2 & echo $!; sleep 0.3; \"$0\" 1.6 & echo $!;"
                   " sleep 0.3; \"$0\" 0.7 & echo $!; wait", 1}),
    RowName());
// clang-format on

// One more other wait than a wait keeps by process id: the last started finds all the others as
// it joins, which is too many to keep, and walks /proc as it ends, the last of them; the
// terminal is left as found. The others wait 2 s, so that all still run when the last joins
// them even where starting them is slow (with 1 s, the first had ended in one run of a loaded
// full suite).
TEST_F(TerminalTest, WaitKnowingMoreThanItKeepsWalksAsItEnds)
{
    const std::string script = "i=0; until [ $i -gt " + std::to_string(kMostKnown) +
                               " ]; do \"$0\" 2 & sleep 0.05; i=$((i+1)); done;"
                               " \"$0\" 2.3 & echo $!; wait";
    std::string logPath;
    ChildResult result = Child(WatchedScript(Options({}), script, logPath)).Wait(10);
    std::vector<Call> calls = TakeCalls(logPath);
    std::vector<std::string> waits = WaitsIn(calls);
    if (waits.empty())
        GTEST_SKIP() << kSkipWithoutTheLibrary;

    EXPECT_TRUE(ExitedWith(result, 0));
    ExpectModeAsBefore();
    ExpectNothingShown();
    EXPECT_EQ(waits.size(), static_cast<size_t>(kMostKnown + 2));
    std::string last = result.stdoutBytes.substr(0, result.stdoutBytes.find('\n'));
    EXPECT_EQ(WalksOf(calls, last), 1) << "ending past what it keeps";
}

// A later wait whose process tree is too large to look at whole (its shell has more children
// than a wait lists, here in sessions of their own) walks /proc once, at its first poll, within
// the time it waits; the first never walks, and the terminal is left as found. A wait reads 2 KiB
// of a children list, and a process id takes 4 bytes there at least (3 digits: the system starts
// again at 300 when the ids run out), so 600 children are too many whatever ids they get; 500
// were not, once the ids had wrapped round. The later one starts once the first publishes its
// flags: starting 600 processes can hold up the first.
TEST_F(TerminalTest, WaitJoiningBesideAShellOfManyChildrenWalksAtItsFirstPoll)
{
    const std::string script =
        "i=0; until [ $i -ge 600 ]; do setsid sleep 8 & others=\"$others $!\";"
        " i=$((i+1)); done; \"$0\" 1.2 & a=$!; i=0; until grep -qs 'Umask:.050[1-7]'"
        " /proc/$a/status || [ $i -ge 300 ]; do sleep 0.01; i=$((i+1)); done; sleep 0.1;"
        " \"$0\" 0.6 & b=$!;"
        " echo $a $b; wait $a $b; kill $others";
    std::string logPath;
    ChildResult result = Child(WatchedScript(Options({}), script, logPath)).Wait(10);
    std::vector<Call> calls = TakeCalls(logPath);
    if (WaitsIn(calls).empty())
        GTEST_SKIP() << kSkipWithoutTheLibrary;

    EXPECT_TRUE(ExitedWith(result, 0));
    ExpectModeAsBefore();
    ExpectNothingShown();
    std::istringstream printed(result.stdoutBytes);
    std::string first;
    std::string later;
    printed >> first >> later;
    EXPECT_EQ(WalksOf(calls, first), 0);
    EXPECT_EQ(WalksOf(calls, later), 1) << "the tree had too many children to look at whole";
}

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

// A wait of a watched script, stopped or killed at each of its calls in turn.
class TerminalWaitAtEveryCall : public TerminalTest,
                                public testing::WithParamInterface<const char*> {
protected:
    // Runs the script with N = 1, 2, ..., the row's order and the watched-calls library, as
    // long as it prints what was done to the watched wait ("stopped", "killed": it still
    // reached its Nth call): after every run the terminal is as found and the script ended with
    // status 0. Skips when the command does not load the library; prints how many runs did.
    void RunAtEveryCall(const char* script, const std::string& done)
    {
        const std::string mark = done + "\n";
        int marked = 0;
        for (int call = 1; call < 40; ++call) {
            SCOPED_TRACE("watched at call " + std::to_string(call));
            ChildOptions options = Options({});
            options.argv = {
                "/bin/sh",       "-c", script, CommandUnderTest(), std::to_string(call), GetParam(),
                WATCH_CALLS_PATH};
            ChildResult result = Child(options).Wait(20);
            bool reached = result.stdoutBytes == mark;
            if (call == 1 && !reached)
                GTEST_SKIP() << kSkipWithoutTheLibrary;
            EXPECT_TRUE(ExitedWith(result, 0));
            ExpectModeAsBefore();
            pty.SetMode(before);
            if (!reached)
                break;
            ++marked;
        }
        ExpectNothingShown();
        std::printf("a wait was %s at %d of its calls in turn\n", done.c_str(), marked);
    }
};

class TerminalStalledWait : public TerminalWaitAtEveryCall {};

TEST_P(TerminalStalledWait, LeavesTheModeFoundAtEveryCall)
{
    RunAtEveryCall(kStallScript, "stopped");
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

// ---------------------------------------------------------------------------------------------
// A wait killed outright at any moment

// Two waits of one job, the second started 0.1 s after the first; one of them is killed outright
// (SIGKILL: none of its ways out runs) just before its Nth sharing or mode call or read of the
// mode, at its start, at a poll or at its end, while the other still waits: the first from just
// after the second started (killed before, it leaves the flags to nobody, as a wait alone
// would), the second from its start. The script says "killed" when it was, so the test knows
// when the wait has run out of calls.
const char kKillScript[] =
    "case $2 in\n"
    "first) SNOOZLET_KILL_AT_CALL=$1 SNOOZLET_KILL_AFTER=0.15 LD_PRELOAD=$3 \"$0\" 0.9 & k=$!\n"
    "  sleep 0.1; \"$0\" 1.5 & o=$!;;\n"
    "second) \"$0\" 1.5 & o=$!; sleep 0.1\n"
    "  SNOOZLET_KILL_AT_CALL=$1 LD_PRELOAD=$3 \"$0\" 0.9 & k=$!;;\n"
    "esac\n"
    "wait $k 2>/dev/null; [ $? -eq 137 ] && echo killed; wait $o\n";

class TerminalKilledWait : public TerminalWaitAtEveryCall {};

// Every N: the wait left restores the terminal as found, whichever was killed.
TEST_P(TerminalKilledWait, LeavesTheModeFoundAtEveryCall)
{
    RunAtEveryCall(kKillScript, "killed");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Orders, TerminalKilledWait, testing::Values("first", "second"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param) == "first" ? "FirstWaitKilled"
                                                                      : "SecondWaitKilled";
                         });
// clang-format on

// Waits of a script that each report their status on descriptor 3 as they end; after some of the
// ends a key is typed, which the waits left must take without its being echoed.
class TerminalWaitsReportingEnds : public TerminalTest {
protected:
    struct Run {
        ChildResult result;
        std::string statuses;  // in the order the waits ended
        std::string printed;   // the script's own lines
    };

    // Runs sh -c script with the arguments, typing a key just after the nth end for each n of
    // keysAfter, counted from 1.
    Run RunTypingAfterEnds(const std::string& script, std::vector<std::string> arguments,
                           const std::vector<long>& keysAfter)
    {
        char reportsPath[] = "/tmp/snoozlet-reports-XXXXXX";
        int reports = mkstemp(reportsPath);
        EXPECT_GE(reports, 0) << "no file for the reports";
        close(reports);
        ChildOptions options = Options({});
        options.argv = {"/bin/sh", "-c", "exec 3>\"$REPORTS\"; " + script, CommandUnderTest()};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.environment.emplace_back("REPORTS", reportsPath);
        Child child(options);
        auto ended = [&] {
            std::ifstream file(reportsPath);
            return std::count(std::istreambuf_iterator<char>(file), {}, '\n');
        };
        for (long waitsEnded : keysAfter) {
            const double deadline = MonotonicSeconds() + 5;
            while (ended() < waitsEnded && MonotonicSeconds() < deadline)
                Sleep(0.002);
            Sleep(0.01);
            pty.Type("k");
        }
        Run run{child.Wait(10), "", ""};
        std::ifstream file(reportsPath);
        run.statuses.assign(std::istreambuf_iterator<char>(file), {});
        unlink(reportsPath);
        run.printed = run.result.stdoutBytes;
        return run;
    }

    void ExpectKeysTakenAndNothingEchoed()
    {
        EXPECT_EQ(pty.TakeInput(), "") << "the keys are taken";
        ExpectNothingShown();
        ExpectModeAsBefore();
    }
};

// Three waits started at once in one pipeline, with the times of the row in that order.
struct ThreeWaitsAtOnce : NamedRow {
    const char* times[3];
};

class TerminalThreeWaitsAtOnce : public TerminalWaitsReportingEnds,
                                 public testing::WithParamInterface<ThreeWaitsAtOnce> {};

// Just after each of the first two ends, a key is typed: the waits left hold the terminal still,
// so it is not echoed, and the next of them takes it and ends.
TEST_P(TerminalThreeWaitsAtOnce, KeyTypedAfterEachEndIsNeverEchoed)
{
    Run run = RunTypingAfterEnds("{ \"$0\" $1; echo $? >&3; } | { \"$0\" $2; echo $? >&3; }"
                                 " | { \"$0\" $3; echo $? >&3; }",
                                 {GetParam().times[0], GetParam().times[1], GetParam().times[2]},
                                 {1, 2});
    EXPECT_TRUE(ExitedWith(run.result, 0));
    EXPECT_EQ(run.statuses, "0\n1\n1\n") << "the first by its time, the others by the keys";
    ExpectKeysTakenAndNothingEchoed();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Orders, TerminalThreeWaitsAtOnce,
    testing::Values(ThreeWaitsAtOnce{"ShortMiddleLong", {"0.4", "0.8", "1.2"}},
                    ThreeWaitsAtOnce{"ShortLongMiddle", {"0.4", "1.2", "0.8"}},
                    ThreeWaitsAtOnce{"MiddleShortLong", {"0.8", "0.4", "1.2"}},
                    ThreeWaitsAtOnce{"MiddleLongShort", {"0.8", "1.2", "0.4"}},
                    ThreeWaitsAtOnce{"LongShortMiddle", {"1.2", "0.4", "0.8"}},
                    ThreeWaitsAtOnce{"LongMiddleShort", {"1.2", "0.8", "0.4"}}),
    RowName());
// clang-format on

// Waits started at once can meet in two ways that a pipeline meets only now and then; each is
// made certain here by stopping a wait at the right moment.
struct WaitsMeeting : NamedRow {
    const char* script;  // for sh -c: the command is $0, the watched-calls library $1
    bool stopsAtACall;   // needs the library: prints "stopped" once its wait stopped there
    long keyAfter;       // the end after which a key is typed, counted from 1
    const char* statuses;
};

class TerminalWaitsMeeting : public TerminalWaitsReportingEnds,
                             public testing::WithParamInterface<WaitsMeeting> {};

// The wait left holding the terminal takes the key typed after the other ends: the one that ended
// left it the flags, and the key is not echoed.
TEST_P(TerminalWaitsMeeting, KeyTypedAfterAnEndIsNotEchoed)
{
    const WaitsMeeting& row = GetParam();
    Run run = RunTypingAfterEnds(row.script, {WATCH_CALLS_PATH}, {row.keyAfter});
    if (row.stopsAtACall && run.printed != "stopped\n")
        GTEST_SKIP() << kSkipWithoutTheLibrary;

    EXPECT_TRUE(ExitedWith(run.result, 0));
    EXPECT_EQ(run.statuses, row.statuses);
    ExpectKeysTakenAndNothingEchoed();
}

// The first wait's third watched call is its first change of the mode: it has read canonical mode
// on and published its flags, and stops there while the second starts, which reads the mode on as
// well. The second starts once the first has stopped, and the first goes on 0.1 s later.
#define READ_IN_THE_SAME_MOMENT(first, second)                                                     \
    "stalled() { grep -q '^State:[[:space:]]*T' /proc/$1/status 2>/dev/null; }\n"                  \
    "{ SNOOZLET_STOP_AT_CALL=3 LD_PRELOAD=$1 \"$0\" " first "; echo $? >&3; } & s=$!\n"            \
    "until a=$(cat /proc/$s/task/$s/children) && [ -n \"$a\" ]; do sleep 0.01; done\n"             \
    "until stalled $a || ! kill -0 $a 2>/dev/null; do sleep 0.01; done\n"                          \
    "stalled $a && echo stopped\n"                                                                 \
    "{ \"$0\" " second "; echo $? >&3; } & sleep 0.1; kill -CONT $a; wait\n"

// The first wait is stopped (SIGSTOP) while two others join it, 0.1 s apart: their two signals
// reach it as one. The second started ends first, then the first, while the third still waits.
const char kTwoJoinsAsOne[] = "{ \"$0\" 0.8; echo $? >&3; } & s=$!\n"
                              "sleep 0.1; a=$(cat /proc/$s/task/$s/children); kill -STOP $a\n"
                              "{ \"$0\" 0.4; echo $? >&3; } & sleep 0.1\n"
                              "{ \"$0\" 1.2; echo $? >&3; } & sleep 0.1; kill -CONT $a; wait\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Starts, TerminalWaitsMeeting,
    testing::Values(
        WaitsMeeting{"ModeReadInTheSameMomentFirstEndsFirst", READ_IN_THE_SAME_MOMENT("0.6", "1.2"),
                     true, 1, "0\n1\n"},
        WaitsMeeting{"ModeReadInTheSameMomentSecondEndsFirst",
                     READ_IN_THE_SAME_MOMENT("1.2", "0.5"), true, 1, "0\n1\n"},
        WaitsMeeting{"TwoJoinsArriveAsOneSignal", kTwoJoinsAsOne, false, 2, "0\n0\n1\n"}),
    RowName());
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
