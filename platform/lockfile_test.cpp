#include "platform/lockfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "platform/fakes.h"
#include "platform/posixfs.h"
#include "platform/signals.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The waits' clock: moved by the waits themselves, with one thing another node or the host
// does once the wait has lasted `at` ms.
class WaitClock : public FakeClock {
 public:
  bool napunlesshungup(int64_t ms, bool watchinput) override {
    bool hungup = FakeClock::napunlesshungup(ms, watchinput);
    if (then && now_ms >= at) std::exchange(then, nullptr)();
    return hungup;
  }
  int64_t at = 0;
  std::function<void()> then;
};

class LockFileTest : public ::testing::Test {
 protected:
  WaitClock clock;
  PosixFileSystem posix{clock};
  void SetUp() override {
    char tmpl[] = "/tmp/platform-lock-XXXXXX";
    dir = mkdtemp(tmpl);
    resetsignalsfortest();
    LockHooks h;
    h.busy = [this] { busyat = elapsed(); };
    setlockhooks(h);
  }
  void TearDown() override {
    setlockhooks({});
    unsetenv("DOORS_LOCKLIMIT");
    resetsignalsfortest();
    fs::remove_all(dir);
  }
  int64_t elapsed() const { return clock.now_ms; }
  // Another node's hold on the lock: a second open file with the write lock.
  File holdlock() {
    OpenResult r = openfile(posix, path(), ReadWrite | Create, Share::DenyAll);
    EXPECT_TRUE(r.file.isopen());
    return std::move(r.file);
  }
  std::string path() const { return dir + "/VOTING.LCK"; }
  std::string dir;
  int64_t busyat = -1;
};

TEST_F(LockFileTest, SomethingNotAFileInTheWayIsNamed) {
  std::ofstream(dir + "/private") << "secret";
  for (bool link : {false, true}) {
    fs::remove_all(path());
    if (link) fs::create_symlink(dir + "/private", path());
    else fs::create_directory(path());
    LockFile lock;
    EXPECT_EQ(lock.take(posix, path()), LockStatus::failed);
    EXPECT_EQ(lock.result().path, path());
    EXPECT_EQ(lock.result().err, link ? ELOOP : EISDIR);
  }
  std::ifstream back(dir + "/private");
  std::string text;
  back >> text;
  EXPECT_EQ(text, "secret");
}

TEST_F(LockFileTest, AWaitShowsTheBusyLineAfterTwoSecondsAndGivesUpAtTheLimit) {
  setenv("DOORS_LOCKLIMIT", "2.4", 1);
  setenv("DOORS_WAITLOG", (dir + "/waits.log").c_str(), 1);
  File other = holdlock();
  LockFile lock;
  EXPECT_EQ(lock.take(posix, path()), LockStatus::gaveup);
  EXPECT_GE(busyat, 1980);
  EXPECT_LT(busyat, 2300);
  EXPECT_GE(elapsed(), 2380);
  EXPECT_LT(elapsed(), 3000);
  other.close();
  EXPECT_EQ(lock.take(posix, path()), LockStatus::held) << "free again at once";
  unsetenv("DOORS_WAITLOG");

  // The wait is in the wait log with its length; the take that found the lock free is not.
  std::ifstream log(dir + "/waits.log");
  std::string when, program, pid, node, what, outcome, more;
  int64_t ms = 0;
  log >> when >> program >> pid >> node >> ms >> what >> outcome >> more;
  EXPECT_EQ(what + " " + outcome + " " + more, "VOTING.LCK gave up");
  EXPECT_GE(ms, 2380);
  EXPECT_LT(ms, 3000);
  EXPECT_FALSE(log >> more);
}

TEST_F(LockFileTest, AnEndingSignalEndsTheWaitAtOnce) {
  File other = holdlock();
  clock.at = 200;
  clock.then = [] { simulateend(SIGTERM); };
  LockFile lock;
  EXPECT_EQ(lock.take(posix, path()), LockStatus::ended);
  EXPECT_GE(elapsed(), 200);
  EXPECT_LT(elapsed(), 400);
  EXPECT_EQ(busyat, -1);
}

TEST_F(LockFileTest, AWaitBegunAfterTheEndWasAskedForGetsOnlyTheBusyTime) {
  File other = holdlock();
  simulateend(SIGHUP);
  LockFile lock;
  EXPECT_EQ(lock.take(posix, path()), LockStatus::gaveup);
  EXPECT_GE(elapsed(), lockbusyms - 20);
  EXPECT_LT(elapsed(), lockbusyms + 500);
  other.close();
  EXPECT_EQ(lock.take(posix, path()), LockStatus::held) << "the exit path's own save still runs";
}

// The caller hung up before a wait began. On the program's way out (the save of what the
// caller did) the wait still gets the lock when the other node lets it go; anywhere else the
// caller is simply gone, and the wait ends at once as a hangup.
TEST_F(LockFileTest, AWaitBegunAfterTheCallerHungUpEndsUnlessItIsTheWayOut) {
  clock.inputhungup = true;  // the caller's side is gone
  bool leaving = false;
  LockHooks h;
  h.watchinput = true;
  h.leaving = [&leaving] { return leaving; };
  setlockhooks(h);
  File other = holdlock();
  LockFile lock;
  EXPECT_EQ(lock.take(posix, path()), LockStatus::ended);
  EXPECT_EQ(elapsed(), 0);

  leaving = true;
  clock.at = 300;
  clock.then = [&other] { other.close(); };
  LockStatus status = lock.take(posix, path());
  EXPECT_EQ(status, LockStatus::held);
  EXPECT_GE(elapsed(), 300);
  EXPECT_LT(elapsed(), 300 + 200);
}

// The save of a quit the caller chose. A hangup does not end its wait; the host's signal leaves
// it the busy time more, in which a lock let go still takes the save, and after which it gives
// up. The caller is told of the wait until the signal.
TEST_F(LockFileTest, TheWaitOfTheCallersOwnWayOutOutlastsTheEnd) {
  LockHooks h;
  h.busy = [this] { busyat = elapsed(); };
  h.watchinput = true;
  h.finishing = [] { return true; };
  setlockhooks(h);
  struct Case {
    bool hangup;
    int64_t signalat;   // -1: no signal
    int64_t releaseat;  // -1: the other node never lets go
    LockStatus status;
    int64_t endsat;
    bool told;
  };
  const Case cases[] = {
      {false, 200, -1, LockStatus::gaveup, 200 + lockbusyms, false},
      {false, 2500, -1, LockStatus::gaveup, 2500 + lockbusyms, true},
      {false, 200, 1500, LockStatus::held, 1500, false},
      {true, -1, 3000, LockStatus::held, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal at " << c.signalat << ", released at " << c.releaseat);
    resetsignalsfortest();
    clock.now_ms = 0;
    clock.inputhungup = c.hangup;
    busyat = -1;
    File other = holdlock();
    // The signal, then the release, each once its time has come.
    auto release = [&other] { other.close(); };
    if (c.signalat < 0) {
      clock.at = c.releaseat;
      clock.then = release;
    } else {
      clock.at = c.signalat;
      clock.then = [this, &c, release] {
        simulateend(SIGTERM);
        if (c.releaseat < 0) return;
        clock.at = c.releaseat;
        clock.then = release;
      };
    }
    LockFile lock;
    EXPECT_EQ(lock.take(posix, path()), c.status);
    EXPECT_GE(elapsed(), c.endsat);
    EXPECT_LT(elapsed(), c.endsat + 50);
    EXPECT_EQ(busyat >= 0, c.told);
    lock.release();
  }
}

}  // namespace
}  // namespace platform
