#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> breakcount{0};
std::atomic<int> endsigno{0};
int wakepipe[2] = {-1, -1};
bool installed = false;

void wake() {
  if (wakepipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakepipe[1], &b, 1);
  }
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

}  // namespace

void installsignals() {
  if (installed) return;
  installed = true;
  if (::pipe2(wakepipe, O_NONBLOCK | O_CLOEXEC) != 0) wakepipe[0] = wakepipe[1] = -1;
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
  return wakepipe[0];
}

void drainwake() {
  if (wakepipe[0] < 0) return;
  char buf[64];
  while (::read(wakepipe[0], buf, sizeof buf) > 0) {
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
