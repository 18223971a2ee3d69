// Both Windows builds of the command run under Wine: output bytes, statuses, the delay, the
// quit message and the reading of the argument. Run this way, the command has no console
// (Wine gives a program one only when it is started from a terminal), so no key can end a wait
// here; WineKeysTest.cpp gives it one.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Escaped.h"
#include "Seconds.h"
#include "UsageLine.h"
#include "Wine.h"
#include "WineConfig.h"

namespace {

std::string Shown(const std::vector<std::string>& arguments)
{
    std::string text = "snoozlet";
    for (const std::string& argument : arguments)
        text += " \"" + Escaped(argument) + "\"";
    return text;
}

// The CTest fixture wine_prefix: makes the prefix once, before the other tests, and starts each
// build that Wine can run here in it. A wineserver that stays until the fixture's end
// (WinePrefix.Done) serves the whole run and keeps Wine's own services running, so each test
// pays for starting a Windows process only (a fraction of a second), not for starting Wine
// (seconds). One that ended 30 seconds after its last client was gone by the time the Wine
// tests came, late in a run of every test, and eight tests at once each started Wine anew.
TEST(WinePrefix, Ready)
{
    std::string reason;
    bool serverStarted = false;
    for (const WindowsBuild& build : kWindowsBuilds) {
        const std::string why = WhyWineCannotRun(build);
        if (!why.empty()) {
            if (reason.find(why) == std::string::npos)
                reason += (reason.empty() ? "" : "; ") + why;
            continue;
        }
        if (!serverStarted) {
            std::filesystem::create_directories(SNOOZLET_WINE_PREFIX);
            Child(WineServer({"-p"})).Wait(30);
            serverStarted = true;
        }
        SCOPED_TRACE(build.arch);
        ChildResult result = RunUnderWine({CommandExe(build), "/?"}, 240);
        EXPECT_TRUE(ExitedWith(result, 3));
    }
    if (!serverStarted)
        GTEST_SKIP() << reason;
}

// The fixture's end: the wineserver that WinePrefix.Ready started, and Wine's services with it.
TEST(WinePrefix, Done)
{
    if (access(SNOOZLET_WINE_PREFIX, F_OK) != 0)
        GTEST_SKIP() << "no Wine prefix was made";
    Child(WineServer({"-k"})).Wait(30);
}

class WineCommand : public WineTest, public testing::WithParamInterface<WindowsBuild> {
protected:
    const WindowsBuild& Build() const override { return GetParam(); }

    ChildResult RunCommand(const std::vector<std::string>& arguments, double timeout = 60) const
    {
        std::vector<std::string> argv = {Command()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunUnderWine(argv, timeout);
    }

    // What starting this build as a Windows process costs under Wine on this machine now: the
    // faster of two runs of a wait of 0.
    double StartUpSeconds() const
    {
        double fastest = 1e9;
        for (int i = 0; i < 2; ++i) {
            ChildResult result = RunCommand({"0"});
            EXPECT_TRUE(ExitedWith(result, 0));
            fastest = std::min(fastest, result.wallSeconds);
        }
        return fastest;
    }
};

TEST_P(WineCommand, UsageLineIsItsExactBytesWithCarriageReturn)
{
    struct Row {
        std::vector<std::string> arguments;
        int status;
    } rows[] = {
        {{}, 2},
        {{"/?"}, 3},
        {{"/?", "5"}, 3},  // no wait: the usage request ends it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Shown(row.arguments));
        ChildResult result = RunCommand(row.arguments);
        EXPECT_TRUE(ExitedWith(result, row.status));
        EXPECT_EQ(result.stdoutBytes, kWindowsUsageLine);
        EXPECT_EQ(result.stdoutBytes.size(), 27u);
    }
}

TEST_P(WineCommand, DelayRunsOutWithStatusZeroAndNothingPrinted)
{
    const double startUp = StartUpSeconds();
    ChildResult result = RunCommand({"2"});
    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_EQ(result.stdoutBytes, "");
    EXPECT_GE(result.wallSeconds, 2.0);
    EXPECT_GE(result.wallSeconds - startUp, 1.5) << "start-up " << startUp;
    EXPECT_LE(result.wallSeconds - startUp, 2.0 + 5) << "start-up " << startUp;
}

TEST_P(WineCommand, UsageRequestCountsOnlyAsTheFirstArgument)
{
    ChildResult result = RunCommand({"1", "/?"});
    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_EQ(result.stdoutBytes, "");
    EXPECT_GE(result.wallSeconds, 1.0);
}

// Each of these reads as a wait of 0 ms: status 0 at once, nothing printed. The last ones have
// no defined delay (no integer result); the command waits 0 for them instead of dying of a
// floating-point exception. The exact delays are compared below; here the command itself runs.
TEST_P(WineCommand, ArgumentsThatReadAsZeroEndAtOnceWithStatusZero)
{
    const double startUp = StartUpSeconds();
    // clang-format off
    const std::vector<std::string> arguments = {
        "abc", "", "-?", "/h", "/? ", "0x10", "INF", "inf", "0", "0.0005",
        "+INF", "-INF", "+NAN", "-NAN", "1e400", "-1e400", "1e19", "9300000000000000",
    };
    // clang-format on
    for (const std::string& argument : arguments) {
        SCOPED_TRACE(Shown({argument}));
        ChildResult result = RunCommand({argument});
        EXPECT_TRUE(ExitedWith(result, 0));
        EXPECT_EQ(result.stdoutBytes, "");
        EXPECT_LT(result.wallSeconds - startUp, 4.0) << "start-up " << startUp;
    }
}

// "?" and "*" reach the command as they are: in a directory holding only a file named 9, an
// expansion would make them a wait of nine seconds.
TEST_P(WineCommand, WildcardsAreNotExpanded)
{
    const std::filesystem::path directory =
        std::filesystem::path(SNOOZLET_WINE_PREFIX).parent_path() /
        (std::string("wildcards-") + GetParam().arch);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "9") << "";
    const double startUp = StartUpSeconds();

    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(directory.c_str()), 0);  // Wine starts the program in its Unix directory
    for (const char* argument : {"?", "*"}) {
        SCOPED_TRACE(argument);
        ChildResult result = RunCommand({argument});
        EXPECT_TRUE(ExitedWith(result, 0));
        EXPECT_LT(result.wallSeconds - startUp, 5.0) << "start-up " << startUp;
    }
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_P(WineCommand, QuitMessageEndsTheWaitWithStatusOne)
{
    // PostQuit starts the command with a wait of 30 s and posts WM_QUIT to its thread after 1 s.
    ChildResult result = RunUnderWine({Helper("PostQuit"), "1000", WindowsPath(Command()), "30"});
    EXPECT_TRUE(ExitedWith(result, 1)) << "254: the command ended before the quit message";
    EXPECT_LT(result.wallSeconds, 15.0);
}

// Wine maps a page at the fixed address 0x7ffe0000 in every process, and a process whose heap
// is already there ends at once with status 1, printing nothing. Without Wine's preloader
// (Debian ships none) only run-under-wine keeps the heap away: with address randomization off
// it starts right after Wine's loader (0x7d000000), 48 MiB below that page, where a random one
// falls anywhere in the 1 GiB above the loader. Read from the running process's own map.
TEST_P(WineCommand, HeapStartsRightAfterWinesLoader)
{
    if (RunCommand({"/usr/bin/setarch", "-R", "/bin/true"}).exitCode != 0)
        GTEST_SKIP()
            << "this system refuses to turn address randomization off (setarch -R), so "
               "Wine runs with a random heap: one process in about 7700 ends with status 1";
    const unsigned long kLoader = 0x7d000000;
    const unsigned long kSharedUserData = 0x7ffe0000;
    Child child(UnderWine({Command(), "5"}));
    const std::string maps = "/proc/" + std::to_string(child.pid()) + "/maps";
    std::vector<std::string> heaps;  // the [heap] lines of the map, once that page is mapped
    bool sharedUserDataMapped = false;
    for (double deadline = MonotonicSeconds() + 4;
         !sharedUserDataMapped && MonotonicSeconds() < deadline; Sleep(0.02)) {
        std::ifstream lines(maps);
        heaps.clear();
        for (std::string line; std::getline(lines, line);) {
            sharedUserDataMapped = sharedUserDataMapped ||
                                   std::stoul(line, nullptr, 16) == kSharedUserData;
            if (line.find("[heap]") != std::string::npos)
                heaps.push_back(line);
        }
    }
    ASSERT_TRUE(sharedUserDataMapped) << "Wine never mapped its page at 0x7ffe0000";
    ASSERT_FALSE(heaps.empty()) << "no heap in " << maps;
    for (const std::string& heap : heaps)
        EXPECT_LT(std::stoul(heap, nullptr, 16), kLoader + (16ul << 20)) << heap;
    EXPECT_TRUE(ExitedWith(child.Wait(30), 0));
}

// The seconds reader as each Windows build compiles it, given the arguments through Wine's
// command line and the C runtime's splitting of it, gives the same delays as the Linux build.
// Where a row names the delay, it is checked against that number as well.
TEST_P(WineCommand, ReaderGivesTheSameDelaysAsOnLinux)
{
    constexpr long long kSameAsLinux = -1;
    // clang-format off
    struct Row {
        const char* argument;
        long long milliseconds;
    } rows[] = {
        {"5", 5000}, {"1.5", 1500}, {".5", 500}, {"2.5E-1", 250}, {"1e1", 10000},
        {"0.001", 1}, {"0.0005", 0}, {"0.3", 299}, {"  7", 7000}, {"1,5", 1000}, {"0x10", 0},
        {"abc", 0}, {"INF", 0}, {"inf", 0}, {"-?", 0}, {"/h", 0}, {"", 0},
        {"-1", 4294966296}, {"4294967.296", 0},
        {"\t7", 7000}, {"\n\v\f 7", 7000}, {"+1.5", 1500}, {"-.5", kSameAsLinux},
        {"5.", 5000}, {"1.2.3", 1199}, {"1e", 1000}, {"1e+", 1000}, {"3s", 3000},
        {"2.5e-1x", 250}, {"4294967.295", 4294967294}, {"4294967.2955", kSameAsLinux},
        {"0.1234567890123456789", kSameAsLinux}, {"0.12345678901234567899", kSameAsLinux},
        {"1234567890123456789012", kSameAsLinux}, {"9223372036854.775807", kSameAsLinux},
        {"0.0015", kSameAsLinux}, {"1.0000000000000000000000001", 1000},
        {"00000000000000000000000000001.5", 1500}, {"1e-400", 0},
        {"+INF", 0}, {"-INF", 0}, {"+NAN", 0}, {"-NAN", 0}, {"+inf", 0}, {"+INFINITY", 0},
        {"1e400", 0}, {"-1e400", 0}, {"9300000000000000", 0},
    };
    // clang-format on
    std::vector<std::string> argv = {Helper("ShowMilliseconds")};
    for (const Row& row : rows)
        argv.push_back(row.argument);
    ChildResult result = RunUnderWine(argv);
    ASSERT_TRUE(ExitedWith(result, 0));

    std::istringstream lines(result.stdoutBytes);
    for (const Row& row : rows) {
        SCOPED_TRACE(Shown({row.argument}));
        const unsigned long long onLinux = SecondsToMilliseconds(ReadSeconds(row.argument));
        unsigned long long onWindows = 0;
        ASSERT_TRUE(lines >> onWindows) << "no line for it in:\n" << result.stdoutBytes;
        EXPECT_EQ(onWindows, onLinux);
        if (row.milliseconds != kSameAsLinux) {
            EXPECT_EQ(onWindows, static_cast<unsigned long long>(row.milliseconds));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, WineCommand, testing::ValuesIn(kWindowsBuilds), ArchName());

}  // namespace
