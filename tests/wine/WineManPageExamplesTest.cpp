// The manual page's batch examples, copied from the page as it stands, run by cmd.exe under
// Wine with each Windows build as SNOOZLET on the PATH: they do what the page says.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ManPage.h"
#include "Wine.h"
#include "WineConfig.h"

namespace {

struct BatchRow {
    const char* name;
    const char* marks;                   // a line that only this example of the page holds
    std::vector<std::string> arguments;  // given to the script
    int status;                          // the script's exit status
    const char* output;                  // everything it writes, standard error included
};

void PrintTo(const BatchRow& row, std::ostream* out)
{
    *out << row.name;
}

// No key is pressed: no terminal is given, and every wait runs out. Keys in batch scripts are
// the terminal tests' business.
const BatchRow kBatchExamples[] = {
    {"UpdateRunsWhenTheTimeIsUp", "CALL update.cmd\n", {}, 0,
     "Press any key within 10 seconds to skip the update.\r\nupdate running\r\n"},
    {"CheckWaitsForANumber", "GOTO notanumber\n", {"0.3"}, 0, ""},
    // As the page warns: the check lets a second point through, and the wait reads up to it.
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

std::vector<std::string> BatchExamples()
{
    std::vector<std::string> batch;
    for (const std::string& example : ManPageExamples(SNOOZLET_MAN_PAGE))
        if (IsBatchExample(example))
            batch.push_back(example);
    return batch;
}

// With the line ends that a batch file has.
std::string WithCarriageReturns(const std::string& text)
{
    std::string batch;
    for (char c : text)
        batch += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return batch;
}

class WineManPageBatchExample : public WineTableTest<BatchRow> {};

TEST_P(WineManPageBatchExample, DoesWhatThePageSays)
{
    const BatchRow& row = TableRow();
    const std::filesystem::path folder = std::string(SNOOZLET_WINE_PREFIX) + "-man-page-" +
                                         Build().arch + "-" + row.name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Command(), folder / "snoozlet.exe");
    std::ofstream(folder / "update.cmd", std::ios::binary) << "@ECHO update running\r\n";
    std::ofstream(folder / "example.bat", std::ios::binary)
        << WithCarriageReturns(ExampleMarkedBy(BatchExamples(), row.marks));

    // The folder on the PATH that Wine gives its programs, so that SNOOZLET and update.cmd are
    // found by name, as the page calls them.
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

INSTANTIATE_TEST_SUITE_P(Wine, WineManPageBatchExample,
                         testing::Combine(testing::ValuesIn(kWindowsBuilds),
                                          testing::ValuesIn(kBatchExamples)),
                         ArchAndRowName());

TEST(WineManPageBatchExamples, EveryExampleHasARow)
{
    std::vector<std::string> marks;
    for (const BatchRow& row : kBatchExamples)
        marks.push_back(row.marks);
    ASSERT_FALSE(BatchExamples().empty());
    for (const std::string& example : ExamplesWithoutRow(BatchExamples(), marks))
        ADD_FAILURE() << "no row runs this example:\n" << example;
}

}  // namespace
