// The command's usage line as it prints it: ending in a line feed on Linux, in carriage return
// and line feed on Windows.
#pragma once

#include <string>

inline const std::string kUsageText = "usage: SNOOZLET <seconds>";
inline const std::string kUsageLine = kUsageText + "\n";
inline const std::string kWindowsUsageLine = kUsageText + "\r\n";
