// The floor of the start-up benchmark: the least a voting door can do before its first screen
// when it keeps the checks TALLIX keeps, written as one small C-style program with no layers.
// It makes the same kinds of system calls in the same order as TALLIX on the benchmark's board:
// every open of a shared file without following links, non-blocking, then checked to be a
// regular file; the hangup pipe and signals; the caller's terminal in raw mode; the node
// directory searched for INTRQTRX.DAT without regard to case; NODE.DAB and NAME.DAT;
// CONFIG.DAT; the voting lock file (made exclusively the first time) locked and checked for a
// network file system; the journal looked for; the voting directory swept once; the three
// voting files opened and read. Then it writes a first screen of the length the benchmark
// gives, ending as TALLIX's does. What it leaves out is everything that makes a door a door:
// error texts, the log, the formatting of the application. Measured against startref it says
// how near to a one-write program a door with these checks can come on this machine.
//
//     startfloor NODEDIR SCREENBYTES    (in the voting directory; waits for a key, like a door)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int hanguppipe[2];

void onsignal(int) {
  char c = 1;
  (void)!::write(hanguppipe[1], &c, 1);
}

// Opens without following a link and without blocking on a FIFO; -1 unless a regular file.
int openregular(const std::string& path, int flags, mode_t mode = 0) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the directory holds `name` in any case, read as the doors read a directory.
bool holdscaseless(const std::string& dir, const char* name) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  alignas(8) char buf[4096];
  bool found = false;
  for (;;) {
    long n = ::syscall(SYS_getdents64, d, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buf + at);
      if (::strcasecmp(entry->d_name, name) == 0) found = true;
      at += entry->d_reclen;
    }
  }
  ::close(d);
  return found;
}

// Line `n` (from 1) of a drop file's text.
std::string line(const char* text, int n) {
  const char* at = text;
  for (int i = 1; i < n && at; ++i) {
    at = std::strchr(at, '\n');
    if (at) ++at;
  }
  if (!at) return {};
  std::size_t len = std::strcspn(at, "\r\n");
  return std::string(at, len);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string node = argv[1];
  const std::size_t screenbytes = std::strtoul(argv[2], nullptr, 10);
  char buf[4096];

  struct termios saved;
  ::tcgetattr(0, &saved);
  if (::pipe2(hanguppipe, O_NONBLOCK | O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = onsignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &sa, nullptr);

  int fd = openregular(node + "XTRN.DAT", O_RDONLY);
  if (fd < 0) return 1;
  ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  buf[got > 0 ? got : 0] = '\0';
  const std::string control = node + line(buf, 5), data = node + line(buf, 6);

  int outflags = ::fcntl(1, F_GETFL);
  ::fcntl(1, F_SETFL, outflags | O_NONBLOCK);
  struct termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(0, TCSANOW, &raw);

  struct stat st;
  if (::stat((node + "INTRQTRX.DAT").c_str(), &st) != 0) holdscaseless(node, "INTRQTRX.DAT");

  int nodes = openregular(control + "NODE.DAB", O_RDWR);
  fd = openregular(data + "USER/NAME.DAT", O_RDONLY);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  ::fcntl(fd, F_OFD_SETLK, &lock);
  (void)!::read(fd, buf, 26);
  ::close(fd);

  fd = openregular("CONFIG.DAT", O_RDONLY);
  (void)!::read(fd, buf, sizeof buf);
  ::close(fd);

  // The lock file stays once made, as the doors' does.
  int lockfile = openregular("VOTING.LCK", O_RDWR);
  if (lockfile < 0) lockfile = openregular("VOTING.LCK", O_RDWR | O_CREAT | O_EXCL, 0644);
  lock.l_type = F_WRLCK;
  ::fcntl(lockfile, F_OFD_SETLK, &lock);
  (void)!::pread(lockfile, buf, 24, 0);
  struct statfs fsinfo;
  ::fstatfs(lockfile, &fsinfo);
  ::lstat("VOTING.JNL", &st);
  holdscaseless(".", "VOTING.JNL");
  int uservote = openregular("USERVOTE.DAT", O_RDWR);
  int whovoted = openregular("WHOVOTED.DAT", O_RDWR);
  int comments = openregular("COMMENTS.DAT", O_RDWR);
  (void)!::pread(uservote, buf, 1092, 0);
  (void)!::pread(whovoted, buf, 1880, 0);
  (void)!::pread(comments, buf, 590, 0);
  lock.l_type = F_UNLCK;
  ::fcntl(lockfile, F_OFD_SETLK, &lock);

  static const char ending[] = "[Hit a key] ";
  std::string screen(screenbytes > sizeof ending ? screenbytes - (sizeof ending - 1) : 0, ' ');
  screen += ending;
  struct pollfd in {0, POLLIN, 0};
  ::poll(&in, 1, 0);
  (void)!::write(1, screen.data(), screen.size());

  ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) & ~O_NONBLOCK);
  char key;
  (void)!::read(0, &key, 1);
  ::tcsetattr(0, TCSANOW, &saved);
  return nodes < 0 ? 1 : 0;
}
