// The one clock of the POSIX layer: monotonic nanoseconds, so that setting the wall clock
// neither shortens nor stretches a wait. Async-signal-safe; -1 when the clock fails.
#pragma once

#include <cstdint>
#include <ctime>

inline std::int64_t MonotonicNs()
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
