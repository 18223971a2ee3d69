/*
 * Decodes one keystroke from a terminal's bytes, one byte per Add call, through a small state
 * machine. Add advances state_ on each byte and hands a character's first byte, whether alone or
 * after ESC, to StartCharacter, which sets up any UTF-8 continuation count and range. first_ and
 * count_ persist for TwoCodes.
 */
#include "TerminalKeys.h"

bool KeystrokeDecoder::StartCharacter(unsigned char byte)
{
    if (byte < 0xC2 || byte > 0xF4)  // ASCII, or a byte that begins no UTF-8 character
        return true;
    state_ = State::Utf8;
    // E.g. lead 0xE0 expects 2 continuations, the first in 0xA0-0xBF.
    continuations_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    lowest_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;   // below: overlong
    highest_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;  // above: surrogate, > U+10FFFF
    return false;
}

bool KeystrokeDecoder::Add(unsigned char byte)
{
    if (count_++ == 0)
        first_ = byte;
    switch (state_) {
    case State::Ground:
        if (byte == kEscape) {
            state_ = State::Escape;
            return false;
        }
        return StartCharacter(byte);

    case State::Utf8:
        if (byte < lowest_ || byte > highest_)
            return true;
        // Only the first continuation gets the narrowed range; later ones take any 0x80-0xBF.
        lowest_ = 0x80;
        highest_ = 0xBF;
        return --continuations_ == 0;

    case State::Escape:
    case State::EscapeEscape:
        if (byte == '[')
            state_ = State::ControlSequenceEntry;
        else if (byte == 'O')
            state_ = State::Ss3;
        else if (byte == kEscape && state_ == State::Escape)
            state_ = State::EscapeEscape;
        else
            return StartCharacter(byte);
        return false;

    case State::ControlSequenceEntry:
        if (byte == '[') {
            state_ = State::LinuxConsoleFunctionKey;
            return false;
        }
        state_ = State::ControlSequence;
        [[fallthrough]];
    // Bytes 0x20-0x3F continue the sequence; any other byte ends it, and so does '$' despite lying
    // in that range.
    case State::ControlSequence: return !(byte >= 0x20 && byte <= 0x3F) || byte == '$';

    case State::Ss3: return !(byte >= 0x30 && byte <= 0x3F);

    // The single byte after ESC '[' '[' always completes the key.
    case State::LinuxConsoleFunctionKey: break;
    }
    return true;
}
