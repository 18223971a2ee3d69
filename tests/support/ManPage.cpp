/*
 * Reads a text file by lines and cuts out its example scripts in three layouts: roff .EX/.EE
 * blocks of the EXAMPLES section with escapes turned into printed text, fenced blocks of one
 * language, and four-space indented blocks that open with @ECHO OFF. Every extractor reads through
 * ManPageLines, so an unreadable file throws before any scanning, and each adds a line feed after
 * every kept line. ExampleMarkedBy and ExamplesWithoutRow then select among the results by
 * substring marks.
 */
#include "ManPage.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

std::vector<std::string> ManPageLines(const std::string& path)
{
    std::ifstream page(path);
    if (!page)
        throw std::runtime_error("cannot open " + path);
    std::vector<std::string> lines;
    // getline drops the '\n' but keeps a '\r', so a CRLF file leaves one on each line;
    // IndentedBatchScripts strips it itself.
    for (std::string line; std::getline(page, line);)
        lines.push_back(line);
    return lines;
}

std::string RoffText(const std::string& line)
{
    struct Escape {
        const char* roff;
        const char* text;
    };
    static const Escape kEscapes[] = {
        {"fB", ""},   {"fP", ""}, {"fR", ""}, {"fI", ""}, {"(dq", "\""}, {"(aq", "'"},
        {"(ha", "^"}, {"&", ""},  {"-", "-"}, {" ", " "}, {"e", "\\"},
    };
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        // No escape name is a prefix of another, so at most one matches; at a trailing backslash
        // compare sees an empty rest, nothing matches and the line throws.
        const Escape* found = nullptr;
        for (const Escape& escape : kEscapes)
            if (line.compare(i + 1, std::string(escape.roff).size(), escape.roff) == 0)
                found = &escape;
        if (found == nullptr)
            throw std::runtime_error("unknown roff escape in: " + line);
        text += found->text;
        // Skips the escape's name; with the loop's ++i, "\fBx" moves i from the backslash past 'B'
        // to 'x'.
        i += std::string(found->roff).size();
    }
    return text;
}

std::vector<std::string> ManPageExamples(const std::string& path)
{
    std::vector<std::string> examples;
    bool inExamples = false;
    std::string* example = nullptr;
    for (const std::string& line : ManPageLines(path)) {
        // Any section heading ends an EXAMPLES section, and only the exact ".SH EXAMPLES" starts
        // one, so .EX blocks elsewhere are left out.
        if (line.rfind(".SH", 0) == 0) {
            inExamples = line == ".SH EXAMPLES";
        } else if (inExamples && line == ".EX") {
            examples.emplace_back();
            example = &examples.back();
        } else if (line == ".EE") {
            example = nullptr;
        } else if (example != nullptr) {
            *example += RoffText(line) + "\n";
        }
    }
    return examples;
}

std::vector<std::string> FencedBlocks(const std::string& path, const std::string& language)
{
    std::vector<std::string> blocks;
    bool inBlock = false;
    bool wanted = false;
    for (const std::string& line : ManPageLines(path)) {
        if (line.rfind("```", 0) == 0) {
            // Each fence line toggles inBlock; only an opening fence written exactly as ``` plus
            // the language starts a kept block, so "```sh" is kept but "```bash" is not.
            wanted = !inBlock && line == "```" + language;
            inBlock = !inBlock;
            if (wanted)
                blocks.emplace_back();
        } else if (inBlock && wanted) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

std::vector<std::string> IndentedBatchScripts(const std::string& path)
{
    const std::string kIndent = "    ";
    std::vector<std::string> scripts;
    std::string* script = nullptr;
    for (std::string line : ManPageLines(path)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Any line without the indent, an empty one included, ends the current script; indented
        // lines before an @ECHO OFF are not kept.
        if (line.rfind(kIndent, 0) != 0) {
            script = nullptr;
        } else if (line == kIndent + "@ECHO OFF") {
            scripts.emplace_back();
            script = &scripts.back();
        }
        if (script != nullptr)
            *script += line.substr(kIndent.size()) + "\n";
    }
    return scripts;
}

bool IsBatchExample(const std::string& example)
{
    return example.rfind("@ECHO OFF", 0) == 0;
}

std::string ExampleMarkedBy(const std::vector<std::string>& examples, const std::string& mark)
{
    std::vector<std::string> found;
    for (const std::string& example : examples)
        if (example.find(mark) != std::string::npos)
            found.push_back(example);
    // Zero holders and several holders both throw, with the count in the message.
    if (found.size() != 1)
        throw std::runtime_error(std::to_string(found.size()) + " examples hold \"" + mark + "\"");
    return found.front();
}

std::vector<std::string> ExamplesWithoutRow(const std::vector<std::string>& examples,
                                            const std::vector<std::string>& marks)
{
    std::vector<std::string> without;
    for (const std::string& example : examples) {
        if (std::none_of(marks.begin(), marks.end(), [&](const std::string& mark) {
                return example.find(mark) != std::string::npos;
            }))
            without.push_back(example);
    }
    return without;
}
