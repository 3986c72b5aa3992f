// The system console on a real pseudo-terminal: raw mode, CR LF output, and a hangup seen as
// the end of input rather than a spin.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/process.h"

namespace platform {
namespace {

// Reads until `needle` has arrived or nothing more comes within ms.
std::string readuntil(int fd, const std::string& needle, int ms) {
  std::string got;
  char buf[256];
  struct pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (got.find(needle) != std::string::npos) break;
  }
  return got;
}

// A forked child of a test: ended when the test ends, however it ends, and waited for only so
// long, so a child that never ends fails the test instead of hanging it.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The child's wait status, or -1 when it has not ended within `ms`.
  int wait(int ms) {
    for (int waited = 0;; ++waited) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      if (waited >= ms) return -1;
      ::usleep(1000);
    }
  }

 private:
  pid_t pid_;
};

TEST(SystemConsole, RawKeysTextModeOutputAndHangup) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Console& con = systemconsole(true);
    con.write("ready\n");
    int c = con.readbyte(5000);  // a raw key, no Enter needed
    con.write(std::string("got ") + static_cast<char>(c) + "\n");
    int end = con.readbyte(-1);
    _exit(end == KeyClosed ? 0 : 10);
  }
  Child door(pid);
  std::string first = readuntil(master, "ready\r\n", 2000);
  EXPECT_NE(first.find("ready\r\n"), std::string::npos) << first;
  ASSERT_EQ(::write(master, "k", 1), 1);
  std::string second = readuntil(master, "got k\r\n", 2000);
  EXPECT_NE(second.find("got k\r\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("k\r\ngot"), std::string::npos) << "raw mode: no echo";
  ::close(master);  // the caller hangs up
  int status = door.wait(5000);
  ASSERT_NE(status, -1) << "the door did not end at the hangup";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExitProgram, RunsHooksOnceLastFirst) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string order;
    atprogramexit([&] { order += "a"; });
    atprogramexit([&] { order += "b"; });
    atprogramexit([&] { _exit(order == "" ? 0 : 11); });
    exitprogram(3);
  }
  int status = Child(pid).wait(5000);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The Ctrl-C check takes in a keyboard buffer's worth of typeahead, not all there is, so input
// that never pauses (a pipe) cannot keep the door reading instead of working: a Ctrl-C far
// behind other typeahead is seen only once the door has read its way to it.
TEST(SystemConsole, CtrlCCheckTakesBoundedTypeahead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string typed(50000, 'y');
  typed += '\x03';
  ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) >= 0, true);
  ASSERT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(fds[1]);
  pid_t door = ::fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    ::dup2(fds[0], 0);
    Console& con = systemconsole(false);
    if (con.takectrlc()) _exit(10);
    for (int i = 0; i < 50000; ++i) {
      if (con.readbyte(0) != 'y') _exit(11);
    }
    _exit(con.takectrlc() ? 0 : 12);
  }
  ::close(fds[0]);
  int status = Child(door).wait(10000);
  ASSERT_NE(status, -1) << "the door did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The Ctrl-C check looks at the input device again only once output has gone out: a Ctrl-C
// that arrives while nothing new reached the caller waits for the next flush (or the next
// read), and is seen right after it.
TEST(SystemConsole, CtrlCCheckLooksAgainAfterOutput) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  pid_t door = ::fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    Console& con = systemconsole(false);
    if (con.takectrlc()) _exit(10);
    if (::write(in[1], "\x03", 1) != 1) _exit(11);
    con.write("buffered, not sent");
    if (con.takectrlc()) _exit(12);
    con.flush();
    if (!con.takectrlc()) _exit(13);
    _exit(con.takectrlc() ? 14 : 0);
  }
  ::close(in[0]);
  ::close(out[1]);
  int status = Child(door).wait(5000);
  ASSERT_NE(status, -1) << "the door did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(in[1]);
  ::close(out[0]);
}

}  // namespace
}  // namespace platform
