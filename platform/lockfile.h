// A lock file that guards a group of shared files, with a bounded wait for another node.
//
// The lock is an open-file-description write lock on the whole lock file, which is never
// replaced or removed. The file is opened without following a link; a directory, a link or any
// other non-file at its name is reported as the failure of that name (it is never removed:
// another node may be using it). A file this makes gets the board's mode (boardmode.h).
//
// A wait for another node is bounded and deaf to nothing:
//   - after 2 s the program's busy hook is called once (a line saying another node is busy);
//   - SIGHUP, SIGTERM or, when the hooks ask for it, a hangup of standard input end it at once
//     (the ended hook), also a hangup that came before the wait began; a wait begun after the
//     end was asked for is only given the 2 s;
//   - a wait the program makes on its way out (a save of what the caller confirmed: the
//     leaving and finishing hooks) is not ended: after a hangup it gets the whole limit, and
//     from the host's signal on at most 2 s more, so that a lock another node lets go of soon
//     still takes the save;
//   - after the limit (60 s; DOORS_LOCKLIMIT=seconds sets another, for tests and for sysops of
//     slow network drives) the program gives up (the gaveup hook).
// The ended and gaveup hooks normally end the program; if they return, take() reports the
// outcome instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/files.h"

namespace platform {

struct LockHooks {
  std::function<void()> busy;
  std::function<void()> ended;
  std::function<void()> gaveup;
  bool watchinput = false;  // standard input's hangup ends a wait
  // True while the program is on its way out after a hangup or the host's signal, saving what
  // the caller confirmed: a hangup then no longer ends a wait, and nobody is told of it.
  std::function<bool()> leaving;
  // True while the program saves what the caller confirmed on a way out the caller chose (a
  // quit), the caller still there: the caller is told of a long wait, but neither a hangup nor
  // the host's signal throws the save away.
  std::function<bool()> finishing;
};

// The hooks every lock wait of this program uses from now on.
void setlockhooks(LockHooks hooks);

inline constexpr int64_t lockbusyms = 2000;
inline constexpr int64_t lockdefaultlimitms = 60000;
// The wait limit: DOORS_LOCKLIMIT (seconds, fractions allowed) or 60 s.
int64_t locklimitms();

enum class LockStatus { held, failed, ended, gaveup };

class LockFile {
 public:
  LockFile() = default;
  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) noexcept = default;

  // Opens (or makes) the lock file at DOS-style `path` and waits for its lock as above. A new
  // lock file takes the mode of the board file `modelpath`, as boardmode.h says. After unlock()
  // the file is still open, and taking the same path again only waits for the lock.
  // The wait reads the file system's clock.
  LockStatus take(FileSystem& fs, std::string_view path, std::string_view modelpath = {});
  bool held() const { return held_; }
  // Why take() failed (status failed): the lock file's name and the operation.
  const FileResult& result() const { return result_; }
  // Milliseconds take() waited for another node.
  int64_t waitedms() const { return waited_; }
  // Lets the lock go, keeping the file open for the next take().
  void unlock();
  // Lets the lock go and closes the file.
  void release();
  // The lock file itself, open while held and after unlock(): its holders may keep a little
  // shared state in it.
  File& file() { return file_; }

 private:
  // The wait ended by a hangup or the host's signal: the ended hook, then the outcome.
  LockStatus endwait(std::string_view path, int64_t waited);

  File file_;
  bool held_ = false;
  FileResult result_;
  int64_t waited_ = 0;
};

}  // namespace platform
