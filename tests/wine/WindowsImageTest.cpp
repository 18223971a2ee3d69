// The Windows builds of the command as files: a console program for its machine that imports
// nothing but system DLLs, so it runs on a bare system with no runtime DLLs beside it, and only
// functions that the oldest Windows its READMEs name has.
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

// The command's own code is a few kilobytes: no C++ runtime beyond it, and the loader may
// still place it anywhere and keep its data from running.
// DllCharacteristics: 0x40 DYNAMIC_BASE (ASLR), 0x100 NX_COMPAT (DEP), and on x86-64 0x20
// HIGH_ENTROPY_VA.
TEST_P(WindowsImage, IsSmallAndKeepsAslrAndDep)
{
    const std::string path = std::string(GetParam().directory) + "/snoozlet.exe";
    EXPECT_LE(std::filesystem::file_size(path), 24u * 1024);
    const std::uint16_t wanted = GetParam().machine == 0x8664 ? 0x160 : 0x140;
    EXPECT_EQ(image_.dllCharacteristics & wanted, wanted)
        << std::hex << "DllCharacteristics 0x" << image_.dllCharacteristics;
}

// The subsystem version is the oldest Windows NT whose loader takes the program: MinGW-w64's
// 4.0 (NT 4.0) for the 32-bit build, 5.2 (XP x64 Edition, the first Windows for x86-64) for the
// 64-bit one; it is below or at the oldest Windows of the imports (next test), which therefore
// is the one that counts.
TEST_P(WindowsImage, LoadsOnTheFirstWindowsOfItsMachine)
{
    const int pinned = GetParam().machine == 0x14C ? 0x400 : 0x502;
    EXPECT_EQ(image_.subsystemMajor << 8 | image_.subsystemMinor, pinned)
        << "subsystem version " << image_.subsystemMajor << "." << image_.subsystemMinor;
}

// The oldest Windows of each imported function: Microsoft's reference, "Minimum supported
// client", which goes back to Windows 2000 at the oldest and gives many functions older than
// that as Windows XP. msvcrt.dll's functions, for which it names no Windows, are those of the C
// library that Windows itself carries, since Windows 2000 and on every 64-bit Windows.
// __C_specific_handler, documented with no Windows, is the exception handler of the x86-64
// calling convention, in every Windows for x86-64; the first is XP Professional x64 Edition,
// NT 5.2 like Windows Server 2003 x64.
enum class Windows { k2000 = 0x500, kXp = 0x501, kXpX64 = 0x502 };

const char* NameOf(Windows windows)
{
    switch (windows) {
    case Windows::k2000: return "Windows 2000";
    case Windows::kXp: return "Windows XP";
    case Windows::kXpX64: return "Windows XP Professional x64 Edition";
    }
    return "?";
}

enum Builds { kI686 = 1, kX86_64 = 2, kBoth = kI686 | kX86_64 };

struct ImportRow {
    const char* dll;  // in capitals
    const char* function;
    Windows oldest;
    Builds builds;  // which builds import it
};

// clang-format off
const ImportRow kImports[] = {
    {"KERNEL32.DLL", "CloseHandle",                   Windows::k2000,  kBoth},
    {"KERNEL32.DLL", "CreateFileA",                   Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "DeleteCriticalSection",         Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "EnterCriticalSection",          Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "FreeLibrary",                   Windows::kXp,    kI686},
    {"KERNEL32.DLL", "GetCommandLineA",               Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "GetConsoleMode",                Windows::k2000,  kBoth},
    {"KERNEL32.DLL", "GetLastError",                  Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "GetModuleHandleA",              Windows::kXp,    kI686},
    {"KERNEL32.DLL", "GetNumberOfConsoleInputEvents", Windows::k2000,  kBoth},
    {"KERNEL32.DLL", "GetProcAddress",                Windows::kXp,    kI686},
    {"KERNEL32.DLL", "GetStartupInfoA",               Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "InitializeCriticalSection",     Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "LeaveCriticalSection",          Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "LoadLibraryA",                  Windows::kXp,    kI686},
    {"KERNEL32.DLL", "PeekConsoleInputW",             Windows::k2000,  kBoth},
    {"KERNEL32.DLL", "ReadConsoleInputW",             Windows::k2000,  kBoth},
    {"KERNEL32.DLL", "SetConsoleMode",                Windows::k2000,  kBoth},
    {"KERNEL32.DLL", "SetUnhandledExceptionFilter",   Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "Sleep",                         Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "TlsGetValue",                   Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "VirtualProtect",                Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "VirtualQuery",                  Windows::kXp,    kBoth},
    {"KERNEL32.DLL", "__C_specific_handler",          Windows::kXpX64, kX86_64},
    {"USER32.DLL",   "DispatchMessageA",              Windows::k2000,  kBoth},
    {"USER32.DLL",   "GetMessageA",                   Windows::k2000,  kBoth},
    {"USER32.DLL",   "KillTimer",                     Windows::k2000,  kBoth},
    {"USER32.DLL",   "SetTimer",                      Windows::k2000,  kBoth},
    {"USER32.DLL",   "TranslateMessage",              Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "__getmainargs",                 Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "__initenv",                     Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "__iob_func",                    Windows::kXpX64, kX86_64},
    {"MSVCRT.DLL",   "__p__acmdln",                   Windows::k2000,  kI686},
    {"MSVCRT.DLL",   "__p__commode",                  Windows::k2000,  kI686},
    {"MSVCRT.DLL",   "__p__fmode",                    Windows::k2000,  kI686},
    {"MSVCRT.DLL",   "__set_app_type",                Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "__setusermatherr",              Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "_acmdln",                       Windows::kXpX64, kX86_64},
    {"MSVCRT.DLL",   "_amsg_exit",                    Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "_cexit",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "_commode",                      Windows::kXpX64, kX86_64},
    {"MSVCRT.DLL",   "_fmode",                        Windows::kXpX64, kX86_64},
    {"MSVCRT.DLL",   "_initterm",                     Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "_iob",                          Windows::k2000,  kI686},
    {"MSVCRT.DLL",   "_onexit",                       Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "abort",                         Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "calloc",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "exit",                          Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "fprintf",                       Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "free",                          Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "fwrite",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "malloc",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "memcpy",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "puts",                          Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "realloc",                       Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "signal",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "strcmp",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "strlen",                        Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "strncmp",                       Windows::k2000,  kBoth},
    {"MSVCRT.DLL",   "vfprintf",                      Windows::k2000,  kBoth},
};
// clang-format on

std::string TextOf(const char* path)
{
    std::ifstream file(path);
    std::string text, word;
    while (file >> word)  // the words alone: a sentence may break anywhere
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Each program imports exactly the functions that kImports gives for its build, so a new
// import fails here until the oldest Windows that has it is written down; and the READMEs name
// the newest of those as the oldest Windows the program runs on.
TEST_P(WindowsImage, ImportsOnlyWhatTheWindowsItsReadmesNameHas)
{
    const Builds build = GetParam().machine == 0x14C ? kI686 : kX86_64;
    std::set<std::string> imported, written;
    for (const PeImage::Import& import : image_.imports)
        for (const std::string& function : import.functions)
            imported.insert(Upper(import.dll) + "!" + function);
    Windows oldest = build == kI686 ? Windows::k2000 : Windows::kXpX64;
    for (const ImportRow& row : kImports) {
        if ((row.builds & build) == 0)
            continue;
        written.insert(std::string(row.dll) + "!" + row.function);
        if (row.oldest > oldest)
            oldest = row.oldest;
    }
    for (const std::string& function : imported)
        EXPECT_EQ(written.count(function), 1u)
            << function << " is a new import: write the oldest Windows that Microsoft documents "
            << "for it (\"Minimum supported client\") in kImports, and in the READMEs when it is "
            << "newer than what they name";
    for (const std::string& function : written)
        EXPECT_EQ(imported.count(function), 1u) << function << " is no longer imported";

    const std::string said = std::string(NameOf(oldest)) + " and later (" +
                             (build == kI686 ? "32" : "64") + "-bit)";
    for (const char* readme : {SNOOZLET_WINDOWS_README, SNOOZLET_README})
        EXPECT_NE(TextOf(readme).find(said), std::string::npos)
            << readme << " does not say \"" << said << "\"";
}

INSTANTIATE_TEST_SUITE_P(Pe, WindowsImage, testing::ValuesIn(kWindowsBuilds), ArchName());

}  // namespace
