// The manual page as a reader sees it, for the tests that check the page against the command:
// its lines, roff escapes turned into the text that roff prints, and the example scripts of
// its EXAMPLES section; and the scripts of the README and of the Windows README.txt as a reader
// copies them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

std::vector<std::string> ManPageLines(const std::string& path);  // throws when it cannot read

// The text that roff prints for a line of the page. Only the escapes the page uses are known;
// any other one throws, so that a test never guesses what a reader sees.
std::string RoffText(const std::string& line);

// Every example of the EXAMPLES section (each .EX block) as the reader copies it, a line
// feed after each line.
std::vector<std::string> ManPageExamples(const std::string& path);

// The README's fenced code blocks of the language (```sh), a line feed after each line.
std::vector<std::string> FencedBlocks(const std::string& path, const std::string& language);

// The batch scripts of a plain text: each block indented by four spaces whose first line is
// @ECHO OFF, without the indent, a line feed after each line.
std::vector<std::string> IndentedBatchScripts(const std::string& path);

// Whether the example is a Windows batch script rather than a shell script.
bool IsBatchExample(const std::string& example);

// The one example that holds the mark (a line only it has); throws unless exactly one does.
std::string ExampleMarkedBy(const std::vector<std::string>& examples, const std::string& mark);

// The examples that hold none of the marks: those that no test row runs.
std::vector<std::string> ExamplesWithoutRow(const std::vector<std::string>& examples,
                                            const std::vector<std::string>& marks);

// Fails the test for each example that holds none of the rows' marks (a row has a member
// marks), so that a new example cannot go untested.
template <typename Rows>
void ExpectEveryExampleHasARow(const std::vector<std::string>& examples, const Rows& rows)
{
    ASSERT_FALSE(examples.empty());
    std::vector<std::string> marks;
    for (const auto& row : rows)
        marks.push_back(row.marks);
    for (const std::string& example : ExamplesWithoutRow(examples, marks))
        ADD_FAILURE() << "no row runs this example:\n" << example;
}
