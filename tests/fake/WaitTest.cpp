// The wait's decisions, driven through a scripted platform: which calls the program makes, in
// which order, and the status it ends with. The whole call log is compared, so an extra fetch,
// a missing KillTimer or a wrong teardown order fails the case.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "RowName.h"
#include "Subprocess.h"
#include "UsageLine.h"

namespace {

struct WaitCase : NamedRow {
    const char* argument;          // nullptr: none
    const char* failingTimerCall;  // "" for none
    const char* messages;
    const char* keys;
    int status;
    std::string log;  // one call a line
};

// The log of a wait that makes both timers, the delay and the 250 ms poll, makes the calls
// between, and destroys both, the poll first.
std::string BothTimers(const char* delayMs, const std::string& between)
{
    return std::string("SetTimer(null, 0, ") + delayMs + ") -> 1\nSetTimer(null, 0, 250) -> 2\n" +
           between + "KillTimer(2)\nKillTimer(1)\n";
}

// The poll's or the delay's WM_TIMER fetched and dispatched.
const std::string kPoll = "GetMessageA -> WM_TIMER 2\nTranslateMessage\nDispatchMessageA\n";
const std::string kDelay = "GetMessageA -> WM_TIMER 1\nTranslateMessage\nDispatchMessageA\n";

// clang-format off
const WaitCase kWaitCases[] = {
    {"NoArgumentMakesNoTimer", nullptr, "", "", "", 2, ""},
    {"UsageRequestMakesNoTimer", "/?", "", "", "", 3, ""},
    {"DelayRunsOut", "2.5", "", "poll,poll,delay", "none,none", 0,
     BothTimers("2500", kPoll + "kbhit -> 0\n" + kPoll + "kbhit -> 0\n" + kDelay)},
    {"DelayTimerCannotBeMade", "5", "1", "", "", 2,
     "SetTimer(null, 0, 5000) -> 0\n"},
    {"PollTimerCannotBeMadeDestroysTheDelayTimer", "5", "2", "", "", 2,
     "SetTimer(null, 0, 5000) -> 1\nSetTimer(null, 0, 250) -> 0\nKillTimer(1)\n"},
    {"QuitEndsUndecidedWithPollTimerDestroyedFirst", "5", "", "poll,quit", "none", 1,
     BothTimers("5000", kPoll + "kbhit -> 0\nGetMessageA -> WM_QUIT\n")},
    {"FetchErrorEndsTheLoopUndecided", "5", "", "error", "", 1,
     BothTimers("5000", "GetMessageA -> error\n")},
    {"KeyTakesOneCodeAndNothingIsFetchedAfter", "5", "", "poll,delay", "65", 1,
     BothTimers("5000", kPoll + "kbhit -> 1\ngetch -> 65\n")},
    {"TwoCodeKeyIsTakenWhole", "5", "", "poll", "0:72", 1,
     BothTimers("5000", kPoll + "kbhit -> 1\ngetch -> 0\ngetch -> 72\n")},
    {"ReadFailureCountsAsTheKeystroke", "5", "", "poll", "-1", 1,
     BothTimers("5000", kPoll + "kbhit -> 1\ngetch -> -1\n")},
    {"BothDueDelayFirstLeavesTheKeyboardAlone", "0.25", "", "delay,poll", "65", 0,
     BothTimers("250", kDelay)},
    {"BothDuePollFirstWithAKeyWins", "0.25", "", "poll,delay", "65", 1,
     BothTimers("250", kPoll + "kbhit -> 1\ngetch -> 65\n")},
    {"OtherMessagesChangeNothing", "0", "", "other,delay", "", 0,
     BothTimers("0", "GetMessageA -> other\nTranslateMessage\nDispatchMessageA\n" + kDelay)},
    {"NegativeDelayWrapsAndIsPassedUnchanged", "-1", "", "delay", "", 0,
     BothTimers("4294966296", kDelay)},
};
// clang-format on

class WaitDecision : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitDecision, CallsAndStatus)
{
    const WaitCase& waitCase = GetParam();
    std::string logPath = testing::TempDir() + "fake-platform-" + std::to_string(getpid()) + ".log";
    setenv("SNOOZLET_FAKE_FAIL_TIMER", waitCase.failingTimerCall, 1);
    setenv("SNOOZLET_FAKE_MESSAGES", waitCase.messages, 1);
    setenv("SNOOZLET_FAKE_KEYS", waitCase.keys, 1);
    setenv("SNOOZLET_FAKE_LOG", logPath.c_str(), 1);

    std::vector<std::string> argv = {FAKE_SNOOZLET_PATH};
    if (waitCase.argument != nullptr)
        argv.push_back(waitCase.argument);
    ChildResult result = RunCommand(argv);

    std::ifstream logFile(logPath);
    std::stringstream log;
    log << logFile.rdbuf();
    std::remove(logPath.c_str());
    EXPECT_EQ(log.str(), waitCase.log);
    EXPECT_TRUE(ExitedWith(result, waitCase.status));
    bool usage = waitCase.argument == nullptr || std::string(waitCase.argument) == "/?";
    EXPECT_EQ(result.stdoutBytes, usage ? kUsageLine : std::string());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Script, WaitDecision, testing::ValuesIn(kWaitCases),
                         RowName());
// clang-format on

}  // namespace
