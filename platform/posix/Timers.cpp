// No message is ever stored: a fetch looks at the timers and builds the WM_TIMER of the one due
// earliest, so a timer cannot have two messages waiting, and a killed timer none at all.
#include "Timers.h"

#include <cerrno>

#include "Clock.h"

namespace {

constexpr UINT kShortestMs = 10;
constexpr UINT kLongestMs = 0x7FFFFFFF;

struct Timer {
    TIMERPROC procedure;  // null: no timer
    std::int64_t intervalNs;
    std::int64_t dueNs;
};

// The program's two timers; an identifier is the index plus one.
constexpr UINT_PTR kTimers = 2;
Timer timers[kTimers];

}  // namespace

UINT_PTR SetTimer(HWND, UINT_PTR, UINT uElapse, TIMERPROC lpTimerFunc)
{
    std::int64_t nowNs = MonotonicNs();
    if (lpTimerFunc == nullptr || nowNs < 0)
        return 0;
    uElapse = uElapse < kShortestMs ? kShortestMs : uElapse > kLongestMs ? kLongestMs : uElapse;
    for (UINT_PTR i = 0; i < kTimers; ++i) {
        if (timers[i].procedure == nullptr) {
            std::int64_t intervalNs = uElapse * kNanosecondsPerMillisecond;
            timers[i] = Timer{lpTimerFunc, intervalNs, nowNs + intervalNs};
            return i + 1;
        }
    }
    return 0;
}

BOOL KillTimer(HWND, UINT_PTR uIDEvent)
{
    if (uIDEvent < 1 || uIDEvent > kTimers || timers[uIDEvent - 1].procedure == nullptr)
        return 0;
    timers[uIDEvent - 1].procedure = nullptr;
    return 1;
}

BOOL GetMessageA(MSG* lpMsg, HWND, UINT, UINT)
{
    for (;;) {
        UINT_PTR id = 0;  // of the timer due earliest
        for (UINT_PTR i = 1; i <= kTimers; ++i)
            if (timers[i - 1].procedure != nullptr &&
                (id == 0 || timers[i - 1].dueNs < timers[id - 1].dueNs))
                id = i;
        std::int64_t nowNs = MonotonicNs();
        if (id == 0 || nowNs < 0)
            return -1;
        Timer& timer = timers[id - 1];
        if (timer.dueNs <= nowNs) {
            *lpMsg = MSG{WM_TIMER, id, reinterpret_cast<LPARAM>(timer.procedure)};
            // The next period that is still ahead: periods missed while nobody fetched are
            // dropped, not delivered in a burst, and the timer keeps its phase.
            std::int64_t periodsDue = (nowNs - timer.dueNs) / timer.intervalNs + 1;
            timer.dueNs += periodsDue * timer.intervalNs;
            return 1;
        }

        timespec due;
        due.tv_sec = static_cast<time_t>(timer.dueNs / kNanosecondsPerSecond);
        due.tv_nsec = static_cast<long>(timer.dueNs % kNanosecondsPerSecond);
        int error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        if (error != 0 && error != EINTR)
            return -1;
    }
}

BOOL TranslateMessage(const MSG*)
{
    return 0;
}

LRESULT DispatchMessageA(const MSG* lpMsg)
{
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0)
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(nullptr, WM_TIMER, lpMsg->wParam, 0);
    return 0;
}
