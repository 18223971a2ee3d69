// The fixture of the terminal tests: a pseudo-terminal in a mode of the test's choosing, the
// command started with it as its controlling terminal and standard error on it, as from a shell
// at the terminal, and the checks that the terminal is left as it was.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "CommandUnderTest.h"
#include "PtyModes.h"
#include "Subprocess.h"

// Empty when a test may run processes as another user (65534, nobody's, with setpriv);
// otherwise why not.
inline std::string WhyNoSwitchedUser()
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

// Every file a running command has open or mapped (its program, libraries, devices).
inline std::vector<std::string> FilesOf(pid_t pid)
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

    // Waits until the command has the terminal in non-canonical mode.
    void AwaitNonCanonicalMode() const
    {
        ASSERT_TRUE(ModeBecomes(NonCanonicalModeOf(before), 3))
            << SameMode(NonCanonicalModeOf(before), pty.Mode()).message();
    }

    void ExpectModeAsBefore() const { EXPECT_TRUE(SameMode(before, pty.Mode())); }

    // A key ended the wait (status 1) and was taken whole: the next reader gets what was typed
    // after it, nothing reached the screen, and the mode is the one found.
    void ExpectEndedByTheKey(const ChildResult& result, const std::string& left = "") const
    {
        EXPECT_TRUE(ExitedWith(result, 1));
        EXPECT_EQ(pty.TakeInput(), left) << "what the next reader gets";
        ExpectNothingShown();
        ExpectModeAsBefore();
    }

    // Nothing the command did reached the screen: no echo, no text. qemu's user mode, which
    // runs the other machines' programs, reports a program's end by a signal such as SIGQUIT
    // itself, on standard error, which is the terminal here: that line is qemu's, not ours.
    void ExpectNothingShown() const
    {
        std::string shown = pty.ReadAvailable();
        if (shown.rfind("qemu: uncaught target signal ", 0) == 0)
            shown.erase(0, shown.find('\n') + 1);
        EXPECT_EQ(shown, "");
    }
};
