// The built command at a real pseudo-terminal, reading keys: which key presses end the wait and
// what they take from the terminal's input. Bounds on times are generous (the poll is every
// 250 ms; builds may run beside us): they tell the next poll from no poll at all.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "RowName.h"
#include "Subprocess.h"
#include "TerminalFixture.h"

namespace {

enum class Input { DevNull, Closed, TheTerminal };

// Parameters print as their names, in test listings too.
void PrintTo(Input input, std::ostream* out)
{
    *out << (input == Input::DevNull  ? "/dev/null"
             : input == Input::Closed ? "closed"
                                      : "the terminal");
}

class TerminalKeyDuringTheWait : public TerminalTest, public testing::WithParamInterface<Input> {};

TEST_P(TerminalKeyDuringTheWait, EndsItAtTheNextPollWithStatusOneAndNoEcho)
{
    ChildOptions options = Options({"5"});
    options.stdinPath = GetParam() == Input::DevNull  ? "/dev/null"
                        : GetParam() == Input::Closed ? ""
                                                      : pty.slavePath;
    Child child(options);
    AwaitNonCanonicalMode();
    Sleep(0.3);
    double typedAt = MonotonicSeconds();
    pty.Type("k");
    ChildResult result = child.Wait(10);
    double latency = MonotonicSeconds() - typedAt;

    EXPECT_LT(latency, 1.0) << "a poll every 250 ms should have taken it";
    ExpectEndedByTheKey(result);
}

std::string InputName(const testing::TestParamInfo<Input>& row)
{
    switch (row.param) {
    case Input::DevNull: return "DevNull";
    case Input::Closed: return "Closed";
    case Input::TheTerminal: break;
    }
    return "TheTerminal";
}

INSTANTIATE_TEST_SUITE_P(StandardInput, TerminalKeyDuringTheWait,
                         testing::Values(Input::DevNull, Input::Closed, Input::TheTerminal),
                         InputName);

// ---------------------------------------------------------------------------------------------
// Exactly one keystroke is taken; what follows it stays for the next reader

struct WholeKeystroke : NamedRow {
    std::string keystroke;
    std::string rest;  // typed in the same write, right behind it
};

class TerminalOneKeystroke : public TerminalTest,
                             public testing::WithParamInterface<WholeKeystroke> {};

TEST_P(TerminalOneKeystroke, IsTakenWholeAndTheRestStays)
{
    Child child(Options({"5"}));
    AwaitNonCanonicalMode();
    pty.Type(GetParam().keystroke + GetParam().rest);
    ChildResult result = child.Wait(10);

    ExpectEndedByTheKey(result, GetParam().rest);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, TerminalOneKeystroke,
                         testing::Values(WholeKeystroke{"Letter", "k", "\x1b[A"},
                                         WholeKeystroke{"UpArrow", "\x1b[A", "z"},
                                         WholeKeystroke{"F1", "\x1bOP", "z"},
                                         WholeKeystroke{"AltX", "\x1bx", "z"},
                                         WholeKeystroke{"F5", "\x1b[15~", "z"},
                                         WholeKeystroke{"CtrlRight", "\x1b[1;5C", "\x1b[B"},
                                         WholeKeystroke{"Utf8Character", "\xc3\xa9", "z"},
                                         WholeKeystroke{"CtrlAt", std::string(1, '\0'), "z"},
                                         WholeKeystroke{"Enter", "\r", "z"},
                                         WholeKeystroke{"EscapeAlone", "\x1b", ""}),
                         RowName());
// clang-format on

// A keystroke whose bytes come in two parts (a slow line, a network): the rest that follows at
// once is taken with it, and a keystroke that has nothing more coming is not held up waiting.
struct SplitKeystroke : NamedRow {
    std::string begun;  // typed ahead, so the first poll reads it
    std::string rest;   // typed as soon as that poll has read it; nothing when empty
    std::string left;   // what stays for the next reader
};

class TerminalSplitKeystroke : public TerminalTest,
                               public testing::WithParamInterface<SplitKeystroke> {};

TEST_P(TerminalSplitKeystroke, IsTakenWholeWhenTheRestFollowsAtOnce)
{
    pty.Type(GetParam().begun);
    pty.ReadAvailable();  // the echo of the line discipline, before the command ran
    Child child(Options({"5"}));
    AwaitNonCanonicalMode();
    ASSERT_TRUE(pty.InputTakenWithin(3)) << "the first poll should have read the first part";
    double readAt = MonotonicSeconds();
    if (!GetParam().rest.empty())
        pty.Type(GetParam().rest);
    ChildResult result = child.Wait(10);

    EXPECT_LT(MonotonicSeconds() - readAt, 1.0) << "held up waiting for more of the keystroke";
    ExpectEndedByTheKey(result, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalSplitKeystroke,
    testing::Values(SplitKeystroke{"UpArrowAfterItsEscape", "\x1b", "[Az", "z"},
                    SplitKeystroke{"F5InItsNumber", "\x1b[1", "5~z", "z"},
                    SplitKeystroke{"Utf8CharacterAfterItsLead", "\xc3", "\xa9z", "z"},
                    SplitKeystroke{"EscapeAloneWithNothingMore", "\x1b", "", ""}),
    RowName());

TEST_F(TerminalTest, KeyTypedAheadIsTakenByTheFirstPoll)
{
    pty.Type("kz");
    pty.ReadAvailable();  // the echo of the line discipline, before the command ran
    double startedAt = MonotonicSeconds();
    Child child(Options({"5"}));
    ChildResult result = child.Wait(10);
    double took = MonotonicSeconds() - startedAt;

    EXPECT_GE(took, 0.2) << "taken before the first poll";
    EXPECT_LT(took, 1.5) << "not taken by the first poll";
    ExpectEndedByTheKey(result, "z");
}

class TerminalDelayShorterThanThePoll : public TerminalTest,
                                        public testing::WithParamInterface<const char*> {};

TEST_P(TerminalDelayShorterThanThePoll, LeavesAWaitingKeyUnread)
{
    pty.Type("k");
    pty.ReadAvailable();
    Child child(Options({GetParam()}));
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_EQ(pty.TakeInput(), "k");
    ExpectModeAsBefore();
}

std::string DelayName(const testing::TestParamInfo<const char*>& row)
{
    return row.index == 0 ? "Zero" : "Tenth";
}

INSTANTIATE_TEST_SUITE_P(Delays, TerminalDelayShorterThanThePoll, testing::Values("0", "0.1"),
                         DelayName);

// ---------------------------------------------------------------------------------------------
// Signal keys and echo flags

// A key that a flag of the mode found would turn into something else, or echo, is a key like
// any other.
struct KeyInAMode : NamedRow {
    ModeChange change;
    std::string key;
};

class TerminalKeyInAMode : public TerminalTest, public testing::WithParamInterface<KeyInAMode> {};

TEST_P(TerminalKeyInAMode, IsAKeystrokeAndIsNotEchoed)
{
    StartMode(GetParam().change);
    Child child(Options({"5"}));
    AwaitNonCanonicalMode();
    pty.Type(GetParam().key);
    ExpectEndedByTheKey(child.Wait(10));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TerminalKeyInAMode,
    testing::Values(
        // Ctrl+C reaches the poll as byte 3 when the user has the signal keys off.
        KeyInAMode{"CtrlCWithSignalKeysOff", SignalKeysOff, "\x03"},
        // ECHONL is left as found: out of canonical mode it echoes nothing.
        KeyInAMode{"NewlineWithEchoNewlineOn", EchoNewline, "\n"}),
    RowName());

// Ctrl+S and Ctrl+Q are keys like any other: flow control is off while the wait holds the
// terminal, so neither stops nor starts the output, and it is on again afterwards.
class TerminalFlowControlKey : public TerminalTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(TerminalFlowControlKey, EndsTheWaitAndLeavesTheOutputRunning)
{
    ChildOptions options = Options({});
    options.argv = {"/bin/sh", "-c", "\"$0\" 5; echo status=$?", CommandUnderTest()};
    options.stdoutPath = pty.slavePath;
    Child child(options);
    AwaitNonCanonicalMode();
    pty.Type(GetParam());
    ChildResult result = child.Wait(10);

    EXPECT_TRUE(ExitedWith(result, 0)) << "the line after the wait was held up: output stopped";
    EXPECT_EQ(pty.ReadAvailable(), "status=1\r\n");
    EXPECT_EQ(pty.TakeInput(), "") << "the key is taken";
    ExpectModeAsBefore();
}

std::string FlowControlKeyName(const testing::TestParamInfo<const char*>& row)
{
    return row.param[0] == '\x13' ? "CtrlS" : "CtrlQ";
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalFlowControlKey, testing::Values("\x13", "\x11"),
                         FlowControlKeyName);

}  // namespace
