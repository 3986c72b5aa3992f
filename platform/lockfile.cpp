#include "platform/lockfile.h"

#include <cerrno>
#include <cstdlib>

#include "platform/idlelimit.h"
#include "platform/eventlog.h"
#include "platform/signals.h"
#include "platform/waitlog.h"

namespace platform {
namespace {

LockHooks& hooks() {
  static LockHooks h;
  return h;
}

// Standard input has hung up already: the caller is gone.
bool inputhungup(Clock& clock) { return clock.napunlesshungup(0, true); }

// The longest sleep between two looks at the lock. A waiter that has waited long still looks
// often, so it oversleeps a lock let go by at most this, and newer waiters (which look at
// once) do not keep taking the lock before it.
constexpr int64_t longeststepms = 10;


}  // namespace

void setlockhooks(LockHooks h) { hooks() = std::move(h); }

int64_t locklimitms() { return secondssetting("DOORS_LOCKLIMIT", lockdefaultlimitms); }

LockStatus LockFile::endwait(std::string_view path, int64_t waited) {
  waited_ = waited;
  result_ = failure(FileOp::Lock, path, EINTR);
  notewaitforfile(path, waited_, " ended");
  if (hooks().ended) hooks().ended();
  return LockStatus::ended;
}

void LockFile::unlock() {
  if (held_) file_.unlockall();
  held_ = false;
}

void LockFile::release() {
  unlock();
  file_.close();
}

LockStatus LockFile::take(FileSystem& fs, std::string_view path, std::string_view modelpath) {
  unlock();
  waited_ = 0;
  OpenResult r;
  if (file_.isopen() && file_.path() == path) {
    r.file = std::move(file_);
  } else {
    file_.close();
    // openfile lets nothing but a regular file through: a directory, FIFO or device at the
    // name is that name's failure.
    r = openfile(fs, path, ReadWrite | Create | NoFollow, Share::DenyNone, modelpath);
    if (!r.file.isopen()) {
      result_ = r.result;
      return LockStatus::failed;
    }
  }
  int err = r.file.trylockshare(Share::DenyAll).err;
  if (err == 0) {
    file_ = std::move(r.file);
    held_ = true;
    result_ = {};
    return LockStatus::held;
  }
  const LockHooks& h = hooks();
  // A wait the program makes on its way out (a save of what the caller confirmed, after a
  // hangup, the host's signal or the caller's own quit) is not ended by a hangup: after a
  // hangup it gets the whole limit, as nobody is waiting for the door to go, and once the host
  // has asked for the end at most the busy time more. Any other wait ends at once at either.
  // A caller who hung up before any other wait is gone at once.
  Clock& clock = fs.clock();
  bool leaving = h.leaving && h.leaving();
  bool wayout = leaving || (h.finishing && h.finishing());
  // Nobody to tell that another node is busy: the caller or the host has ended the run.
  bool endedbefore = endrequested() || leaving;
  bool watchinput = h.watchinput && !wayout && !endedbefore;
  if (watchinput && inputhungup(clock)) return endwait(path, 0);
  int64_t limit = endrequested() ? std::min(lockbusyms, locklimitms()) : locklimitms();
  int64_t start = clock.monotonicms();
  int64_t step = 1;
  bool told = false;
  bool endseen = endrequested();
  for (;;) {
    if (err != EAGAIN && err != EACCES && err != EINTR) {
      result_ = failure(FileOp::Lock, path, err);
      return LockStatus::failed;
    }
    int64_t waited = clock.monotonicms() - start;
    if (!told && !endedbefore && waited >= lockbusyms) {
      told = true;
      if (h.busy) h.busy();
    }
    if (waited >= limit) {
      waited_ = waited;
      result_ = failure(FileOp::Lock, path, EAGAIN);
      notewaitforfile(path, waited_, " gave up");
      logevent("lock-gave-up", {{"file", result_.name()}, {"waited_ms", static_cast<long long>(waited_)}});
      if (h.gaveup) h.gaveup();
      return LockStatus::gaveup;
    }
    int64_t nextevent = told || endedbefore ? limit : std::min(limit, lockbusyms);
    bool hungup = clock.napunlesshungup(std::min(step, std::max<int64_t>(1, nextevent - waited)), watchinput);
    if (hungup) return endwait(path, clock.monotonicms() - start);
    if (!endseen && endrequested()) {
      endseen = true;
      if (!wayout) return endwait(path, clock.monotonicms() - start);
      endedbefore = true;
      limit = std::min(limit, clock.monotonicms() - start + lockbusyms);
    }
    step = std::min(step * 2, longeststepms);
    err = r.file.trylockshare(Share::DenyAll).err;
    if (err == 0) break;
  }
  waited_ = clock.monotonicms() - start;
  notewaitforfile(path, waited_);
  file_ = std::move(r.file);
  held_ = true;
  result_ = {};
  return LockStatus::held;
}

}  // namespace platform
