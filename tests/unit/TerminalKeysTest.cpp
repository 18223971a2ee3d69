// Which terminal bytes make one keystroke and whether it is a two-code key: one row a case,
// all bytes of the row waiting at once, so the row also says where the keystroke ends and what
// stays behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "RowName.h"
#include "TerminalKeys.h"

namespace {

struct KeystrokeCase : NamedRow {
    std::string bytes;  // everything waiting
    std::size_t taken;  // how many of them the keystroke takes
    bool twoCodes;
};

// The first keystroke of bytes that are all waiting, fed to the decoder one by one as getch
// feeds it: how many bytes it takes (at least one, never more than are waiting).
std::size_t Take(const unsigned char* bytes, std::size_t count, KeystrokeDecoder& keystroke)
{
    std::size_t taken = 0;
    while (taken < count && !keystroke.Add(bytes[taken++])) {}
    return taken;
}

// clang-format off
const KeystrokeCase kCases[] = {
    // Single bytes take nothing after them; byte 0 (Ctrl+@) is a two-code key.
    {"Letter", "kz", 1, false},
    {"CarriageReturn", "\r", 1, false},
    {"LineFeed", "\nz", 1, false},
    {"CtrlC", "\x03z", 1, false},
    {"Delete", "\x7f", 1, false},
    {"CtrlAt", std::string("\0z", 2), 1, true},
    {"EscapeAlone", "\x1b", 1, false},

    // UTF-8: one whole character; a byte that cannot continue it ends it and is taken.
    {"Utf8TwoBytes", "\xc3\xa9z", 2, false},
    {"Utf8ThreeBytes", "\xe2\x82\xacz", 3, false},
    {"Utf8FourBytes", "\xf0\x9f\x98\x80z", 4, false},
    // The first and last lead byte of each length: U+00A3, U+07C0, U+0915, U+FFE5.
    {"Utf8LowestTwoByteLead", "\xc2\xa3z", 2, false},
    {"Utf8HighestTwoByteLead", "\xdf\x80z", 2, false},
    {"Utf8LowestThreeByteLead", "\xe0\xa4\x95z", 3, false},
    {"Utf8HighestThreeByteLead", "\xef\xbf\xa5z", 3, false},
    // U+1F004: only the byte after F0 has the narrower range; 0x80 may follow it.
    {"Utf8FourBytesLowThirdByte", "\xf0\x9f\x80\x84z", 4, false},
    // The edges of each range: the lowest continuation byte, the highest in every place, and
    // the narrower second-byte ranges only after their own lead byte.
    {"Utf8LowestContinuation", "\xc3\x80z", 2, false},
    {"Utf8HighestScalarValue", "\xf4\x8f\xbf\xbfz", 4, false},
    {"Utf8LowestAfterE0", "\xe0\xa0\x80z", 3, false},
    {"Utf8OverlongJustBelowE0Range", "\xe0\x9f\xbf", 2, false},
    {"Utf8LowestAfterF0", "\xf0\x90\x80\x80z", 4, false},
    {"Utf8OverlongJustBelowF0Range", "\xf0\x8f\xbf\xbf", 2, false},
    {"Utf8F1TakesTheWholeRange", "\xf1\x80\x80\x80z", 4, false},
    {"Utf8HighestBelowSurrogates", "\xed\x9f\xbfz", 3, false},
    {"Utf8LeadByteC1IsNone", "\xc1\xbf", 1, false},
    {"Utf8LeadByteF5IsNone", "\xf5\x80\x80\x80", 1, false},
    {"Utf8CutShort", "\xe2\x82", 2, false},
    {"Utf8ContinuationMissing", "\xc3z", 2, false},
    {"Utf8Overlong", "\xe0\x80\x80", 2, false},
    {"Utf8Surrogate", "\xed\xa0\x80", 2, false},
    {"Utf8AboveUnicode", "\xf4\x90\x80\x80", 2, false},
    {"Utf8OverlongLeadByte", "\xc0\x80", 1, false},
    {"StrayContinuationByte", "\x80z", 1, false},
    {"ByteFF", "\xff", 1, false},

    // Cursor and editing keys, as xterm, VT220, rxvt and the Linux console send them.
    {"Up", "\x1b[Az", 3, true},
    {"Down", "\x1b[B", 3, true},
    {"Right", "\x1b[C", 3, true},
    {"Left", "\x1b[D", 3, true},
    {"UpApplicationMode", "\x1bOAz", 3, true},
    {"Home", "\x1b[H", 3, true},
    {"End", "\x1b[F", 3, true},
    {"HomeVt220", "\x1b[1~", 4, true},
    {"HomeRxvt", "\x1b[7~", 4, true},
    {"EndVt220", "\x1b[4~", 4, true},
    {"EndRxvt", "\x1b[8~", 4, true},
    {"Insert", "\x1b[2~z", 4, true},
    {"DeleteKey", "\x1b[3~", 4, true},
    {"PageUp", "\x1b[5~", 4, true},
    {"PageDown", "\x1b[6~", 4, true},
    {"KeypadFive", "\x1b[E", 3, true},
    {"KeypadFiveOtherForm", "\x1b[G", 3, true},

    // Function keys.
    {"F1", "\x1bOPz", 3, true},
    {"F2", "\x1bOQ", 3, true},
    {"F3", "\x1bOR", 3, true},
    {"F4", "\x1bOS", 3, true},
    {"F1Vt220", "\x1b[11~", 5, true},
    {"F5", "\x1b[15~z", 5, true},
    {"F6", "\x1b[17~", 5, true},
    {"F10", "\x1b[21~", 5, true},
    {"F11", "\x1b[23~", 5, true},
    {"F12", "\x1b[24~", 5, true},
    {"F1LinuxConsole", "\x1b[[Az", 4, true},
    {"F5LinuxConsole", "\x1b[[E", 4, true},

    // Modifiers, in xterm's parameter.
    {"ShiftF1", "\x1b[1;2P", 6, true},
    {"CtrlF1OlderForm", "\x1bO5P", 4, true},
    {"CtrlF5", "\x1b[15;5~", 7, true},
    {"ShiftF12", "\x1b[24;2~", 7, true},
    {"AltF12", "\x1b[24;3~", 7, true},
    {"ShiftUp", "\x1b[1;2A", 6, true},
    {"CtrlRight", "\x1b[1;5Cz", 6, true},
    {"AltUp", "\x1b[1;3A", 6, true},
    {"CtrlAltLeft", "\x1b[1;7D", 6, true},
    {"MetaLeft", "\x1b[1;9D", 6, true},
    {"CtrlDelete", "\x1b[3;5~", 6, true},
    {"CtrlUpEmptyFirstParameter", "\x1b[;5A", 5, true},
    {"ShiftTab", "\x1b[Zz", 3, true},

    // rxvt's own forms of modified keys.
    {"RxvtShiftUp", "\x1b[a", 3, true},
    {"RxvtCtrlUp", "\x1bOa", 3, true},
    {"RxvtShiftInsert", "\x1b[2$z", 4, true},
    {"RxvtCtrlDelete", "\x1b[3^", 4, true},
    {"RxvtCtrlShiftHome", "\x1b[7@z", 4, true},

    // Alt with a key: ESC and one character.
    {"AltX", "\x1bxz", 2, true},
    {"AltShiftX", "\x1bX", 2, true},
    {"AltQ", "\x1bq", 2, true},
    {"AltA", "\x1b" "a", 2, true},
    {"AltM", "\x1bm", 2, true},
    {"Alt1", "\x1b" "1", 2, true},
    {"Alt0", "\x1b" "0", 2, true},
    {"AltSlash", "\x1b/", 2, true},
    {"AltEsc", "\x1b\x1b", 2, true},
    {"AltBackspace", "\x1b\x7f", 2, true},
    {"AltEnter", "\x1b\r", 2, true},
    {"AltTab", "\x1b\t", 2, true},
    {"AltSpace", "\x1b ", 2, true},
    {"AltLeftBracketAlone", "\x1b[", 2, true},
    {"AltOAlone", "\x1bO", 2, true},
    {"AltCtrlA", "\x1b\x01z", 2, true},
    {"AltWithUtf8Character", "\x1b\xc3\xa9z", 3, true},
    {"AltWithLowestTwoByteLead", "\x1b\xc2\xa3z", 3, true},
    {"AltWithHighestScalarValue", "\x1b\xf4\x8f\xbf\xbfz", 5, true},
    {"AltWithByteC1", "\x1b\xc1\x80", 2, true},
    {"AltWithByteF5", "\x1b\xf5\x80", 2, true},
    {"EscapeThenStrayByte", "\x1b\x80z", 2, true},

    // Alt with a key that is a sequence itself: ESC before the whole sequence (rxvt, and a
    // terminal multiplexer passing on what an outer rxvt sent), or Esc pressed and a key
    // straight after it.
    {"AltUpDoubleEscape", "\x1b\x1b[Az", 4, true},
    {"AltLeftDoubleEscape", "\x1b\x1b[D", 4, true},
    {"AltDeleteDoubleEscape", "\x1b\x1b[3~z", 5, true},
    {"AltF1DoubleEscape", "\x1b\x1b[11~z", 6, true},
    {"AltUpApplicationModeDoubleEscape", "\x1b\x1bOAz", 4, true},
    {"AltCtrlUpDoubleEscape", "\x1b\x1b[1;5Az", 7, true},
    {"AltF1LinuxConsoleDoubleEscape", "\x1b\x1b[[Az", 5, true},
    {"AltShiftInsertRxvtDoubleEscape", "\x1b\x1b[2$z", 5, true},
    {"AltRxvtCtrlUpDoubleEscape", "\x1b\x1bOaz", 4, true},
    {"EscapeThenAltX", "\x1b\x1bxz", 3, true},
    {"EscapeThenAltWithUtf8Character", "\x1b\x1b\xc3\xa9z", 4, true},
    {"ThirdEscapeEndsIt", "\x1b\x1b\x1b[A", 3, true},
    {"DoubleEscapeCutShortInParameters", "\x1b\x1b[1;5", 6, true},
    {"DoubleEscapeThenLeftBracketAlone", "\x1b\x1b[", 3, true},

    // Sequences of no key are still taken whole.
    {"F13", "\x1b[25~", 5, true},
    {"PasteStart", "\x1b[200~z", 6, true},
    {"PrivateMarker", "\x1b[?1;2cz", 7, true},
    {"ThreeParameters", "\x1b[1;2;3A", 8, true},
    {"SubParameter", "\x1b[97:65;5u", 10, true},
    {"IntermediateByte", "\x1b[1 qz", 5, true},
    {"KeypadApplicationMode", "\x1bOpz", 3, true},
    {"LinuxConsoleOther", "\x1b[[Z", 4, true},
    {"CutShortInParameters", "\x1b[1;5", 5, true},
    {"CutShortInSs3", "\x1bO5", 3, true},
    {"CutShortLinuxConsole", "\x1b[[", 3, true},
    {"ControlByteEndsSequence", "\x1b[1\x03z", 4, true},
    {"ByteJustBelowIntermediatesEndsSequence", "\x1b[1\x1fz", 4, true},
    {"LeftBracketAfterAParameterIsFinal", "\x1b[1[z", 4, true},
    {"Ss3LowestParameter", "\x1bO0Pz", 4, true},
    {"Ss3HighestParameter", "\x1bO?Pz", 4, true},
    {"Ss3ByteJustBelowParametersIsFinal", "\x1bO/z", 3, true},
    {"Ss3ByteJustAboveParametersIsFinal", "\x1bO@z", 3, true},
    // A mouse report, when a program left mouse reporting on: the SGR form whole, the older
    // form only up to its 'M' (its three raw bytes stay for the next reader).
    {"MouseReportSgr", "\x1b[<0;10;5Mz", 10, true},
    {"MouseReportOldForm", "\x1b[M !!", 3, true},
    {"VeryLongParameter", "\x1b[" + std::string(200, '9') + "~z", 203, true},
};
// clang-format on

class TerminalKeystroke : public testing::TestWithParam<KeystrokeCase> {};

TEST_P(TerminalKeystroke, TakesTheKeystrokeAndNothingAfterIt)
{
    const KeystrokeCase& row = GetParam();
    KeystrokeDecoder keystroke;
    EXPECT_EQ(
        Take(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size(), keystroke),
        row.taken);
    EXPECT_EQ(keystroke.TwoCodes(), row.twoCodes);
}

// Byte by byte, as the terminal reader feeds it: the decoder asks for more until the last byte
// of the keystroke, and says whole at that byte when bytes follow it.
TEST_P(TerminalKeystroke, AsksForMoreUntilTheLastByte)
{
    const KeystrokeCase& row = GetParam();
    KeystrokeDecoder keystroke;
    for (std::size_t i = 0; i + 1 < row.taken; ++i)
        ASSERT_FALSE(keystroke.Add(static_cast<unsigned char>(row.bytes[i]))) << "byte " << i;
    bool whole = keystroke.Add(static_cast<unsigned char>(row.bytes[row.taken - 1]));
    if (row.taken < row.bytes.size()) {
        EXPECT_TRUE(whole) << "bytes followed, so the keystroke must have ended by itself";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeystroke, testing::ValuesIn(kCases), RowName());

// Every state of the decoder against every byte value that may follow it: which bytes ask for
// more and which complete the keystroke, so a rule widened or narrowed by one byte fails here
// whichever side it moves. Each row reaches its state by a prefix that asks for more.
struct StateCase : NamedRow {
    std::string prefix;             // brings the decoder into the state
    bool (*asksForMore)(int byte);  // after the prefix and this byte
    bool (*twoCodes)(int byte);     // once the keystroke is complete with this byte
};

bool In(int byte, int lowest, int highest)
{
    return byte >= lowest && byte <= highest;
}

bool Utf8Lead(int byte)
{
    return In(byte, 0xC2, 0xF4);
}

bool Never(int)
{
    return false;
}

bool Always(int)
{
    return true;
}

const StateCase kStates[] = {
    {"Ground", "", [](int b) { return b == 0x1B || Utf8Lead(b); }, [](int b) { return b == 0; }},
    {"Escape", "\x1b", [](int b) { return b == '[' || b == 'O' || b == 0x1B || Utf8Lead(b); },
     Always},
    {"EscapeEscape", "\x1b\x1b", [](int b) { return b == '[' || b == 'O' || Utf8Lead(b); }, Always},
    {"ControlSequenceEntry", "\x1b[",
     [](int b) { return b == '[' || (In(b, 0x20, 0x3F) && b != '$'); }, Always},
    {"ControlSequenceEntryAfterEscapeEscape", "\x1b\x1b[",
     [](int b) { return b == '[' || (In(b, 0x20, 0x3F) && b != '$'); }, Always},
    {"ControlSequenceParameter", "\x1b[1", [](int b) { return In(b, 0x20, 0x3F) && b != '$'; },
     Always},
    {"ControlSequenceIntermediate", "\x1b[1 ", [](int b) { return In(b, 0x20, 0x3F) && b != '$'; },
     Always},
    {"LinuxConsoleFunctionKey", "\x1b[[", Never, Always},
    {"Ss3", "\x1bO", [](int b) { return In(b, 0x30, 0x3F); }, Always},
    {"Ss3Parameter", "\x1bO5", [](int b) { return In(b, 0x30, 0x3F); }, Always},
    {"Ss3AfterEscapeEscape", "\x1b\x1bO", [](int b) { return In(b, 0x30, 0x3F); }, Always},
    // UTF-8: the continuation bytes each lead byte allows, then the last continuation.
    {"Utf8AfterTwoByteLead", "\xc2", Never, Never},
    {"Utf8AfterE0", "\xe0", [](int b) { return In(b, 0xA0, 0xBF); }, Never},
    {"Utf8AfterThreeByteLead", "\xe1", [](int b) { return In(b, 0x80, 0xBF); }, Never},
    {"Utf8AfterED", "\xed", [](int b) { return In(b, 0x80, 0x9F); }, Never},
    {"Utf8AfterF0", "\xf0", [](int b) { return In(b, 0x90, 0xBF); }, Never},
    {"Utf8AfterFourByteLead", "\xf1", [](int b) { return In(b, 0x80, 0xBF); }, Never},
    {"Utf8AfterF4", "\xf4", [](int b) { return In(b, 0x80, 0x8F); }, Never},
    {"Utf8LastOfThree", "\xe0\xa0", Never, Never},
    {"Utf8SecondOfFour", "\xf0\x90", [](int b) { return In(b, 0x80, 0xBF); }, Never},
    {"Utf8LastOfFour", "\xf4\x8f\xbf", Never, Never},
    {"Utf8AfterEscape", "\x1b\xe1", [](int b) { return In(b, 0x80, 0xBF); }, Always},
};

class DecoderState : public testing::TestWithParam<StateCase> {};

TEST_P(DecoderState, EveryFollowingByteAsksForMoreOrCompletesAsItsRuleSays)
{
    const StateCase& row = GetParam();
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        KeystrokeDecoder keystroke;
        for (char prefixByte : row.prefix)
            ASSERT_FALSE(keystroke.Add(static_cast<unsigned char>(prefixByte)));
        const bool complete = keystroke.Add(static_cast<unsigned char>(byte));
        EXPECT_EQ(!complete, row.asksForMore(byte));
        if (complete) {
            EXPECT_EQ(keystroke.TwoCodes(), row.twoCodes(byte));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryByte, DecoderState, testing::ValuesIn(kStates), RowName());

// Whatever the bytes, a keystroke takes at least one and never more than are waiting: every
// input of one or two bytes, and every three-byte input that starts with ESC (which covers
// ESC '[' and ESC 'O').
TEST(TerminalKeystrokeBytes, AtLeastOneAndNoMoreThanAreWaiting)
{
    auto check = [](const std::vector<unsigned char>& bytes) {
        KeystrokeDecoder keystroke;
        std::size_t taken = Take(bytes.data(), bytes.size(), keystroke);
        if (taken >= 1 && taken <= bytes.size())
            return true;
        std::string shown;
        for (unsigned char byte : bytes)
            shown += std::to_string(byte) + " ";
        ADD_FAILURE() << "bytes " << shown << "took " << taken;
        return false;
    };
    for (int a = 0; a < 256; ++a) {
        if (!check({static_cast<unsigned char>(a)}))
            return;
        for (int b = 0; b < 256; ++b) {
            if (!check({static_cast<unsigned char>(a), static_cast<unsigned char>(b)}))
                return;
            if (!check({0x1B, static_cast<unsigned char>(a), static_cast<unsigned char>(b)}))
                return;
        }
    }
}

}  // namespace
