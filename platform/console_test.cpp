/*
 * Tests the line reader on a fake console with scripted input, and the system clock's sleep with
 * real signals. The fake keeps what was written in `output`, so the echo can be compared byte for
 * byte. The clock tests reset the signal state before and after, because it is shared by the whole
 * process.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fakes.h"
#include "platform/signals.h"

namespace platform {
namespace {

TEST(ReadLineEcho, EchoesEditsAndBoundsTheLine) {
  FakeConsole con(nullptr, true);
  // The 1 is echoed and erased, 2, 3 and 4 fill the line to its limit of 3, and 5 and 6 each ring
  // the bell.
  con.type("1\b23456\r");
  std::string line;
  ASSERT_TRUE(readlineecho(con, line, 3));
  EXPECT_EQ(line, "234");
  EXPECT_EQ(con.output, "1\b \b234\a\a\r\n");
}

TEST(ReadLineEcho, CursorKeysAreDroppedWhole) {
  FakeConsole con(nullptr, true);
  // The last ESC stands apart from the 8 because a hex escape would otherwise take the digit in.
  con.type("\x1b[A7\x1bOB\x1b[3~\x1b" "8\r");
  std::string line;
  ASSERT_TRUE(readlineecho(con, line, 3));
  EXPECT_EQ(line, "78") << "a lone ESC is ignored, the byte after it typed";
  EXPECT_EQ(con.output, "78\r\n");
}

TEST(ReadLineEcho, ClosedInputEndsTheRead) {
  FakeConsole con;
  con.type("12");
  std::string line;
  EXPECT_FALSE(readlineecho(con, line, 3));
}

TEST(FakeConsole, TextModeWritesCrLf) {
  FakeConsole text(nullptr, true), binary(nullptr, false);
  text.write("a\nb");
  binary.write("a\nb");
  EXPECT_EQ(text.output, "a\r\nb");
  EXPECT_EQ(binary.output, "a\nb");
}

TEST(FakeConsole, TimeoutMovesTheClock) {
  FakeClock clock;
  FakeConsole con(&clock);
  EXPECT_EQ(con.readbyte(60000), KeyTimeout);
  // The fake moves its clock by the whole timeout instead of waiting.
  EXPECT_EQ(clock.monotonicms(), 60000);
  con.type("a\x03" "b");
  EXPECT_TRUE(con.takectrlc());
  EXPECT_EQ(con.readbyte(0), 'a');
  EXPECT_EQ(con.readbyte(0), 'b');
}

TEST(SystemClock, SleepEndsEarlyOnBreak) {
  installsignals();
  resetsignalsfortest();
  Clock& clock = systemclock();
  // The break is pending before the sleep begins, so the wake must stay readable until someone
  // polls it.
  simulatebreak();
  int64_t start = clock.monotonicms();
  clock.sleepms(5000);
  EXPECT_LT(clock.monotonicms() - start, 1000);
  EXPECT_TRUE(takebreak());
  EXPECT_FALSE(takebreak());
  // The first sleep drained the wake, so this one must last its full time.
  start = clock.monotonicms();
  clock.sleepms(60);
  EXPECT_GE(clock.monotonicms() - start, 60);
  resetsignalsfortest();
}

// A forked child has its own wake: its signal neither wakes the parent's next wait nor is lost
// to its own.
TEST(SystemClock, ForkedChildWakesOnlyItself) {
  installsignals();
  resetsignalsfortest();
  // First the child exits without waiting, so nothing in it drains the wake before the parent
  // looks; then it sleeps and must be woken by its own signal.
  for (bool waits : {false, true}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::raise(SIGHUP);
      if (!waits) _exit(0);
      Clock& clock = systemclock();
      int64_t start = clock.monotonicms();
      clock.sleepms(5000);
      _exit(clock.monotonicms() - start < 1000 && endrequested() ? 0 : 10);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's wait did not end at its signal";
    struct pollfd p = {signalwakefd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the child's signal reached the parent's wake";
    EXPECT_FALSE(endrequested());
  }
  resetsignalsfortest();
}

}  // namespace
}  // namespace platform
