// Bytes as a test message shows them: control characters and bytes above 126 as \xNN.
#pragma once

#include <cstdio>
#include <string>

inline std::string Escaped(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        char shown[8];
        std::snprintf(shown, sizeof shown, c < 32 || c > 126 ? "\\x%02X" : "%c", c);
        text += shown;
    }
    return text;
}
