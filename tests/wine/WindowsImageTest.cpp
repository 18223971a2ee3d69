// The Windows builds of the command as files: a console program for its machine that imports
// nothing but system DLLs, so it runs on a bare system with no runtime DLLs beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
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
    // The console records are read in their UTF-16 form: the A functions' character depends
    // on the code page and is NUL in UTF-8 for everything beyond ASCII.
    const std::set<std::string> kernel32 = FunctionsFrom(image_, "KERNEL32.DLL");
    for (const char* function :
         {"CreateFileA", "GetNumberOfConsoleInputEvents", "PeekConsoleInputW", "ReadConsoleInputW",
          "GetConsoleMode", "SetConsoleMode"})
        EXPECT_EQ(kernel32.count(function), 1u) << function;
    for (const char* function : {"PeekConsoleInputA", "ReadConsoleInputA"})
        EXPECT_EQ(kernel32.count(function), 0u) << function;
}

// A 16-bit field of the optional header, at the same offset in PE32 and PE32+, of a file that
// ReadPeImage has read.
std::uint16_t OptionalHeaderField(const std::string& path, int offset)
{
    std::ifstream file(path, std::ios::binary);
    auto read = [&file](std::streamoff at, int count) {
        file.seekg(at);
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(file.get() & 0xFF) << (8 * i);
        return value;
    };
    const std::streamoff optionalHeader = read(0x3C, 4) + 24;
    return static_cast<std::uint16_t>(read(optionalHeader + offset, 2));
}

std::uint16_t DllCharacteristics(const std::string& path)
{
    return OptionalHeaderField(path, 70);
}

// The command's own code is a few kilobytes: no C++ runtime beyond it, and the loader may
// still place it anywhere and keep its data from running.
// DllCharacteristics: 0x40 DYNAMIC_BASE (ASLR), 0x100 NX_COMPAT (DEP), and on x86-64 0x20
// HIGH_ENTROPY_VA.
TEST_P(WindowsImage, IsSmallAndKeepsAslrAndDep)
{
    const std::string path = std::string(GetParam().directory) + "/snoozlet.exe";
    EXPECT_LE(std::filesystem::file_size(path), 24u * 1024);
    const std::uint16_t wanted = GetParam().machine == 0x8664 ? 0x160 : 0x140;
    EXPECT_EQ(DllCharacteristics(path) & wanted, wanted)
        << std::hex << "DllCharacteristics 0x" << DllCharacteristics(path);
}

// Each build loads on the first Windows of its machine: the 32-bit one on Windows 2000 (NT 5.0),
// the 64-bit one on XP x64 (5.2). The loader refuses a program whose subsystem version is above
// its own. (The imports, UsesTheSystemsOwnFunctions, are all there since those too.)
TEST_P(WindowsImage, LoadsOnTheFirstWindowsOfItsMachine)
{
    const std::string path = std::string(GetParam().directory) + "/snoozlet.exe";
    const int major = OptionalHeaderField(path, 48), minor = OptionalHeaderField(path, 50);
    EXPECT_LE(major * 100 + minor, GetParam().machine == 0x14C ? 500 : 502)
        << "subsystem version " << major << "." << minor;
}

INSTANTIATE_TEST_SUITE_P(Pe, WindowsImage, testing::ValuesIn(kWindowsBuilds), ArchName());

}  // namespace
