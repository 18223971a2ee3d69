#include "TerminalKeys.h"

bool KeystrokeDecoder::StartUtf8(unsigned char lead)
{
    state_ = State::Utf8;
    continuations_ = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    lowest_ = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;   // below: overlong
    highest_ = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;  // above: surrogate, > U+10FFFF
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
        return byte >= 0xC2 && byte <= 0xF4 ? StartUtf8(byte) : true;

    case State::Utf8:
        if (byte < lowest_ || byte > highest_)
            return true;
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
            return byte >= 0xC2 && byte <= 0xF4 ? StartUtf8(byte) : true;
        return false;

    case State::ControlSequenceEntry:
        if (byte == '[') {
            state_ = State::LinuxConsoleFunctionKey;
            return false;
        }
        state_ = State::ControlSequence;
        [[fallthrough]];
    case State::ControlSequence: return !(byte >= 0x20 && byte <= 0x3F) || byte == '$';

    case State::Ss3: return !(byte >= 0x30 && byte <= 0x3F);

    case State::LinuxConsoleFunctionKey: break;
    }
    return true;
}
