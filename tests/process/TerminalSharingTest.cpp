// Waits sharing a terminal, and locks and look-alikes beside them: whichever ends first and
// however, the terminal is left as it was before the first of them.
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CommandUnderTest.h"
#include "RowName.h"
#include "Subprocess.h"

#include "SharedTerminal.h"
#include "TerminalFixture.h"

namespace {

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
// inherited descriptor (a shell's streams), or with none. It cannot look at the other wait's
// program file, so it acts as if alone; whichever ends first, the mode ends as found.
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
// What a wait reads of other processes: nothing while it is alone

// A wait run by the row's script with the test library that logs what it opens and lists
// (SNOOZLET_CALL_LOG="$1"); a key typed once the wait's mode is set, if any.
struct WatchedWait {
    const char* name;
    const char* script;  // for sh -c, with the command as $0 and the log as $1
    const char* key;     // nullptr: none
    int exitCode;        // -1: ends by SIGINT instead
    // Whether it may read the /proc folders of the process that sent it the joined signal (the
    // script's shell, which prints its process id and then the wait's) and its own.
    bool readsTheSender;
};

void PrintTo(const WatchedWait& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalWatchedWait : public TerminalTest,
                            public testing::WithParamInterface<WatchedWait> {};

// From its start to its end, however it ends, a wait alone lists no directory and opens
// nothing under /proc but its own standard streams, which lead it to its terminal: its cost
// does not grow with the processes on the machine. Another program that sends it the joined
// signal costs it a look at that program's /proc folder, and nothing else.
TEST_P(TerminalWatchedWait, ListsNoDirectoryAndOpensNoOtherProcesssProcFiles)
{
    const WatchedWait& row = GetParam();
    char logPath[] = "/tmp/snoozlet-calls-XXXXXX";
    int log = mkstemp(logPath);
    ASSERT_GE(log, 0);
    close(log);
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c",
                    std::string("export SNOOZLET_CALL_LOG=\"$1\" LD_PRELOAD=") + WATCH_CALLS_PATH
                        + "; echo $$; " + row.script,
                    CommandUnderTest(), logPath};
    Child child(options);
    AwaitWaitMode();
    if (row.key != nullptr)
        pty.Type(row.key);
    ChildResult result = child.Wait(10);
    std::ifstream logged(logPath);
    std::vector<std::string> calls;
    for (std::string line; std::getline(logged, line);)
        calls.push_back(line);
    unlink(logPath);
    if (calls.empty())
        GTEST_SKIP() << "skipped: the command does not load a library of the test's (a static"
                        " program, or one built with the sanitizers)";

    if (row.exitCode >= 0) {
        EXPECT_TRUE(ExitedWith(result, row.exitCode));
    } else {
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, SIGINT);
    }
    ExpectModeAsBefore();
    ExpectNothingShown();
    // The script's shell, which sends the joined signal, and the wait, one line each.
    std::istringstream printed(result.stdoutBytes);
    std::string sender, wait;
    printed >> sender >> wait;
    sender = "/proc/" + sender;
    wait = "/proc/" + wait + "/";
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(call.rfind("list ", 0), std::string::npos) << "a directory is listed";
        std::string path = call.substr(call.find(' ') + 1);
        if (path.rfind("/proc/", 0) != 0 && path != "/proc")
            continue;
        bool allowed = path.size() == 15 && path.rfind("/proc/self/fd/", 0) == 0
                    && path[14] >= '0' && path[14] <= '2';
        // The wait's own folder, opened as /proc/self, is named by its number from there on.
        if (row.readsTheSender)
            allowed = allowed || path == "/proc" || path == "/proc/self" || path.rfind(wait, 0) == 0
                   || path == sender || path.rfind(sender + "/", 0) == 0;
        EXPECT_TRUE(allowed) << "opens " << path;
    }
    if (row.readsTheSender) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), "open " + sender), calls.end())
            << "the wait did not look at the process that sent the joined signal";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalWatchedWait,
    testing::Values(
        WatchedWait{"Timeout", "exec \"$0\" 0.8", nullptr, 0, false},
        WatchedWait{"Key", "exec \"$0\" 5", "k", 1, false},
        WatchedWait{"CtrlC", "exec \"$0\" 5", "\x03", -1, false},
        WatchedWait{"JoinedSignalFromAnotherProgram",
                    "\"$0\" 1 & echo $!; sleep 0.3; kill -WINCH $!; wait $!", nullptr, 0,
                    true}),
    RowName());

// ---------------------------------------------------------------------------------------------
// Nobody else has a hold on a wait's terminal

// Who holds locks beside the waits, which take none: no lock of anyone's may change what a
// wait does. Both hold read locks over /dev/tty, which tests running beside this one can hold
// too (a write lock there would hold them up): over all of it but the bytes 0 to 7 and 9, so
// that byte 8 stands alone as a one-byte lock.
enum class Holder {
    // Another user (65534): read locks over every file of the command's that it can open, too.
    // Needs root, to become that user.
    OtherUser,
    // The terminal's own user: a write lock over the terminal's device, as a program of the
    // user's own might hold it, or a wait stopped by SIGSTOP in mid-change.
    SameUser,
};

// A child process that takes locks (take runs in it and returns how many it holds, -1 when it
// could not), reports that number and holds them for as long as the object lives.
class LockHoldingChild {
public:
    explicit LockHoldingChild(const std::function<int()>& take)
    {
        int report[2];
        if (pipe(report) != 0)
            throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            int held = take();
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
    ~LockHoldingChild()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LockHoldingChild(const LockHoldingChild&) = delete;
    LockHoldingChild& operator=(const LockHoldingChild&) = delete;
    int held() const { return held_; }

private:
    pid_t pid_ = -1;
    int held_ = -1;
};

// A process in a terminal of its own that holds the locks for as long as the object lives.
class LockHolder {
public:
    LockHolder(Holder who, const std::vector<std::string>& files)
        : child_([&] {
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
            return held;
        })
    {
    }

    // Files locked, /dev/tty among them; -1 when it could not lock /dev/tty.
    int held() const { return child_.held(); }

private:
    PseudoTerminal own_;
    LockHoldingChild child_;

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

// Waits run by a script beside locks that are not theirs, and how they must end: as without
// the locks.
struct WaitsUnderLocks {
    const char* name;
    const char* script;  // for sh -c, with the command as $0
    const char* key;     // typed once the wait's mode is set; nullptr: none
    int exitCode;        // -1: ends by SIGINT instead
    double maxSeconds;   // from the start, or from the key; as without the locks
};

void PrintTo(const WaitsUnderLocks& row, std::ostream* out)
{
    *out << row.name;
}

class TerminalBesideLocks : public TerminalTest {
protected:
    // Runs the row's script, types its key once the wait's mode is set, and checks the end:
    // status, time, the mode as found, nothing shown.
    void ExpectEndAsWithoutLocks(const WaitsUnderLocks& row)
    {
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
        std::printf("took %.3f s\n", took);

        if (row.exitCode >= 0) {
            EXPECT_TRUE(ExitedWith(result, row.exitCode));
        } else {
            EXPECT_FALSE(result.exited);
            EXPECT_EQ(result.signal, SIGINT);
        }
        EXPECT_LT(took, row.maxSeconds);
        ExpectModeAsBefore();
        ExpectNothingShown();
    }
};

void PrintTo(Holder who, std::ostream* out)
{
    *out << (who == Holder::OtherUser ? "another user" : "the same user");
}

const WaitsUnderLocks kUnderLocks[] = {
    {"Alone", "exec \"$0\" 1", nullptr, 0, 1.6},
    {"Pipeline", "\"$0\" 1 | \"$0\" 1", nullptr, 0, 1.6},
    {"EndedByAKey", "exec \"$0\" 5", "k", 1, 0.8},
    {"EndedByCtrlC", "exec \"$0\" 5", "\x03", -1, 0.5},
    // /dev/tty as a standard stream gives the terminal's number too, but is no lock of its own.
    {"StandardInputOnDevTty", "exec \"$0\" 1 <>/dev/tty", nullptr, 0, 1.6},
};

class TerminalUnderLocks
    : public TerminalBesideLocks,
      public testing::WithParamInterface<std::tuple<WaitsUnderLocks, Holder>> {};

TEST_P(TerminalUnderLocks, WaitsLeaveTheModeFoundAndTakeTheirUsualTime)
{
    const WaitsUnderLocks& row = std::get<0>(GetParam());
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
    ExpectEndAsWithoutLocks(row);
}

std::string UnderLocksName(const testing::TestParamInfo<std::tuple<WaitsUnderLocks, Holder>>& row)
{
    return std::string(std::get<0>(row.param).name)
         + (std::get<1>(row.param) == Holder::OtherUser ? "_OtherUser" : "_SameUser");
}

INSTANTIATE_TEST_SUITE_P(Waits, TerminalUnderLocks,
                         testing::Combine(testing::ValuesIn(kUnderLocks),
                                          testing::Values(Holder::OtherUser, Holder::SameUser)),
                         UnderLocksName);

// Waits on two terminals: a longer one on a terminal of its own, then a shorter one on the
// fixture's, each run by the shell command that starts with run (the command as $0, followed
// by its seconds). Each terminal is left as found, the one whose wait ends first included.
class TerminalTwoTerminals : public TerminalTest {
protected:
    void ExpectBothLeftAsFound(const std::string& run)
    {
        PseudoTerminal other;
        termios otherBefore = other.Mode();
        ChildOptions longer = Options({});
        longer.controllingTerminal = other.slavePath;
        longer.argv = {"/bin/sh", "-c", run + "2.5", CommandUnderTest()};
        ChildOptions shorter = Options({});
        shorter.argv = {"/bin/sh", "-c", run + "1", CommandUnderTest()};

        Child longerWait(longer);
        ASSERT_TRUE(ModeBecomesOn(other, WaitModeOf(otherBefore), 3));
        Child shorterWait(shorter);
        AwaitWaitMode();
        EXPECT_TRUE(ExitedWith(shorterWait.Wait(10), 0));
        ExpectModeAsBefore();
        EXPECT_TRUE(ExitedWith(longerWait.Wait(10), 0));
        EXPECT_TRUE(SameMode(otherBefore, other.Mode()));
    }
};

// Each in a PID namespace of its own, where every session id the system gives is 0.
TEST_F(TerminalTwoTerminals, WaitsInTwoPidNamespacesLeaveBothAsFound)
{
    std::string unshare;
    for (std::string tried : {"unshare -pf", "unshare -rpf"})
        if (unshare.empty() && std::system((tried + " true 2> /dev/null").c_str()) == 0)
            unshare = tried;
    if (unshare.empty())
        GTEST_SKIP() << "skipped: unshare -pf is missing or not permitted here (it needs"
                        " CAP_SYS_ADMIN, or user namespaces for unshare -rpf)";
    ExpectBothLeftAsFound(unshare + " \"$0\" ");
}

// Both entering one PID namespace whose own /proc shows every session as 0 (their session
// leaders are outside it): the terminal still tells them apart.
TEST_F(TerminalTwoTerminals, WaitsInOnePidNamespaceLeaveBothAsFound)
{
    if (geteuid() != 0 || std::system("command -v nsenter > /dev/null") != 0
        || std::system("unshare -pf --mount-proc true 2> /dev/null") != 0)
        GTEST_SKIP() << "skipped: entering a PID namespace needs root, unshare and nsenter (the"
                        " CI runs the tests as root)";
    ChildOptions holderOptions = Options({});
    holderOptions.controllingTerminal.clear();
    holderOptions.argv = {"/bin/sh", "-c", "exec unshare -pf --mount-proc sleep 10"};
    Child holder(holderOptions);
    std::string inside;  // the namespace's first process, as this namespace numbers it
    for (int tries = 0; inside.empty() && tries < 300; ++tries, Sleep(0.01))
        std::ifstream("/proc/" + std::to_string(holder.pid()) + "/task/"
                      + std::to_string(holder.pid()) + "/children") >> inside;
    ASSERT_FALSE(inside.empty()) << "the namespace did not start";
    ExpectBothLeftAsFound("nsenter -t " + inside + " -p -m \"$0\" ");
    kill(std::stoi(inside), SIGKILL);  // the namespace ends with it
}

// ---------------------------------------------------------------------------------------------
// A wait stalled anywhere

// Wait A is stopped just before its Nth sharing or mode call, for as long as wait B takes to start
// and end (longer than any patience), and then goes on; or, started after B, it is killed where
// it stopped (SIGKILL: none of its ways out runs) while B still waits. Every N: once the waits
// have ended the terminal is as found. The script says "stopped" for an N at which A stopped, so
// the test knows when A has run out of such calls. (A wait killed between withdrawing its
// announcement and giving its flags back, the last step of its end, leaves them to nobody: no
// announcement can cover that moment, so a first wait is not killed.)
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

class TerminalStalledWait : public TerminalTest,
                            public testing::WithParamInterface<const char*> {};

TEST_P(TerminalStalledWait, LeavesTheModeFoundAtEveryCall)
{
    if (*WhyWaitsCannotShare() != '\0')
        GTEST_SKIP() << "skipped: " << WhyWaitsCannotShare();
    int stops = 0;
    for (int call = 1; call < 40; ++call) {
        SCOPED_TRACE("stopped before sharing or mode call " + std::to_string(call));
        ChildOptions options = Options({});
        options.argv = {"/bin/sh", "-c", kStallScript, CommandUnderTest(),
                        std::to_string(call), GetParam(), WATCH_CALLS_PATH};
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

INSTANTIATE_TEST_SUITE_P(Orders, TerminalStalledWait, testing::Values("first", "later", "killed"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string order = row.param;
                             return order == "first"   ? "StalledWaitStartsFirst"
                                  : order == "later"   ? "StalledWaitStartsLater"
                                                       : "StalledWaitStartsLaterAndIsKilled";
                         });

// ---------------------------------------------------------------------------------------------
// Locks that no wait holds, and processes that only look like waits

// Who holds stray locks on the terminal's own device, and which: a lock over all of it, or a
// pile of one-byte locks (the system takes time in the square of their number to set one up,
// so a big pile is for a measurement by hand: SNOOZLET_STRAY_PILE).
struct Stray {
    const char* name;
    bool otherUser;  // a throw-away user's process, not the terminal's owner
    bool ttyGroup;   // that user in the tty group, the terminal open to it (mesg y)
    short type;      // F_RDLCK or F_WRLCK
    int pile;        // one-byte locks on that many bytes from the start, one in two; 0: none
};

void PrintTo(const Stray& row, std::ostream* out)
{
    *out << row.name;
}

// A throw-away user for the length of a test; empty name when none can be made.
class ThrowAwayUser {
public:
    explicit ThrowAwayUser(bool ttyGroup)
    {
        name_ = "snoozlet-t" + std::to_string(getpid());
        std::string add = "useradd -M -N -s /bin/false " + std::string(ttyGroup ? "-G tty " : "")
                        + name_ + " 2> /dev/null";
        if (geteuid() != 0 || std::system(add.c_str()) != 0) {
            name_.clear();
            return;
        }
        std::string ids = "id -u " + name_;
        FILE* out = popen(ids.c_str(), "r");
        if (out == nullptr || std::fscanf(out, "%d", &uid_) != 1)
            uid_ = -1;
        if (out != nullptr)
            pclose(out);
    }
    ~ThrowAwayUser()
    {
        if (!name_.empty())
            std::system(("userdel " + name_ + " 2> /dev/null").c_str());
    }
    ThrowAwayUser(const ThrowAwayUser&) = delete;
    ThrowAwayUser& operator=(const ThrowAwayUser&) = delete;
    bool made() const { return !name_.empty() && uid_ > 0; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return static_cast<uid_t>(uid_); }

private:
    std::string name_;
    int uid_ = -1;
};

// A process that holds the stray locks for as long as the object lives.
class StrayLocks {
public:
    StrayLocks(const Stray& stray, const std::string& device, const ThrowAwayUser& user)
        : child_([&] { return Take(stray, device, user); })
    {
    }
    // Locks taken; -1 when the device could not be opened.
    int held() const { return child_.held(); }

private:
    LockHoldingChild child_;

    // A su'd user keeps the descriptor it inherited; the tty group opens the terminal itself,
    // for writing only, as write(1) would.
    static int Take(const Stray& stray, const std::string& device, const ThrowAwayUser& user)
    {
        int access = stray.type == F_RDLCK ? O_RDONLY : O_WRONLY;
        int fd = stray.ttyGroup ? -1 : open(device.c_str(), access | O_NOCTTY);
        if (stray.otherUser) {
            gid_t tty = 5;
            if ((stray.ttyGroup ? setgroups(1, &tty) : setgroups(0, nullptr)) != 0
                || setresgid(65534, 65534, 65534) != 0
                || setresuid(user.uid(), user.uid(), user.uid()) != 0)
                return -1;
        }
        if (stray.ttyGroup)
            fd = open(device.c_str(), access | O_NOCTTY);
        if (fd < 0)
            return -1;
        int held = 0;
        auto lock = [&](off_t start, off_t count) {
            struct flock bytes {};
            bytes.l_type = stray.type;
            bytes.l_whence = SEEK_SET;
            bytes.l_start = start;
            bytes.l_len = count;
            held += fcntl(fd, F_SETLK, &bytes) == 0 ? 1 : 0;
        };
        const char* pile = std::getenv("SNOOZLET_STRAY_PILE");
        int piled = stray.pile > 0 && pile != nullptr ? std::atoi(pile) : stray.pile;
        if (piled == 0)
            lock(0, 0);
        // The system keeps one owner's locks in order: from the last, each is taken at once.
        for (off_t byte = 2 * static_cast<off_t>(piled); byte > 0; byte -= 2)
            lock(byte - 2, 1);
        return held;
    }
};

const WaitsUnderLocks kWaitsBesideStrays[] = {
    {"Alone", "exec \"$0\" 1", nullptr, 0, 1.6},
    {"Pipeline", "\"$0\" 1 | \"$0\" 1", nullptr, 0, 1.6},
    {"EndedByAKey", "exec \"$0\" 5", "k", 1, 0.8},
    {"EndedByCtrlC", "exec \"$0\" 5", "\x03", -1, 0.5},
    {"FirstOfTwoKilled",
     "\"$0\" 5 & first=$!; sleep 0.4; \"$0\" 1.2 & sleep 0.4; kill -KILL $first; wait", nullptr,
     0, 3},
};

const Stray kStrays[] = {
    {"ReadLockOnAll", false, false, F_RDLCK, 0},
    {"WriteLockOnAll", false, false, F_WRLCK, 0},
    {"SwitchedUserReadLockOnAll", true, false, F_RDLCK, 0},
    {"TtyGroupWriteLockOnAll", true, true, F_WRLCK, 0},
    {"PileOfReadLocks", false, false, F_RDLCK, 2000},
};

class TerminalBesideStrayLocks
    : public TerminalBesideLocks,
      public testing::WithParamInterface<std::tuple<WaitsUnderLocks, Stray>> {};

TEST_P(TerminalBesideStrayLocks, LeaveTheModeFoundAndTakeTheirUsualTime)
{
    const WaitsUnderLocks& row = std::get<0>(GetParam());
    const Stray& stray = std::get<1>(GetParam());
    if (*WhyWaitsCannotShare() != '\0')
        GTEST_SKIP() << "skipped: " << WhyWaitsCannotShare();
    ThrowAwayUser user(stray.ttyGroup);
    if (stray.otherUser && !user.made())
        GTEST_SKIP() << "skipped: a throw-away user needs root and useradd (the CI runs the"
                        " tests as root)";
    if (stray.ttyGroup) {
        // Open to the tty group for writing, as mesg y leaves it.
        ASSERT_EQ(chown(pty.slavePath.c_str(), getuid(), 5), 0);
        ASSERT_EQ(chmod(pty.slavePath.c_str(), 0620), 0);
    }
    StrayLocks locks(stray, pty.slavePath, user);
    ASSERT_GT(locks.held(), 0) << "the stray locks could not be taken";
    std::printf("%d stray locks\n", locks.held());
    ExpectEndAsWithoutLocks(row);
}

INSTANTIATE_TEST_SUITE_P(
    Strays, TerminalBesideStrayLocks,
    testing::Combine(testing::ValuesIn(kWaitsBesideStrays), testing::ValuesIn(kStrays)),
    [](const testing::TestParamInfo<std::tuple<WaitsUnderLocks, Stray>>& row) {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    });

// A process of the wait's session and terminal whose file-creation mask reads as a wait's
// announcement of every flag, but which runs another program: the wait does not take it for
// one, and gives the flags back at its end.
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
