#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> breakcount{0};
std::atomic<int> endsigno{0};
// The wake pipe belongs to the process that made it. A forked child inherits the descriptors,
// and with them its parent's pipe: a signal to one would wake the other's waits, and a byte one
// of them left unread would end the other's next wait at once. So the handlers write only to
// their own process's pipe, and a child makes its own before its first wait.
std::atomic<int> wakeread{-1};
std::atomic<int> wakewrite{-1};
std::atomic<pid_t> wakeowner{0};
// Set in a forked child, so that a wait finds an inherited pipe without asking for its pid.
std::atomic<bool> inherited{false};
bool installed = false;

void wake() {
  int fd = wakewrite.load();
  if (fd >= 0 && wakeowner.load() == ::getpid()) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
}

void openwakepipe() {
  int old[2] = {wakeread.exchange(-1), wakewrite.exchange(-1)};
  for (int fd : old) {
    if (fd >= 0) ::close(fd);
  }
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wakeread.store(fds[0]);
  wakewrite.store(fds[1]);
  wakeowner.store(::getpid());
  inherited.store(false);
  static bool watchingforks = false;
  if (!watchingforks) {
    watchingforks = true;
    ::pthread_atfork(nullptr, nullptr, [] { inherited.store(true); });
  }
  // A signal that came before the pipe was made, or while it was being replaced, found no pipe
  // of ours to write to.
  if (breakcount.load() > 0 || endsigno.load() != 0) wake();
}

// The pipe of this process: made at the first wait that asks for it (a door's first wait
// comes after its first screen), and made again if it was inherited.
int ownwakefd() {
  if (inherited.load() || wakeread.load() < 0) openwakepipe();
  return wakeread.load();
}

extern "C" void onbreak(int) {
  int saved = errno;
  breakcount.fetch_add(1);
  wake();
  errno = saved;
}

extern "C" void onend(int signo) {
  int saved = errno;
  endsigno.store(signo);
  wake();
  errno = saved;
}

void handle(int signo, void (*fn)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocking calls return so the flags are seen
  sigaction(signo, &sa, nullptr);
}

// Ctrl-\ on a terminal that is not in raw mode yet would end the door with a core file in a
// board directory: SIGQUIT is ignored before main runs.
__attribute__((constructor)) void ignorequit() { signal(SIGQUIT, SIG_IGN); }

}  // namespace

void installsignals() {
  if (installed) return;
  installed = true;
  handle(SIGINT, onbreak);
  handle(SIGHUP, onend);
  handle(SIGTERM, onend);
  signal(SIGPIPE, SIG_IGN);
}

bool takebreak() {
  int n = breakcount.load();
  while (n > 0 && !breakcount.compare_exchange_weak(n, 0)) {
  }
  return n > 0;
}

bool endrequested() { return endsigno.load() != 0; }
int endsignal() { return endsigno.load(); }

int signalwakefd() {
  installsignals();
  return ownwakefd();
}

void drainwake() {
  if (!installed || wakeread.load() < 0) return;  // no pipe yet: nothing to drain
  int fd = ownwakefd();
  if (fd < 0) return;
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

void simulatebreak() {
  breakcount.fetch_add(1);
  wake();
}

void simulateend(int signo) {
  endsigno.store(signo);
  wake();
}

void resetsignalsfortest() {
  breakcount.store(0);
  endsigno.store(0);
  drainwake();
}

}  // namespace platform
