// The one clock of the POSIX layer: monotonic nanoseconds, so that setting the wall clock
// neither shortens nor stretches a wait. Async-signal-safe; -1 when the clock fails.
#pragma once

#include <cstdint>
#include <ctime>

// The units of the POSIX layer's times, which are nanoseconds.
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

inline std::int64_t MonotonicNs()
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}
