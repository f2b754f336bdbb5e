// The facade's timer service: periodic handlers called on a thread of its own, which
// sleeps between frames and catches up from a monotonic clock instead of waking every
// millisecond.
#pragma once

#include <cstdint>

namespace winalleg {

using TimerHandler = void (*)();

inline constexpr int kMaxHandlers = 16;
inline constexpr int kIdleWakeMs = 20;
inline constexpr int kCatchUpWaitMs = 4;

// Starts the timer thread (install_timer does; InstallHandler does too, if need be).
// False when it cannot be started.
bool StartTimers();

// Installs `handler` to be called once for every `periodNs` nanoseconds elapsed from
// now, on the timer thread (started on first use); a handler already installed gets the
// new period and starts counting again from now. The calls due are made in bursts:
// whenever the thread wakes (at the latest kIdleWakeMs after its last burst, or when
// CatchUpTimers asks), it calls each handler as many times as periods have elapsed.
// False when the period is not positive, when kMaxHandlers are installed already or
// when the thread cannot be started.
bool InstallHandler(TimerHandler handler, int64_t periodNs);

// Removes `handler`; once this returns (called on any thread but the timer thread) it is
// not running and is not called again. Nothing happens when it is not installed.
void RemoveHandler(TimerHandler handler);

// Brings every handler up to date: wakes the timer thread and waits until it has made
// every call due at the moment of this call, or for `waitMs` at most. Returns true when
// it caught up (or there is nothing to catch up). Called before each frame, so what the
// handlers count is exact when the frame reads it.
bool CatchUpTimers(int waitMs = kCatchUpWaitMs);

// Stops the timer thread and removes every handler (also run at exit).
void StopTimers();

}  // namespace winalleg
