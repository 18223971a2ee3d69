// The rules on the flags a wait clears (platform/posix/TerminalFlags.h), one table each: which
// flags a wait restores as it ends, whether a poll sets non-canonical mode, and whether a wait
// taking the terminal joins the waits already there.
#include <gtest/gtest.h>

#include <termios.h>

#include "RowName.h"
#include "TerminalFlags.h"

namespace {

// A mode as a terminal in canonical mode shows it (the pseudo-terminal's default), with these
// of the three flags on and the others off.
termios ModeWith(unsigned flagsOn)
{
    termios mode{};
    mode.c_iflag = ICRNL | IXON;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    SetFlags(mode, kClearedFlags & ~flagsOn, false);
    return mode;
}

// As a pager sets the terminal for itself: no echo, and ECHOE and ECHOK cleared too.
termios PagersMode()
{
    termios mode = ModeWith(kFlowControl);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOK);
    return mode;
}

TEST(TerminalFlags, FlagsOnReadsEachOfTheThreeAlone)
{
    for (unsigned flags = 0; flags <= kClearedFlags; ++flags) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(FlagsOn(ModeWith(flags)), flags);
    }
}

TEST(TerminalFlags, SetFlagsChangesOnlyTheFlagsGiven)
{
    termios mode = ModeWith(kClearedFlags);
    SetFlags(mode, kEcho, false);
    EXPECT_EQ(FlagsOn(mode), kCanonical | kFlowControl);
    EXPECT_EQ(mode.c_lflag & (ISIG | ECHOE | ECHOK | IEXTEN), ISIG | ECHOE | ECHOK | IEXTEN);
    EXPECT_EQ(mode.c_iflag & ICRNL, static_cast<tcflag_t>(ICRNL));
    SetFlags(mode, kEcho, true);
    EXPECT_EQ(FlagsOn(mode), kClearedFlags);
}

struct RestoreCase : NamedRow {
    unsigned saved;
    unsigned publishedByOthers;  // by the waits the ending wait knows
    termios now;                 // the terminal's mode as the wait ends
    termios set;                 // the mode the wait set
    unsigned restored;
};

class FlagsToRestoreAtTheEnd : public testing::TestWithParam<RestoreCase> {};

TEST_P(FlagsToRestoreAtTheEnd, RestoresWhatNoOtherWaitWillAndIsOff)
{
    const RestoreCase& row = GetParam();
    EXPECT_EQ(FlagsToRestore(row.saved, row.publishedByOthers, row.now, row.set), row.restored);
}

// clang-format off
const RestoreCase kRestoreCases[] = {
    {"AloneAllThree", kClearedFlags, 0, ModeWith(0), ModeWith(0), kClearedFlags},
    {"AloneEchoWasOffBefore", kCanonical | kFlowControl, 0, ModeWith(0), ModeWith(0),
     kCanonical | kFlowControl},
    {"AloneNothingSaved", 0, 0, ModeWith(0), ModeWith(0), 0},
    {"AnotherStillPublishesThem", kClearedFlags, kClearedFlags, ModeWith(0), ModeWith(0), 0},
    {"AnotherPublishesSomeOfThem", kClearedFlags, kEcho, ModeWith(0), ModeWith(0),
     kCanonical | kFlowControl},
    {"AnotherPublishesOthersOnly", kEcho, kCanonical | kFlowControl, ModeWith(0), ModeWith(0),
     kEcho},
    {"APagerTookIt", kClearedFlags, 0, PagersMode(), ModeWith(0), 0},
    {"AlreadyOn", kClearedFlags, 0, ModeWith(kClearedFlags), ModeWith(0), 0},
    {"SomeFlagsOnAlready", kClearedFlags, 0, ModeWith(kEcho), ModeWith(0), kClearedFlags},
    {"TheSavedOnesOnAlready", kCanonical | kEcho, 0, ModeWith(kCanonical | kEcho), ModeWith(0),
     0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, FlagsToRestoreAtTheEnd, testing::ValuesIn(kRestoreCases),
                         RowName());

struct PollCase : NamedRow {
    bool holding;      // the wait holds the terminal in non-canonical mode
    unsigned flagsOn;  // of the three, in the mode the poll reads
    bool setsMode;
    WaitsToJoin joins;
};

class TakingTheTerminal : public testing::TestWithParam<PollCase> {};

TEST_P(TakingTheTerminal, SetsTheModeAndJoinsOnlyWhenDue)
{
    const PollCase& row = GetParam();
    EXPECT_EQ(SetsNonCanonicalMode(row.holding, row.flagsOn), row.setsMode);
    EXPECT_EQ(WaitsToJoinOnTaking(row.holding, row.flagsOn), row.joins);
}

// clang-format off
constexpr auto kNone = WaitsToJoin::None;
constexpr auto kStartedAlongside = WaitsToJoin::StartedAlongside;
constexpr auto kNearby = WaitsToJoin::Nearby;
const PollCase kPollCases[] = {
    {"AloneAtTheStart", false, kClearedFlags, true, kStartedAlongside},
    {"AloneEchoOffBefore", false, kCanonical | kFlowControl, true, kStartedAlongside},
    {"AnotherWaitHoldsIt", false, 0, true, kNearby},
    {"AnotherHoldsItAndAProgramTurnedEchoOn", false, kEcho, true, kNearby},
    {"AlreadyOnAfterItsOwnStart", true, 0, false, kNone},
    {"SomeFlagsTurnedOnBeside", true, kEcho, true, kNone},
    {"CanonicalModeTurnedOnBeside", true, kCanonical, true, kNone},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, TakingTheTerminal, testing::ValuesIn(kPollCases), RowName());

}  // namespace
