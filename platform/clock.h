// Time: a monotonic clock for waits and ticks, the wall clock for dates and the time limit.
#pragma once

#include <cstdint>

namespace platform {

struct DateTime {
  int year, month, day;  // month 1-12
  int hour, minute, second, hundredths;
  int weekday;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock.
  virtual int64_t monotonicms() = 0;
  // Seconds of the system clock (Unix time).
  virtual int64_t wallseconds() = 0;
  virtual DateTime localnow() = 0;
  // Sleeps, after flushing the console's output; returns early when a signal arrives
  // (the caller then looks at the flags of signals.h).
  virtual void sleepms(int64_t ms) = 0;
  // Sleeps up to `ms` without flushing anything, woken early by a signal or, when
  // `watchinput`, by a hangup of standard input. True when the input has hung up.
  virtual bool napunlesshungup(int64_t ms, bool watchinput) {
    sleepms(ms);
    return false;
  }
  // 55 ms ticks of the PC timer, counted on the monotonic clock.
  int64_t ticks() { return monotonicms() / 55; }
};

Clock& systemclock();

}  // namespace platform
