// The Windows builds of the command as files: a console program for its machine that imports
// nothing but system DLLs, so it runs on a bare system with no runtime DLLs beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "PeImage.h"
#include "WindowsBuilds.h"

namespace {

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class WindowsImage : public testing::TestWithParam<WindowsBuild> {
protected:
    void SetUp() override
    {
        if (*SNOOZLET_WINDOWS_BUILD_MISSING)
            GTEST_SKIP() << SNOOZLET_WINDOWS_BUILD_MISSING;
        image_ = ReadPeImage(std::string(GetParam().directory) + "/snoozlet.exe");
    }
    PeImage image_;
};

TEST_P(WindowsImage, IsAConsoleProgramImportingOnlySystemDlls)
{
    EXPECT_EQ(image_.machine, GetParam().machine);
    EXPECT_EQ(image_.optionalMagic, GetParam().optionalMagic);
    EXPECT_EQ(image_.subsystem, 3) << "3 is the console subsystem";
    std::set<std::string> dlls;
    for (const PeImage::Import& import : image_.imports)
        dlls.insert(Upper(import.dll));
    EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
}

std::set<std::string> FunctionsFrom(const PeImage& image, const std::string& dll)
{
    std::set<std::string> functions;
    for (const PeImage::Import& import : image.imports)
        if (Upper(import.dll) == dll)
            functions.insert(import.functions.begin(), import.functions.end());
    return functions;
}

// The usage line is written by msvcrt itself (printf, or puts, which the compiler may make of a
// printf without conversions), in one write of the whole line; MinGW's own formatter, linked in
// statically, would write a console line character by character. The timers and the message
// loop are USER32's, and the console keys read the console input records.
TEST_P(WindowsImage, UsesTheSystemsOwnFunctions)
{
    const std::set<std::string> msvcrt = FunctionsFrom(image_, "MSVCRT.DLL");
    EXPECT_TRUE(msvcrt.count("printf") != 0 || msvcrt.count("puts") != 0);
    for (const char* function : {"strcmp", "exit"})
        EXPECT_EQ(msvcrt.count(function), 1u) << function;
    const std::set<std::string> user32 = FunctionsFrom(image_, "USER32.DLL");
    EXPECT_EQ(user32, (std::set<std::string>{"SetTimer", "KillTimer", "GetMessageA",
                                             "TranslateMessage", "DispatchMessageA"}));
    const std::set<std::string> kernel32 = FunctionsFrom(image_, "KERNEL32.DLL");
    for (const char* function : {"CreateFileA", "GetNumberOfConsoleInputEvents",
                                 "PeekConsoleInputA", "ReadConsoleInputA", "GetConsoleMode",
                                 "SetConsoleMode"})
        EXPECT_EQ(kernel32.count(function), 1u) << function;
}

INSTANTIATE_TEST_SUITE_P(Pe, WindowsImage, testing::ValuesIn(kWindowsBuilds), ArchName());

}  // namespace
