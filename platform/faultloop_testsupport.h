// Test support: runs one durable change once for every file call it makes, failing that call
// with each of EIO, ENOSPC and EACCES in turn, on fresh files each time.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/faults.h"

namespace platform::testing {

inline constexpr int faulterrnos[] = {EIO, ENOSPC, EACCES};

// `setup` makes fresh files; `change` makes the change and returns what the caller was shown
// (any value); `check(outcome, n, err)` judges the files and the outcome after the nth call failed
// with err. The change is first run without a fault to count its calls (and checked with n and
// err 0); every one of them is then failed once. Returns the number of faults injected (each
// one is checked to have fired).
template <typename Setup, typename Change, typename Check>
int64_t faultloop(std::string_view what, Setup setup, Change change, Check check) {
  setup();
  faults::reset();
  {
    SCOPED_TRACE(std::string(what) + ": no call fails");
    auto outcome = change();
    int64_t clean = faults::counted().total();
    check(outcome, 0, 0);
    faults::reset();
    if (clean == 0) return 0;
  }
  setup();
  faults::reset();
  change();
  int64_t calls = faults::counted().total();
  faults::reset();
  EXPECT_GT(calls, 0) << what;
  int64_t injected = 0;
  for (int64_t n = 1; n <= calls; ++n) {
    for (int err : faulterrnos) {
      SCOPED_TRACE(std::string(what) + ": call " + std::to_string(n) + " fails with errno " +
                   std::to_string(err));
      setup();
      faults::reset();
      faults::failnthany(n, err);
      auto outcome = change();
      bool fired = faults::fired();
      faults::reset();
      EXPECT_TRUE(fired);
      ++injected;
      check(outcome, n, err);
    }
  }
  std::printf("fault loop: %.*s: %lld file calls, %lld faults injected\n", static_cast<int>(what.size()),
              what.data(), static_cast<long long>(calls), static_cast<long long>(injected));
  return injected;
}

}  // namespace platform::testing
