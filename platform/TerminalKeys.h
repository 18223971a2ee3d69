// The keystroke decoder for a terminal's bytes: which bytes make one keystroke, and whether it
// is a two-code key. Pure: no system calls, no allocation.
//
// Fed one byte at a time, the decoder says after each whether the keystroke is complete, so a
// reader never reads past it. A keystroke is one byte, one UTF-8 character or one escape
// sequence, Alt with a key included; in full, one of:
// - one byte below 0x80 other than ESC;
// - one UTF-8 character (overlong forms, surrogates and values above U+10FFFF are none);
// - ESC alone, when nothing follows it (the reader's to tell: the decoder sees no time);
// - ESC '[', parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes, then a final byte
//   (0x40-0x7E) or rxvt's '$'; the Linux console's ESC '[' '[' and one more byte;
// - ESC 'O', parameter bytes, then one final byte;
// - ESC and one other character (Alt with a key);
// - ESC ESC, then what may follow a single ESC above: Alt with that key (ESC ESC '[' 'A' is
//   Alt+Up as some terminals send it; ESC ESC alone is Alt+Esc). A third ESC ends it.
// A byte that cannot continue the keystroke ends it and belongs to it: it is already read, and
// a terminal cannot take a byte back.
#pragma once

// ESC: the first byte of an escape sequence, and the Esc key alone.
constexpr unsigned char kEscape = 0x1B;

class KeystrokeDecoder {
public:
    // Takes the next byte; true when the keystroke is complete with it. Not to be called again
    // once it has returned true.
    bool Add(unsigned char byte);

    // A two-code key (getch gives 0, then a second code): byte 0 (Ctrl+@), or ESC with more
    // after it. Needs at least one byte; the keystroke may have been cut short.
    bool TwoCodes() const { return first_ == 0 || (first_ == kEscape && count_ > 1); }

private:
    // The parser's states: what the bytes so far have begun.
    enum class State {
        Ground,                   // nothing yet
        Utf8,                     // a UTF-8 character, continuation bytes to come
        Escape,                   // ESC
        EscapeEscape,             // ESC ESC: Alt with what follows
        ControlSequenceEntry,     // ESC '[', where the Linux console's second '[' may come
        ControlSequence,          // ESC '[' and parameter or intermediate bytes
        LinuxConsoleFunctionKey,  // ESC '[' '[': one more byte ends it
        Ss3,                      // ESC 'O' (single shift 3) and parameter bytes
    };

    State state_ = State::Ground;
    unsigned char first_ = 0;  // the keystroke's first byte
    int count_ = 0;            // its bytes so far
    // UTF-8: continuation bytes still to come, and the range the next one must lie in
    // (narrower after some lead bytes, which is what keeps out the forms that are no character).
    int continuations_ = 0;
    unsigned char lowest_ = 0x80;
    unsigned char highest_ = 0xBF;

    // Takes a character's first byte; true when that is the whole character.
    bool StartCharacter(unsigned char byte);
};
