// Which console input records make a keystroke, and whether it is a two-code key.
//
// Pure: no windows.h, no console, no state. ConsoleKeys.cpp turns each INPUT_RECORD into a
// KeyRecord and asks CodeCount; kbhit and getch then agree by construction on what a
// keystroke is, so kbhit never reports one that getch would wait past.
#pragma once

#include <cstdint>

enum class RecordType {
    Key,    // a key went down or up
    Other,  // mouse, window-size, menu and focus records
};

// The parts of a console input record that decide the keystroke; everything else (the repeat
// count, the scan code, the other control-key flags) plays no part.
struct KeyRecord {
    RecordType type = RecordType::Other;
    bool keyDown = false;
    std::uint16_t virtualKey = 0;  // the system's virtual-key code (VK_...)
    unsigned char character = 0;   // the character the record carries in the input code page; 0: none
    bool alt = false;              // either Alt key
    bool ctrl = false;             // either Ctrl key
    bool shift = false;
};

// How many codes getch gives for the record: 0 when it is no keystroke (dropped by getch,
// passed over by kbhit), 1, or 2 for a two-code key (the cursor, editing and function keys,
// most Alt combinations). The modifiers are looked at in the order Alt, Ctrl, Shift. Gives 0
// for everything that is not a key-down, and for the key-downs the read has no code for:
// Shift, Ctrl and Alt alone, the lock keys, Pause, the Windows and application keys, F13 and
// above, keypad 5 without Num Lock, Ctrl with most digits and punctuation, Alt with a keypad
// digit, a character key whose record carries no character.
int CodeCount(const KeyRecord& record);
