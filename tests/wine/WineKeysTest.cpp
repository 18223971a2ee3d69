// Keys at the console end the wait of each Windows build, run under Wine.
//
// Wine gives a program a console of its own when it is started from a terminal, so TypeKeys,
// built for the command's machine, runs on a pseudo-terminal, starts the command in its
// console and writes key records into that console's input (WriteConsoleInput), as the
// console does for a user's typing. Bytes typed on the pseudo-terminal become records too, but
// only those the console host makes of them (WineTerminalTest.cpp types them); written
// records give each row exactly the records it names.
//
// Records are written as TypeKeys reads them: K:VK:CHAR[:MODS] a key pressed and released,
// D:... its key-down only, U:... its key-up only (VK in hex, CHAR in decimal, MODS of a, c, s
// for Alt, Ctrl, Shift), mouse, focus, menu, size, and X*N for N of X.
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "RowName.h"
#include "Wine.h"
#include "WineConfig.h"

namespace {

struct Scenario : NamedRow {
    std::string mode;     // console input mode to set first (hex); empty: as Wine gives it
    std::string before;   // records pending when the command starts
    int afterMs;          // when to write `after`
    std::string after;    // records written during the wait
    bool stdinFromFile;   // the command's standard input is a file
    std::string seconds;  // the command's argument
    int status;           // its exit status
    int minMs, maxMs;     // the command's run time, start to end
    std::string left;     // the records left in the console input afterwards
};

// The records a list stands for, one word each, in TypeKeys' notation.
std::string Records(const std::string& list)
{
    std::string words;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        int count = 1;
        std::string::size_type star = item.find('*');
        if (star != std::string::npos) {
            count = std::stoi(item.substr(star + 1));
            item.erase(star);
        }
        for (int i = 0; i < count; ++i) {
            if (item.rfind("K:", 0) == 0)
                words += " D:" + item.substr(2) + " U:" + item.substr(2);
            else
                words += " " + item;
        }
    }
    return words.empty() ? words : words.substr(1);
}

// clang-format off
const Scenario kScenarios[] = {
    {"TypeAheadTakesTheFirstKeystrokeAndLeavesTheRest", "", "K:0x58:120,K:0x59:121", 0, "",
     false, "10", 1, 0, 8000, "U:0x58:120,K:0x59:121"},
    {"ArrowKeyIsTakenWholeAndNothingAfterIt", "", "K:0x26:0,K:0x41:97", 0, "", false, "10", 1, 0,
     8000, "U:0x26:0,K:0x41:97"},
    {"FunctionKeyEndsTheWait", "", "K:0x70:0", 0, "", false, "10", 1, 0, 8000, "U:0x70:0"},
    {"AltWithALetterEndsTheWait", "", "K:0x58:120:a", 0, "", false, "10", 1, 0, 8000,
     "U:0x58:120:a"},
    {"RecordsAheadOfTheKeystrokeAreDropped", "",
     "focus,mouse,size,menu,U:0x41:97,K:0x10:0:s,K:0x14:0,K:0x1B:27,K:0x42:98", 0, "", false,
     "10", 1, 0, 8000, "U:0x1B:27,K:0x42:98"},
    {"KeysWithoutACodeNeverEndTheWaitAndStayPending", "",
     "K:0x10:0:s,K:0x11:0:c,K:0x12:0:a,K:0x14:0,K:0x90:0,K:0x91:0,K:0x13:0,K:0x5B:0,K:0x5D:0,"
     "K:0x7C:0,K:0xC:0,K:0x41:0,K:0x31:0:c,mouse,focus,menu,size",
     0, "", false, "1.5", 0, 1400, 8000,
     "K:0x10:0:s,K:0x11:0:c,K:0x12:0:a,K:0x14:0,K:0x90:0,K:0x91:0,K:0x13:0,K:0x5B:0,K:0x5D:0,"
     "K:0x7C:0,K:0xC:0,K:0x41:0,K:0x31:0:c,mouse,focus,menu,size"},
    // A console may put a character into the record of a modifier key itself; still no key.
    // (Not Ctrl with 3: with processed input on, as here, the console takes that as Ctrl+C. Not
    // the release of Alt: that carries the character of an Alt+numpad entry.)
    {"ModifierKeysCarryingACharacterNeverEndTheWait", "",
     "K:0x10:65:s,K:0x11:1:c,D:0x12:97:a,U:0x12:0,K:0xA1:66:s,K:0xA3:26:c,D:0xA4:120:a,U:0xA4:0",
     0, "", false, "1.5", 0, 1400, 8000,
     "K:0x10:65:s,K:0x11:1:c,D:0x12:97:a,U:0x12:0,K:0xA1:66:s,K:0xA3:26:c,D:0xA4:120:a,U:0xA4:0"},
    {"KeystrokeBehindManyOtherRecordsIsFound", "", "mouse*100,K:0x41:97", 0, "", false, "10", 1,
     0, 8000, "U:0x41:97"},
    {"KeyPressedDuringTheWaitEndsItAtTheNextPoll", "", "", 1000, "K:0x20:32", false, "15", 1,
     1000, 8000, "U:0x20:32"},
    {"DelayOfZeroLeavesAWaitingKeystrokeAlone", "", "K:0x41:97", 0, "", false, "0", 0, 0, 3000,
     "K:0x41:97"},
    {"ConsoleKeyCountsWhenStandardInputIsAFile", "", "K:0xD:13", 0, "", true, "10", 1, 0, 8000,
     "U:0xD:13"},
    {"CtrlCWithProcessedInputOffIsAKeystroke", "1F6", "K:0x43:3:c", 0, "", false, "10", 1, 0,
     8000, "U:0x43:3:c"},
    // Alt held, 0 2 3 3 typed on the keypad, Alt let go: the console puts the character (233,
    // e acute) on the release of Alt. With Num Lock off the keypad's digits come as its cursor
    // keys (Insert, Down, Page Down, not flagged as the cursor block's own).
    {"AltNumpadEntryIsOneKeystroke", "",
     "D:0x12:0:a,K:0x60:0:a,K:0x62:0:a,K:0x63:0:a,K:0x63:0:a,U:0x12:233,K:0x58:120", 0, "", false,
     "10", 1, 0, 8000, "K:0x58:120"},
    {"AltNumpadEntryWithNumLockOffIsOneKeystroke", "",
     "D:0x12:0:a,K:0x2D:0:a,K:0x28:0:a,K:0x22:0:a,K:0x22:0:a,U:0x12:233,K:0x58:120", 0, "", false,
     "10", 1, 0, 8000, "K:0x58:120"},
    // Alt with Up typed at a terminal, as Wine's console gives it: Up not flagged enhanced (the
    // keypad's 8 with Num Lock off would look the same) and a release of Alt with no character.
    {"AltWithTerminalUpEndsTheWaitOnceAltIsReleased", "", "D:0x12:0:a,K:0x26:0:a,U:0x12:0", 0,
     "", false, "10", 1, 0, 8000, "U:0x26:0:a,U:0x12:0"},
    {"AltWithTerminalUpStillHeldNeverEndsTheWait", "", "D:0x12:0:a,K:0x26:0:a", 0, "", false,
     "1.5", 0, 1400, 8000, "D:0x12:0:a,K:0x26:0:a"},
    // AltGr, which the console reports as Ctrl+Alt, with | on the extra key of ISO keyboards.
    {"AltGrWithACharacterEndsTheWait", "", "K:0xE2:124:ac,K:0x58:120", 0, "", false, "10", 1, 0,
     8000, "U:0xE2:124:ac,K:0x58:120"},
    // In virtual-terminal input mode (0x200) the console gives an arrow as the characters ESC [ A,
    // key-downs of no key; typed text comes the same way.
    {"VirtualTerminalArrowIsTakenWhole", "3F7", "D:0:27,D:0:91,D:0:65,D:0:120", 0, "", false,
     "10", 1, 0, 8000, "D:0x0:120"},
};
// clang-format on

using WineKeys = WineTableTest<Scenario>;

TEST_P(WineKeys, Scenario)
{
    const Scenario& scenario = TableRow();
    PseudoTerminal terminal;

    std::vector<std::string> argv = {Helper("TypeKeys")};
    if (!scenario.mode.empty())
        argv.insert(argv.end(), {"--mode", scenario.mode});
    if (!scenario.before.empty())
        argv.insert(argv.end(), {"--before", scenario.before});
    if (!scenario.after.empty())
        argv.insert(argv.end(), {"--after", std::to_string(scenario.afterMs), scenario.after});
    if (scenario.stdinFromFile) {
        // Standard input holds text too; the key that counts is the console's.
        const std::string path = std::string(SNOOZLET_WINE_PREFIX) + "-standard-input-" +
                                 Build().arch + ".txt";
        std::ofstream(path) << "x\r\n";
        argv.insert(argv.end(), {"--stdin", WindowsPath(path)});
    }
    argv.insert(argv.end(), {"--", WindowsPath(Command()), scenario.seconds});

    ChildOptions options = UnderWine(argv);
    options.controllingTerminal = terminal.slavePath;
    options.stdinPath = terminal.slavePath;  // what makes Wine give the program a console
    Child child(options);
    ChildResult result = child.Wait(90);
    ASSERT_TRUE(ExitedWith(result, 0)) << "TypeKeys failed:\n" << result.stdoutBytes;

    std::map<std::string, std::string> report;
    std::istringstream lines(result.stdoutBytes);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // the helper's standard output is in text mode
        std::string::size_type blank = line.find(' ');
        report[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    SCOPED_TRACE("TypeKeys reported:\n" + result.stdoutBytes);
    EXPECT_EQ(report["status"], std::to_string(scenario.status));
    const int elapsedMs = std::stoi(report["elapsed-ms"]);
    EXPECT_GE(elapsedMs, scenario.minMs);
    EXPECT_LE(elapsedMs, scenario.maxMs);
    EXPECT_EQ(report["left"], Records(scenario.left));
    EXPECT_EQ(report["mode-before"], report["mode-after"]) << "the console mode is left as found";
    if (!scenario.mode.empty()) {
        EXPECT_EQ(report["mode-before"], scenario.mode);
    }
    EXPECT_EQ(terminal.ReadAvailable(), "") << "nothing is echoed";
}

// Named i686_Scenario...: every scenario of the 32-bit build first.
INSTANTIATE_TEST_SUITE_P(Console, WineKeys,
                         testing::Combine(testing::ValuesIn(kWindowsBuilds),
                                          testing::ValuesIn(kScenarios)),
                         ArchAndRowName());

}  // namespace
