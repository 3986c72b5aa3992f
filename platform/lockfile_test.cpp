#include "platform/lockfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/posixfs.h"
#include "platform/signals.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class LockFileTest : public ::testing::Test {
 protected:
  PosixFileSystem posix;
  void SetUp() override {
    char tmpl[] = "/tmp/platform-lock-XXXXXX";
    dir = mkdtemp(tmpl);
    resetsignalsfortest();
    LockHooks h;
    h.busy = [this] { busyat = elapsed(); };
    setlockhooks(h);
    start = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    setlockhooks({});
    unsetenv("DOORS_LOCKLIMIT");
    resetsignalsfortest();
    fs::remove_all(dir);
  }
  int64_t elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
  }
  // Another node's hold on the lock: a second open file with the write lock.
  File holdlock() {
    OpenResult r = openfile(posix, path(), ReadWrite | Create, Share::DenyAll);
    EXPECT_TRUE(r.file.isopen());
    return std::move(r.file);
  }
  std::string path() const { return dir + "/VOTING.LCK"; }
  std::string dir;
  std::chrono::steady_clock::time_point start;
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
  std::string program, pid, node, what, outcome, more;
  int64_t ms = 0;
  log >> program >> pid >> node >> ms >> what >> outcome >> more;
  EXPECT_EQ(what + " " + outcome + " " + more, "VOTING.LCK gave up");
  EXPECT_GE(ms, 2380);
  EXPECT_LT(ms, 3000);
  EXPECT_FALSE(log >> more);
}

TEST_F(LockFileTest, AnEndingSignalEndsTheWaitAtOnce) {
  File other = holdlock();
  std::thread host([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    simulateend(SIGTERM);
  });
  LockFile lock;
  EXPECT_EQ(lock.take(posix, path()), LockStatus::ended);
  host.join();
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

// The caller hung up before the exit path's save began: the save still waits for the other
// node's lock (within the busy time) instead of giving up what the caller did at once.
TEST_F(LockFileTest, AWaitBegunAfterTheCallerHungUpStillGetsTheLock) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int savedin = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  ::close(fds[1]);  // the caller's side is gone
  LockHooks h;
  h.watchinput = true;
  setlockhooks(h);
  File other = holdlock();
  std::thread holder([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.close();
  });
  LockFile lock;
  LockStatus status = lock.take(posix, path());
  holder.join();
  ::dup2(savedin, STDIN_FILENO);
  ::close(savedin);
  EXPECT_EQ(status, LockStatus::held);
  EXPECT_GE(elapsed(), 300);
  EXPECT_LT(elapsed(), 300 + 200);
}

}  // namespace
}  // namespace platform
