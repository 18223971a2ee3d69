// Both Windows builds, run under Wine, given whole command lines byte for byte: RunLine, built
// for the same machine, starts each build's snoozlet.exe with CreateProcessA and the exact
// line, so neither a shell nor Wine's joining of Unix arguments stands between the row and the
// command. Each row is one line, the program's own name included, and what the command does
// with it: its status, every byte of its standard output and how long it waits.
//
// A wait that a row does not expect is given as 9 seconds, so that reading the line another
// way shows as a wait far past the bound rather than as a difference of a fraction of a second.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "RowName.h"
#include "UsageLine.h"
#include "Wine.h"

namespace {

struct Row : NamedRow {
    std::string line;  // the whole command line
    int status;
    std::string output;  // standard output, byte for byte
    double seconds;      // the wait: 0 or 0.5
};

// clang-format off
const Row kRows[] = {
    // The usage request and no argument.
    {"UsageRequest", "snoozlet /?", 3, kWindowsUsageLine, 0},
    {"UsageRequestAfterATab", "snoozlet\t/?", 3, kWindowsUsageLine, 0},
    {"BlanksBeforeTheProgramName", "  snoozlet /?", 3, kWindowsUsageLine, 0},
    {"UsageRequestQuoted", "snoozlet \"/?\"", 3, kWindowsUsageLine, 0},
    {"UsageRequestJoinedToAQuotedPart", "snoozlet /\"?\"", 3, kWindowsUsageLine, 0},
    {"UsageRequestWithABlankInsideIsAWaitOfZero", "snoozlet \"/? \"", 0, "", 0},
    {"NoArgument", "snoozlet", 2, kWindowsUsageLine, 0},
    {"OnlyBlanksAfterTheProgramName", "snoozlet \t ", 2, kWindowsUsageLine, 0},
    // Quoted parts and empty arguments.
    {"EmptyArgumentIsAWaitOfZero", "snoozlet \"\"", 0, "", 0},
    {"EmptyArgumentComesBeforeTheNumber", "snoozlet \"\" 9", 0, "", 0},
    {"QuotedPartsJoinIntoOneNumber", "snoozlet \"0.\"\"5\"", 0, "", 0.5},
    {"PairOfQuotesInsideANumberAddsNothing", "snoozlet 0.\"\"5", 0, "", 0.5},
    {"DoubledQuoteInsideAQuotedPartEndsAndReopensIt", "snoozlet \"/\"\"?\"", 3, kWindowsUsageLine,
     0},
    {"QuoteLeftOpenRunsToTheEnd", "snoozlet \"/?", 3, kWindowsUsageLine, 0},
    {"QuoteLeftOpenKeepsTheBlanks", "snoozlet \"/? 9", 0, "", 0},
    // Backslashes.
    {"BackslashBeforeAQuoteMakesItLiteral", "snoozlet \\\"9", 0, "", 0},
    {"TwoBackslashesThenAQuoteGiveABackslashAndALiteralQuote", "snoozlet \\\\\"9 \"/?", 0, "",
     0},
    {"BackslashElsewhereIsOrdinary", "snoozlet 0.5\\ 9", 0, "", 0.5},
    {"ProgramNameEndingInBackslashQuoteSwallowsTheArguments", "\"C:\\x\\\" /?", 2,
     kWindowsUsageLine, 0},
    {"ProgramNameWithTwoBackslashesThenAQuote", "C:\\x\\\\\" /?", 3, kWindowsUsageLine, 0},
    // Arguments after the first.
    {"FurtherArgumentsAreIgnored", "snoozlet 0.5 /? 9", 0, "", 0.5},
    {"UsageRequestIgnoresFurtherArguments", "snoozlet /? 9", 3, kWindowsUsageLine, 0},
};
// clang-format on

std::string Hex(const std::string& bytes)
{
    std::string hex;
    for (unsigned char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    return hex;
}

std::string FromHex(const std::string& hex)
{
    if (hex == "-")
        return "";
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// One run of a line, as RunLine reports it.
struct LineRun {
    std::string status;  // the exit status, or "timeout"
    double seconds = 0;  // from CreateProcessA to the end of the process
    std::string output;
};

class WineCommandLine : public WineTableTest<Row> {
protected:
    // Runs the lines one after another in one RunLine.
    std::vector<LineRun> RunLines(const std::vector<std::string>& lines) const
    {
        std::vector<std::string> argv = {Helper("RunLine"), WindowsPath(Command())};
        for (const std::string& line : lines)
            argv.push_back(Hex(line));
        ChildResult result = RunUnderWine(argv, 90);
        EXPECT_TRUE(ExitedWith(result, 0)) << "RunLine failed:\n" << result.stdoutBytes;

        std::vector<LineRun> runs;
        std::istringstream reports(result.stdoutBytes);
        LineRun run;
        std::string output;
        while (reports >> run.status >> run.seconds >> output) {
            run.output = FromHex(output);
            runs.push_back(run);
        }
        EXPECT_EQ(runs.size(), lines.size()) << "RunLine said:\n" << result.stdoutBytes;
        runs.resize(lines.size());
        return runs;
    }
};

TEST_P(WineCommandLine, Line)
{
    const Row& row = TableRow();
    // Starting a Windows process under Wine costs a varying fraction of a second, more so
    // beside other tests. It is measured by the same RunLine around the row, as the fastest of
    // three waits of 0: two before, one after.
    const std::vector<LineRun> runs = RunLines(
        {"snoozlet 0", "snoozlet 0", row.line, "snoozlet 0"});
    for (const LineRun* zero : {&runs[0], &runs[1], &runs[3]})
        ASSERT_EQ(zero->status, "0") << "a wait of 0";
    const double startUp = std::min({runs[0].seconds, runs[1].seconds, runs[3].seconds});
    const LineRun& run = runs[2];

    EXPECT_EQ(run.status, std::to_string(row.status));
    EXPECT_EQ(run.output, row.output);
    // A wait cannot end before its time, start-up or not; and beyond the start-up it must
    // still take a good part of it, so that a wait of 0 that starts slowly does not pass.
    if (row.seconds > 0) {
        EXPECT_GE(run.seconds, row.seconds);
        EXPECT_GE(run.seconds - startUp, row.seconds / 2) << "start-up " << startUp;
    }
    EXPECT_LE(run.seconds - startUp, row.seconds + 4) << "start-up " << startUp;
}

INSTANTIATE_TEST_SUITE_P(Wine, WineCommandLine,
                         testing::Combine(testing::ValuesIn(kWindowsBuilds),
                                          testing::ValuesIn(kRows)),
                         ArchAndRowName());

}  // namespace
