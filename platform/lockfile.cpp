#include "platform/lockfile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/idlelimit.h"
#include "platform/signals.h"
#include "platform/waitlog.h"

namespace platform {
namespace {

LockHooks& hooks() {
  static LockHooks h;
  return h;
}

int64_t nowms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool tryexclusive(int fd, int& err) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  err = errno;
  return false;
}

// Sleeps up to `ms`, woken early by a signal or (when asked) a hangup of standard input.
// True when the input hung up.
bool pause(int64_t ms, bool watchinput) {
  pollfd fds[2] = {{signalwakefd(), POLLIN, 0}, {STDIN_FILENO, POLLRDHUP, 0}};
  int n = ::poll(fds, watchinput ? 2 : 1, static_cast<int>(ms));
  if (n <= 0) return false;
  if (fds[0].revents & POLLIN) drainwake();  // the flags say which signal it was
  return watchinput && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// Standard input has hung up already: the caller is gone.
bool inputhungup() {
  pollfd p = {STDIN_FILENO, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// The longest sleep between two looks at the lock. A waiter that has waited long still looks
// often, so it oversleeps a lock let go by at most this, and newer waiters (which look at
// once) do not keep taking the lock before it.
constexpr int64_t longeststepms = 10;

// A non-file in the way of the lock file, named as that name's failure.
int notafile(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return EINVAL;
}

}  // namespace

void setlockhooks(LockHooks h) { hooks() = std::move(h); }

int64_t locklimitms() { return secondssetting("DOORS_LOCKLIMIT", lockdefaultlimitms); }

void LockFile::unlock() {
  if (held_) file_.unlockall();
  held_ = false;
}

void LockFile::release() {
  unlock();
  file_.close();
}

LockStatus LockFile::take(std::string_view path, std::string_view modelpath) {
  unlock();
  waited_ = 0;
  OpenResult r;
  if (file_.isopen() && file_.path() == path) {
    r.file = std::move(file_);
  } else {
    file_.close();
    r = openfile(path, ReadWrite | Create | NoFollow, Share::DenyNone, modelpath);
    if (!r.file.isopen()) {
      result_ = r.result;
      return LockStatus::failed;
    }
    struct stat st;
    if (::fstat(r.file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
      result_ = failure(FileOp::Open, path, notafile(st));
      return LockStatus::failed;
    }
  }
  int err = 0;
  if (tryexclusive(r.file.fd(), err)) {
    file_ = std::move(r.file);
    held_ = true;
    result_ = {};
    return LockStatus::held;
  }
  const LockHooks& h = hooks();
  // A wait begun after the end was asked for, or after the caller hung up, is the exit path's
  // own (a save of what the caller did): it gets the busy time, and a hangup that is there
  // already does not end it at once.
  bool watchinput = h.watchinput;
  bool endedbefore = endrequested() || (watchinput && inputhungup());
  if (endedbefore) watchinput = false;
  int64_t limit = endedbefore ? std::min(lockbusyms, locklimitms()) : locklimitms();
  int64_t start = nowms();
  int64_t step = 1;
  bool told = false;
  for (;;) {
    if (err != EAGAIN && err != EACCES && err != EINTR) {
      result_ = failure(FileOp::Lock, path, err);
      return LockStatus::failed;
    }
    int64_t waited = nowms() - start;
    if (!told && !endedbefore && waited >= lockbusyms) {
      told = true;
      if (h.busy) h.busy();
    }
    if (waited >= limit) {
      waited_ = waited;
      result_ = failure(FileOp::Lock, path, EAGAIN);
      notewaitforfile(path, waited_, " gave up");
      if (h.gaveup) h.gaveup();
      return LockStatus::gaveup;
    }
    int64_t nextevent = told || endedbefore ? limit : std::min(limit, lockbusyms);
    bool hungup = pause(std::min(step, std::max<int64_t>(1, nextevent - waited)), watchinput);
    if (hungup || (!endedbefore && endrequested())) {
      waited_ = nowms() - start;
      result_ = failure(FileOp::Lock, path, EINTR);
      notewaitforfile(path, waited_, " ended");
      if (h.ended) h.ended();
      return LockStatus::ended;
    }
    step = std::min(step * 2, longeststepms);
    if (tryexclusive(r.file.fd(), err)) break;
  }
  waited_ = nowms() - start;
  notewaitforfile(path, waited_);
  file_ = std::move(r.file);
  held_ = true;
  result_ = {};
  return LockStatus::held;
}

}  // namespace platform
