// Keys whose bytes begin with ESC, typed into a real pseudo-terminal during a wait: Alt with a
// key that is an escape sequence itself, sent as ESC before the whole sequence, and keys whose
// bytes come apart, with the terminal's VMIN and VTIME as the user may have them. Each is taken
// whole: the key typed right behind it stays for the next reader, nothing is echoed, and the
// mode is the one found.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <termios.h>

#include "PtyModes.h"
#include "RowName.h"
#include "Subprocess.h"

#include "TerminalFixture.h"

namespace {

// The terminal tests' fixture, whose StartMode takes the mode the row gives.
using TerminalEscapeKeys = TerminalTest;

struct EscapeKey : NamedRow {
    std::string first;  // typed during the wait
    // Typed once the command has read the first part, as when the key's bytes come apart;
    // empty: the first part is the whole key. The next key follows it in the same write.
    std::string rest;
    ModeChange change;  // the mode before the wait
};

class TerminalEscapeKey : public TerminalEscapeKeys,
                          public testing::WithParamInterface<EscapeKey> {};

TEST_P(TerminalEscapeKey, IsTakenWholeAndTheNextKeyStays)
{
    const EscapeKey& row = GetParam();
    StartMode(row.change);
    Child child(Options({"5"}));
    AwaitNonCanonicalMode();
    if (row.rest.empty()) {
        pty.Type(row.first + "z");
    } else {
        pty.Type(row.first);
        ASSERT_TRUE(pty.InputTakenWithin(3)) << "a poll should have read the first part";
        Sleep(0.02);  // well within the wait for the rest of a key, but not at once
        pty.Type(row.rest + "z");
    }
    ChildResult result = child.Wait(10);

    ExpectEndedByTheKey(result, "z");
}

const EscapeKey kEscapeKeys[] = {
    // Alt with a cursor or function key, as rxvt sends it, and as a terminal multiplexer
    // passes on what an outer rxvt (or another terminal's Option+arrow) sent.
    {"AltUp", "\x1b\x1b[A", "", AsOpened},
    {"AltLeft", "\x1b\x1b[D", "", AsOpened},
    {"AltDelete", "\x1b\x1b[3~", "", AsOpened},
    {"AltF1", "\x1b\x1b[11~", "", AsOpened},
    {"AltUpInApplicationCursorMode", "\x1b\x1bOA", "", AsOpened},
    {"AltUpWithMinZeroTimeZero", "\x1b\x1b[A", "", MinZeroTimeZero},
    // Esc pressed, and Up within the wait for the rest of a key.
    {"EscapeThenUp", "\x1b", "\x1b[A", AsOpened},
    {"EscapeThenUpWithMinZeroTimeZero", "\x1b", "\x1b[A", MinZeroTimeZero},
    {"AltUpApartAfterBothEscapes", "\x1b\x1b", "[A", AsOpened},
    // A key whose bytes come apart.
    {"UpApartAfterItsEscapeWithMinZeroTimeZero", "\x1b", "[A", MinZeroTimeZero},
    {"F5ApartInItsNumberWithMinZeroTimeZero", "\x1b[1", "5~", MinZeroTimeZero},
    {"Utf8CharacterApartAfterItsLeadWithMinZeroTimeZero", "\xc3", "\xa9", MinZeroTimeZero},
};

INSTANTIATE_TEST_SUITE_P(Keys, TerminalEscapeKey, testing::ValuesIn(kEscapeKeys), RowName());

// Esc twice with nothing after it is one keystroke (Alt+Esc), and so is Esc alone with VMIN and
// VTIME 0: neither waits past the wait for the rest of a key, nor leaves anything.
struct LoneEscapes : NamedRow {
    std::string typed;
    ModeChange change;  // the mode before the wait
};

class TerminalLoneEscapes : public TerminalEscapeKeys,
                            public testing::WithParamInterface<LoneEscapes> {};

TEST_P(TerminalLoneEscapes, AreOneKeystroke)
{
    StartMode(GetParam().change);
    Child child(Options({"5"}));
    AwaitNonCanonicalMode();
    pty.Type(GetParam().typed);
    const double typedAt = MonotonicSeconds();
    ChildResult result = child.Wait(10);

    EXPECT_LT(MonotonicSeconds() - typedAt, 1.0) << "held up waiting for more of the keystroke";
    ExpectEndedByTheKey(result);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalLoneEscapes,
    testing::Values(LoneEscapes{"EscapeTwice", "\x1b\x1b", AsOpened},
                    LoneEscapes{"EscapeTwiceWithMinZeroTimeZero", "\x1b\x1b", MinZeroTimeZero},
                    LoneEscapes{"EscapeWithMinZeroTimeZero", "\x1b", MinZeroTimeZero}),
    RowName());

// With VMIN and VTIME 0 an empty terminal reads as a hung-up one does; a terminal that really
// hangs up under nohup gives no keystroke, and the wait runs out its time.
TEST_F(TerminalEscapeKeys, HangUpWithMinZeroTimeZeroUnderNohupIsNoKeystroke)
{
    StartMode(MinZeroTimeZero);
    ChildOptions options = Options({"1.5"});
    options.ignoredSignals = {SIGHUP};
    Child child(options);
    AwaitNonCanonicalMode();
    pty.HangUp();
    ChildResult result = child.Wait(6);

    EXPECT_TRUE(ExitedWith(result, 0));
    EXPECT_GE(result.wallSeconds, 1.45);
}

}  // namespace
