/*
 * Reads the system's monotonic and real-time clocks, and does both its waits in poll, so that a
 * signal's wake descriptor can end them early.
 */
#include "platform/clock.h"

#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/signals.h"

namespace platform {
namespace {

class SystemClock : public Clock {
 public:
  int64_t monotonicms() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  int64_t wallseconds() override { return static_cast<int64_t>(::time(nullptr)); }

  DateTime localnow() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    // tm counts years from 1900 and months from 0; 987654321 ns gives 98 hundredths.
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec, static_cast<int>(ts.tv_nsec / 10000000), tm.tm_wday};
  }

  void sleepms(int64_t ms) override {
    flushsystemconsole();
    releaseeventlog();  // held for the first screen (eventlog.h)
    int64_t until = monotonicms() + ms;
    for (;;) {
      // Worked out afresh each round, so a poll cut short by EINTR goes on with only the time
      // still left.
      int64_t left = until - monotonicms();
      if (left <= 0) return;
      struct pollfd p = {signalwakefd(), POLLIN, 0};
      int n = ::poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(left));
      if (n > 0) {  // a signal arrived: the caller looks at the flags
        drainwake();
        return;
      }
    }
  }

  bool napunlesshungup(int64_t ms, bool watchinput) override {
    if (ms > 0) releaseeventlog();
    // poll skips a negative descriptor and leaves its revents 0, so that case needs no check here.
    // Standard input is not asked for POLLIN, so waiting keys do not end the nap.
    pollfd fds[2] = {{signalwakefd(), POLLIN, 0}, {STDIN_FILENO, POLLRDHUP, 0}};
    int n = ::poll(fds, watchinput ? 2 : 1, static_cast<int>(ms));
    if (n <= 0) return false;
    if (fds[0].revents & POLLIN) drainwake();  // the flags say which signal it was
    return watchinput && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
  }
};

}  // namespace

Clock& systemclock() {
  static SystemClock clock;
  return clock;
}

}  // namespace platform
