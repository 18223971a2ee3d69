// Which console input records make a keystroke, and whether it is a two-code key.
//
// Pure: no windows.h, no console. kbhit asks CodeCount of each pending record; getch hands the
// records to a KeyRecordDecoder, which begins the keystroke where CodeCount counts one, so kbhit
// never reports a keystroke that getch would wait past.
#pragma once

#include <cstdint>

#include "TerminalKeys.h"

enum class RecordType {
    Key,    // a key went down or up
    Other,  // mouse, window-size, menu and focus records
};

// The parts of a console input record that decide the keystroke; everything else (the repeat
// count, the scan code, the other control-key flags) plays no part.
struct KeyRecord {
    RecordType type = RecordType::Other;
    bool keyDown = false;
    std::uint16_t virtualKey = 0;  // the system's virtual-key code (VK_...); 0: none, text put in
                                   // by the console's virtual-terminal input or by a program
    char16_t character = 0;        // the UTF-16 unit the record carries; 0: none
    bool alt = false;              // either Alt key
    bool ctrl = false;             // either Ctrl key
    bool shift = false;
    bool enhanced = false;  // a key of the cursor block beside the keypad, not the keypad's own
};

// The first release of Alt pending after a record. It tells a keypad key held with Alt, part
// of an Alt+numpad entry on a console, from Alt with a cursor key of a terminal, which Wine's
// console gives without the enhanced-key flag.
enum class AltRelease {
    None,              // none pending yet: Alt is still held
    WithCharacter,     // it carries the character the system composed: an entry
    WithoutCharacter,  // it carries none
};

// Which release of Alt the record is; None when it is none.
AltRelease ReleaseOfAlt(const KeyRecord& record);

// Whether CodeCount of the record depends on the release of Alt pending after it.
bool AwaitsReleaseOfAlt(const KeyRecord& record);

// How many codes getch gives for a keystroke that begins with the record, given the release of
// Alt pending after it: 0 when none begins there (dropped by getch, passed over by kbhit), 1,
// or 2 for a two-code key.
// - A key-down that carries a character counts, whatever modifiers are held (AltGr is Ctrl+Alt).
// - So does the release of Alt that carries one: the character the system composed from an
//   Alt+numpad entry. The entry's own keypad keys, held with Alt, give none: the digits with
//   Num Lock on never, the cursor keys with it off (not flagged enhanced) unless the release
//   of Alt after them carries no character; then each is Alt with that key.
// - Keys without a character count by the key table: the cursor, editing and function keys
//   (two codes), Ctrl with a letter, with 2 (two codes) and 6, and the like. The modifiers are
//   looked at in the order Alt, Ctrl, Shift; most Alt combinations give two codes.
// - Never a keystroke, even carrying a character: Shift, Ctrl and Alt alone, the lock keys,
//   Pause, the Windows and application keys, F13 and above, keypad 5 without Num Lock; every
//   other key-up; every record that is not a key.
int CodeCount(const KeyRecord& record, AltRelease next);

// The keystroke decoder for console input records: which records getch takes, those ahead of the
// first keystroke, which begin none, then the keystroke's own:
// - mostly its one record;
// - a character beyond U+FFFF: the records of both its surrogates;
// - virtual-terminal input (key-downs of no key) beginning with ESC: the characters that the
//   terminal's keystroke decoder (TerminalKeys.h) takes as one keystroke;
// and the key-ups among a keystroke's records. A record that cannot continue the keystroke
// ends it and is not taken; nor is the key-up that follows the keystroke's last record.
class KeyRecordDecoder {
public:
    // Whether getch takes the record, the next one pending, with the release of Alt pending
    // after it (None is enough unless AwaitsReleaseOfAlt). Not to be called again once it has
    // returned false or Complete() is true.
    bool Takes(const KeyRecord& record, AltRelease next);

    // The keystroke has begun and nothing more of it is due.
    bool Complete() const { return codes_ != 0 && !inSequence_ && !lowSurrogateDue_; }

    // The keystroke's codes, 1 or 2; 0 while none has begun.
    int Codes() const { return codes_; }

private:
    int codes_ = 0;
    bool inSequence_ = false;       // inside virtual-terminal input that began with ESC
    bool lowSurrogateDue_ = false;  // the last character was the first half of a pair
    KeystrokeDecoder sequence_;     // the terminal's decoder, given that input's UTF-8 form

    // Gives the sequence's decoder the next character; true when the sequence is complete.
    bool Add(char16_t character);
};
