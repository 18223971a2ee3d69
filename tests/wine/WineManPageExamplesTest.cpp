// The batch scripts of the manual page and of the Windows README.txt, copied as they stand, run
// by cmd.exe under Wine with each Windows build: they do what the texts say.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ManPage.h"
#include "RowName.h"
#include "Wine.h"
#include "WineConfig.h"

namespace {

// Where the script finds the command: on the PATH, or beside itself when it is started from
// another folder.
enum class Where { OnThePath, BesideTheScript };

struct BatchRow : NamedRow {
    const char* marks;                   // a line that only this script of the text holds
    std::vector<std::string> arguments;  // given to the script
    int status;                          // the script's exit status
    const char* output;                  // everything it writes, standard error included
    Where command = Where::OnThePath;
};

// No key is pressed: no terminal is given, and every wait runs out. Keys in batch scripts are
// the terminal tests' business.
// clang-format off
const BatchRow kManPageScripts[] = {
    {"UpdateRunsWhenTheTimeIsUp", "CALL update.cmd\n", {}, 0,
     "Press any key within 10 seconds to skip the update.\r\nupdate running\r\n"},
};
// clang-format on

// clang-format off
const BatchRow kWindowsReadmeScripts[] = {
    {"UpdateRunsWhenTheTimeIsUp", "CALL update.cmd\n", {}, 0,
     "Press any key within 10 seconds to skip the update.\r\nupdate running\r\n"},
    {"CommandBesideTheScriptIsFound", "\"%~dp0SNOOZLET\" 5\n", {}, 0,
     "Press any key within 5 seconds to go on now.\r\nSNOOZLET ended with status 0.\r\n",
     Where::BesideTheScript},
    {"CheckWaitsForANumber", "GOTO notanumber\n", {"0.3"}, 0, ""},
    // As the text warns: the check lets a second point through, and the wait reads up to it.
    {"CheckLetsTwoPointsThrough", "GOTO notanumber\n", {"0.3.9"}, 0, ""},
    {"CheckRefusesAWord", "GOTO notanumber\n", {"--help"}, 2,
     "Not a number of seconds: \"--help\"\r\n"},
    {"CheckRefusesEmpty", "GOTO notanumber\n", {""}, 2, "Not a number of seconds: \"\"\r\n"},
    {"CheckRefusesALonePoint", "GOTO notanumber\n", {"."}, 2,
     "Not a number of seconds: \".\"\r\n"},
    {"CheckRefusesANegative", "GOTO notanumber\n", {"-1"}, 2,
     "Not a number of seconds: \"-1\"\r\n"},
    {"CheckRefusesAUnit", "GOTO notanumber\n", {"5s"}, 2,
     "Not a number of seconds: \"5s\"\r\n"},
};
// clang-format on

std::vector<std::string> ManPageScripts()
{
    std::vector<std::string> batch;
    for (const std::string& example : ManPageExamples(SNOOZLET_MAN_PAGE))
        if (IsBatchExample(example))
            batch.push_back(example);
    return batch;
}

std::vector<std::string> WindowsReadmeScripts()
{
    return IndentedBatchScripts(SNOOZLET_WINDOWS_README);
}

// With the line ends that a batch file has.
std::string WithCarriageReturns(const std::string& text)
{
    std::string batch;
    for (char c : text)
        batch += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return batch;
}

class BatchScript : public WineTableTest<BatchRow> {
protected:
    void Run(const std::string& text, const std::string& source)
    {
        const BatchRow& row = TableRow();
        const std::filesystem::path folder = std::string(SNOOZLET_WINE_PREFIX) + "-" + source +
                                             "-" + Build().arch + "-" + row.name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(Command(), folder / "snoozlet.exe");
        std::ofstream(folder / "update.cmd", std::ios::binary) << "@ECHO update running\r\n";
        std::ofstream(folder / "example.bat", std::ios::binary) << WithCarriageReturns(text);

        // On the PATH that Wine gives its programs, SNOOZLET and update.cmd are found by name,
        // as the texts call them. Otherwise cmd runs in this test's folder, which holds no
        // SNOOZLET, so only the script's own folder can lead to it.
        if (row.command == Where::OnThePath)
            setenv("WINEPATH", WindowsPath(folder.string()).c_str(), 1);
        std::vector<std::string> argv = {"cmd.exe", "/c",
                                         WindowsPath((folder / "example.bat").string())};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        argv.push_back("2>&1");
        ChildResult result = RunUnderWine(argv, 60);
        unsetenv("WINEPATH");

        EXPECT_TRUE(ExitedWith(result, row.status));
        EXPECT_EQ(result.stdoutBytes, row.output);
    }
};

class WineManPageBatchExample : public BatchScript {};

TEST_P(WineManPageBatchExample, DoesWhatThePageSays)
{
    Run(ExampleMarkedBy(ManPageScripts(), TableRow().marks), "man-page");
}

INSTANTIATE_TEST_SUITE_P(Wine, WineManPageBatchExample,
                         testing::Combine(testing::ValuesIn(kWindowsBuilds),
                                          testing::ValuesIn(kManPageScripts)),
                         ArchAndRowName());

class WineWindowsReadmeScript : public BatchScript {};

TEST_P(WineWindowsReadmeScript, DoesWhatTheTextSays)
{
    Run(ExampleMarkedBy(WindowsReadmeScripts(), TableRow().marks), "windows-readme");
}

INSTANTIATE_TEST_SUITE_P(Wine, WineWindowsReadmeScript,
                         testing::Combine(testing::ValuesIn(kWindowsBuilds),
                                          testing::ValuesIn(kWindowsReadmeScripts)),
                         ArchAndRowName());

TEST(WineManPageBatchExamples, EveryExampleHasARow)
{
    ExpectEveryExampleHasARow(ManPageScripts(), kManPageScripts);
}

TEST(WineWindowsReadmeScripts, EveryScriptHasARow)
{
    ExpectEveryExampleHasARow(WindowsReadmeScripts(), kWindowsReadmeScripts);
}

}  // namespace
