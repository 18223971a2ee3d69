// How the Windows build splits its command line: one row a line, with the arguments it must
// give, the program name first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RowName.h"

namespace {

// Calls SplitCommandLine on a buffer of '#' two bytes longer than the line, then reads back the
// count arguments it reports as NUL-terminated strings laid end to end from the buffer's start.
std::vector<std::string> Split(const std::string& line)
{
    // One byte more than the line's own, so that a write past the promised size shows.
    std::string text(line.size() + 2, '#');
    // The return value is the number of arguments, and the buffer is expected to hold them packed,
    // each followed by its NUL; for "snoozlet 5" that is "snoozlet\05\0".
    const int count = SplitCommandLine(line.c_str(), &text[0]);
    // Only the last byte is checked, index line.size() + 1; for the empty line the buffer is "##",
    // and byte 1 must still be '#'.
    EXPECT_EQ(text.back(), '#') << "wrote past the line's size";
    std::vector<std::string> arguments;
    const char* next = text.c_str();
    for (int i = 0; i < count; ++i) {
        arguments.emplace_back(next);
        // Steps past the argument and its NUL, so an empty argument moves on by one byte and two
        // empty arguments read back as "" and "".
        next += arguments.back().size() + 1;
    }
    return arguments;
}

// Each row is aggregate-initialized: its first item goes to the NamedRow base, then come the line
// and the arguments it must give, the program name first.
struct Row : NamedRow {
    std::string line;
    std::vector<std::string> arguments;
};

// clang-format off
const Row kRows[] = {
    // Blanks.
    {"Empty", "", {}},
    {"OnlyBlanks", " \t  ", {}},
    {"ProgramAlone", "snoozlet", {"snoozlet"}},
    {"SpacesAndTabsSeparate", "snoozlet  2.5\t\tx \t y", {"snoozlet", "2.5", "x", "y"}},
    {"BlanksAtBothEnds", "  snoozlet 5  ", {"snoozlet", "5"}},
    {"OtherWhiteSpaceIsOrdinary", "snoozlet \v5\n", {"snoozlet", "\v5\n"}},
    {"LeadingTab", "\tsnoozlet\t5", {"snoozlet", "5"}},
    // Control characters, a line feed among them, are ordinary characters.
    {"LineFeedAloneIsAnArgument", "snoozlet \n 5", {"snoozlet", "\n", "5"}},
    {"ControlCharactersAreOrdinary", "snoozlet \x01\x08\x1f \x7f",
     {"snoozlet", "\x01\x08\x1f", "\x7f"}},
    // Quoted parts.
    {"QuotedKeepsBlanks", "snoozlet \"/? \"", {"snoozlet", "/? "}},
    {"QuotedWholeArgument", "snoozlet \"/?\"", {"snoozlet", "/?"}},
    {"QuotedJoinsBefore", "snoozlet /\"?\"", {"snoozlet", "/?"}},
    {"QuotedJoinsAfter", "snoozlet \"/\"?", {"snoozlet", "/?"}},
    {"QuotedInTheMiddle", "snoozlet 0\". \"5", {"snoozlet", "0. 5"}},
    {"QuotedTab", "snoozlet \"\t7\"", {"snoozlet", "\t7"}},
    {"TwoQuotedPartsJoin", "snoozlet \"0.\"\"5\"", {"snoozlet", "0.5"}},
    {"QuotedProgramName", "\"C:\\Program Files\\snoozlet.exe\" 1",
     {"C:\\Program Files\\snoozlet.exe", "1"}},
    {"SingleQuotesAreOrdinary", "snoozlet 'a b'", {"snoozlet", "'a", "b'"}},
    {"CharactersNextToTheQuoteAreOrdinary", "snoozlet !a# \\! \\#",
     {"snoozlet", "!a#", "\\!", "\\#"}},
    // Empty parts.
    {"PairOfQuotesIsAnEmptyArgument", "snoozlet \"\"", {"snoozlet", ""}},
    {"EmptyArgumentsBetweenOthers", "snoozlet \"\" 5 \"\"", {"snoozlet", "", "5", ""}},
    {"PairOfQuotesInsideAWordAddsNothing", "snoozlet 0.\"\"5", {"snoozlet", "0.5"}},
    {"DoubledQuoteInsideQuotedPartEndsAndReopensIt", "snoozlet \"a\"\"b c\"", {"snoozlet", "ab c"}},
    {"FourQuotesAreOneEmptyArgument", "snoozlet \"\"\"\"", {"snoozlet", ""}},
    // Backslashes.
    {"BackslashBeforeQuoteIsALiteralQuote", "snoozlet \\\"5", {"snoozlet", "\"5"}},
    {"LiteralQuoteInsideQuotedPart", "snoozlet \"a \\\" b\"", {"snoozlet", "a \" b"}},
    {"LiteralQuoteOpensNoQuotedPart", "snoozlet \\\"a b", {"snoozlet", "\"a", "b"}},
    {"TwoBackslashesThenQuote", "snoozlet \\\\\"5 6", {"snoozlet", "\\\"5", "6"}},
    {"ThreeBackslashesThenQuote", "snoozlet \\\\\\\"x", {"snoozlet", "\\\\\"x"}},
    {"BackslashesElsewhereAreOrdinary", "snoozlet C:\\dir\\ \\\\server\\x\\\\",
     {"snoozlet", "C:\\dir\\", "\\\\server\\x\\\\"}},
    {"BackslashAtTheEnd", "snoozlet 5\\", {"snoozlet", "5\\"}},
    {"BackslashBetweenQuotedParts", "snoozlet \"a\"\\\"b\"", {"snoozlet", "a\"b"}},
    {"BackslashEndingAQuotedPartKeepsItOpen", "\"C:\\dir\\\" 5", {"C:\\dir\" 5"}},
    // Quotes left open.
    {"OpenQuoteRunsToTheEnd", "snoozlet \"5 6", {"snoozlet", "5 6"}},
    {"LoneQuoteIsAnEmptyArgument", "snoozlet \"", {"snoozlet", ""}},
    {"OpenQuoteAfterText", "snoozlet 5\" x ", {"snoozlet", "5 x "}},
    // Nothing expanded.
    {"WildcardsStayAsTheyAre", "snoozlet * ?.exe", {"snoozlet", "*", "?.exe"}},
    {"BytesAbove127StayAsTheyAre", "snoozlet \xC3\xA9\xFF", {"snoozlet", "\xC3\xA9\xFF"}},
};
// clang-format on

class CommandLine : public testing::TestWithParam<Row> {};

TEST_P(CommandLine, GivesTheArguments)
{
    // Compares whole vectors, so a missing, extra or split argument fails, and gtest prints both
    // lists.
    EXPECT_EQ(Split(GetParam().line), GetParam().arguments);
}

// RowName() names each instance after its row, so a failure shows which line it came from rather
// than an index.
INSTANTIATE_TEST_SUITE_P(Windows, CommandLine, testing::ValuesIn(kRows), RowName());

// The longest line Windows allows, 32767 characters, in the forms that leave least room:
// arguments of one character, empty arguments, one argument.
TEST(CommandLineLong, LongestLinesFitTheirOwnSize)
{
    // Pairs of "x " are added while another fits; this stops at 32766 characters, giving 16383
    // one-character arguments, the trailing blank adding none.
    std::string singles;
    while (singles.size() + 2 <= 32767)
        singles += "x ";
    EXPECT_EQ(Split(singles).size(), singles.size() / 2);

    std::string empties;
    // Pairs of quotes and a blank are added while another fits: 10922 of them fill 32766
    // characters and give 10922 empty arguments.
    while (empties.size() + 3 <= 32767)
        empties += "\"\" ";
    const std::vector<std::string> emptyArguments = Split(empties);
    EXPECT_EQ(emptyArguments.size(), empties.size() / 3);
    for (const std::string& argument : emptyArguments)
        ASSERT_EQ(argument, "");

    // "0." and 32765 nines make exactly 32767 characters, one argument whose copy and NUL fill
    // line.size() + 1 bytes, leaving only the guard byte untouched.
    const std::string digits = "0." + std::string(32765, '9');
    EXPECT_EQ(Split(digits), std::vector<std::string>{digits});
}

}  // namespace
