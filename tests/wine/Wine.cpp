/*
 * Helpers that place a build's files, turn Linux paths into Wine's, decide whether Wine can run a
 * build, and prefix a command with run-under-wine. WineTest::SetUp calls WhyWineCannotRun before
 * each test and skips with its reason.
 */
#include "Wine.h"

#include <unistd.h>

std::string CommandExe(const WindowsBuild& build)
{
    return std::string(build.directory) + "/snoozlet.exe";
}

std::string WindowsPath(const std::string& linuxPath)
{
    // "/tmp/a" becomes "Z:\tmp\a", since Wine's drive Z: is the Linux root.
    std::string path = "Z:" + linuxPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string WhyWineCannotRun(const WindowsBuild& build)
{
    // Checks run in order, so the first missing piece is the reason given.
    if (*SNOOZLET_WINDOWS_BUILD_MISSING)
        return SNOOZLET_WINDOWS_BUILD_MISSING;
    if (*build.wineMissing)
        return build.wineMissing;
    if (access(SNOOZLET_WINE, X_OK) != 0)
        return std::string("Wine is gone: ") + SNOOZLET_WINE + " cannot be run";
    // A 32-bit program runs in Wine's WoW64 mode, on the i386 DLLs.
    if (build.machine == 0x14C && access(SNOOZLET_WINE_I386_DLLS "/i386-windows", R_OK) != 0)
        return std::string("Wine's i386 DLLs are gone from ") + SNOOZLET_WINE_I386_DLLS;
    return "";
}

ChildOptions UnderWine(const std::vector<std::string>& argv)
{
    ChildOptions options;
    // run-under-wine's name comes first and the Windows program and its arguments follow it.
    options.argv = {SNOOZLET_RUN_UNDER_WINE};
    options.argv.insert(options.argv.end(), argv.begin(), argv.end());
    return options;
}

ChildResult RunUnderWine(const std::vector<std::string>& argv, double timeoutSeconds)
{
    Child child(UnderWine(argv));
    return child.Wait(timeoutSeconds);
}

ChildOptions WineServer(const std::vector<std::string>& options)
{
    // "--server" leads, so {"-k"} gives run-under-wine --server -k.
    std::vector<std::string> argv = {"--server"};
    argv.insert(argv.end(), options.begin(), options.end());
    return UnderWine(argv);
}

std::string WineTest::Helper(const std::string& name) const
{
    return std::string(Build().helpers) + "/" + name + ".exe";
}

void WineTest::SetUp()
{
    const std::string reason = WhyWineCannotRun(Build());
    if (!reason.empty())
        GTEST_SKIP() << reason;
}
