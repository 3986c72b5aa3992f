// How long a test driver may go on. A driver whose test failed, timed out or was killed must
// not outlive it: spinning on a board nobody cleans up and holding the test runner's pipes.
// A driver's loops ask stillwanted() at every turn; it is false once the test's process has
// gone (the driver was handed to another parent), SIGTERM or SIGHUP arrived, or the run has
// lasted longer than any test waits for a driver.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/signals.h"

namespace drivers {

inline constexpr int64_t longestrunms = 300000;

class DriverLimits {
 public:
  DriverLimits() : parent_(::getppid()), start_(platform::systemclock().monotonicms()) {
    platform::installsignals();
  }
  bool stillwanted() const {
    return !platform::endrequested() && ::getppid() == parent_ &&
           platform::systemclock().monotonicms() - start_ < longestrunms;
  }
  // Ends the driver with exit code 5 once it is no longer wanted.
  void check() const {
    if (stillwanted()) return;
    std::fprintf(stderr, "driver ended: its test is gone, it was told to end, or it ran too long\n");
    std::exit(5);
  }

 private:
  pid_t parent_;
  int64_t start_;
};

}  // namespace drivers
