#include "doorkit/timers.h"

#include <gtest/gtest.h>

#include "doorkit/keys.h"
#include "doorkit/kittestsupport.h"

namespace doorkit {
namespace {

using testing::KitFixture;

class TimersTest : public ::testing::Test, public KitFixture {};
using TimersDeathTest = TimersTest;

TEST_F(TimersTest, DelayWaitsForTickBoundaries) {
  struct Case { uint16_t ms; int64_t boundaries; } cases[] = {
      {0, 1}, {10, 1}, {11, 1}, {50, 1}, {64, 1}, {65, 2}, {119, 2}, {120, 3},
      {30000, 546}, {40000, 546}, {65535, 546},
  };
  for (int64_t startat : {int64_t{0}, int64_t{30}, int64_t{54}}) {
    for (const Case& c : cases) {
      clock.now_ms = 55 * 1000 + startat;
      delayms(c.ms);
      EXPECT_EQ(clock.now_ms, 55 * (1000 + c.boundaries)) << c.ms << " ms from " << startat;
    }
  }
}

// Raises Ctrl-Break on the n-th sleep, as the signal would arrive while the wait sleeps.
class BreakingClock : public platform::FakeClock {
 public:
  void sleepms(int64_t ms) override {
    if (++sleeps == breakon) {
      platform::simulatebreak();
      now_ms += ms / 2;
      return;
    }
    now_ms += ms;
  }
  int sleeps = 0;
  int breakon = 3;
};

TEST_F(TimersTest, CtrlBreakEndsTheWaitEarly) {
  BreakingClock breaking;
  kitstate.clock = &breaking;
  delayms(30000);
  EXPECT_EQ(breaking.sleeps, 3);
  EXPECT_LT(breaking.now_ms, 200);
  EXPECT_EQ(kitstate.aborted, 1);

  // A break from before the wait is noted, but the wait still runs its length.
  kitstate.aborted = 0;
  breaking.now_ms = 0;
  breaking.breakon = 0;
  platform::simulatebreak();
  delayms(120);
  EXPECT_EQ(breaking.now_ms, 165);
  EXPECT_EQ(kitstate.aborted, 1);
}

TEST_F(TimersTest, KeyRingHoldsAtMost255) {
  for (int i = 0; i < 255; ++i) stuffkey(static_cast<unsigned char>(i + 1));
  for (int i = 0; i < 255; ++i) {
    // Read the ring itself: pollkey would act on the Ctrl-C, Ctrl-P and Ctrl-U among these.
    ASSERT_NE(kitstate.keyread, kitstate.keywrite);
    EXPECT_EQ(kitstate.keyqueue[kitstate.keyread], i + 1);
    kitstate.keyread = (kitstate.keyread + 1) & 0xFF;
  }
  EXPECT_EQ(kitstate.keyread, kitstate.keywrite);

  for (int i = 0; i < 256; ++i) stuffkey('k');
  EXPECT_EQ(pollkey(), 0) << "a 256th byte without a read makes the ring read as empty";

  stuffkey('a');
  stuffkey('b');
  EXPECT_EQ(pollkey(), 'a');
  EXPECT_EQ(pollkey(), 'b');
  EXPECT_EQ(pollkey(), 0);
}

TEST_F(TimersTest, SysopIsNeverOutOfTime) {
  kitstate.seclevel = 90;
  kitstate.secsleft = 0;
  clock.now_ms += int64_t{100'000} * 1000;
  timelimit();
  EXPECT_EQ(secondstolimit(), -1);
  kitstate.seclevel = 127;
  timelimit();
}

TEST_F(TimersTest, SecondsToLimit) {
  kitstate.seclevel = 10;
  kitstate.secsleft = 30;
  EXPECT_EQ(secondstolimit(), 31);
  clock.now_ms += 30'000;
  EXPECT_EQ(secondstolimit(), 1);
  timelimit();  // 30 seconds used of 30: not yet over
  kitstate.doorstart += 1000;  // the system clock went back
  EXPECT_EQ(secondstolimit(), 1001);
  timelimit();
}

TEST_F(TimersDeathTest, TimeUpAtTheFirstPollAfterTheLimit) {
  kitstate.seclevel = 89;
  kitstate.secsleft = 0;
  timelimit();  // no time has passed yet
  EXPECT_EXIT(
      {
        clock.advance(1000);
        showonexit();
        timelimit();
      },
      ::testing::ExitedWithCode(0), "OUT\\[\n\x1b\\[31m\x1b\\[1mTime's up\\.\n\\]");
}

}  // namespace
}  // namespace doorkit
