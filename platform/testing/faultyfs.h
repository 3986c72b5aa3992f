// A file system that passes every call to another one, counts and records the calls, and
// makes one of them go wrong as planned: fail with an errno, write only part of what it was
// given, read part of the file and then fail, or run a hook right after it (where a test cuts
// the power).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"

namespace platform::testing {

// The calls that are counted: every one that can fail on a real disk. close, the clock, the
// umask, the stamps and the write-back hint are passed on uncounted.
enum class Call {
  open, read, pread, write, pwrite, writev, copyrange, seek, ftruncate, fsync, fchmod, setblocking,
  fstat, stat, lstat, readlink, rename, exchange, link, unlink, mkdir, readdir, canwriteinto, lock,
  lockedbyother,
};
std::string_view callname(Call call);
// A call that writes a file's bytes (and so can be short).
bool writescall(Call call);
// A call that reads a file's bytes (and so can fail part-way).
bool readscall(Call call);
// The calls of a kind, by name: "open", "write" (every call that writes a file's bytes),
// "fsync", "rename" (with exchange), "unlink", or "any" of those five. Empty for another name.
std::function<bool(Call)> callsnamed(std::string_view name);

struct CallRecord {
  Call call;
  std::string path;  // the path, or the one the descriptor was opened by
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& under) : under_(under) {}

  enum class Fault {
    none,
    error,      // the call fails with `err`, having done nothing
    shortio,    // a write takes half of what it was given (at least one byte); a read gives
                // half of what it asked for, and the next read of that descriptor fails (EIO)
    hookafter,  // the call is made, then `hook` runs
  };
  // Plans `fault` for the nth counted call (from 1) from now on, and starts counting again.
  void plan(Fault fault, int64_t n, int err = EIO, std::function<void()> hook = {});
  // No fault, counts and records from zero.
  void reset();
  int64_t calls() const { return calls_; }
  // The planned fault has happened.
  bool fired() const { return fired_; }
  // Every counted call since the last plan() or reset(), when `recording` is set.
  std::vector<CallRecord> record;
  bool recording = true;
  // Which calls are counted (and so can be planned for); every one when empty.
  std::function<bool(Call)> counted;
  // Told of the planned fault when it happens: the call, its number and the errno.
  std::function<void(const CallRecord&, int64_t, int)> onfault;

  int open(const std::string& path, int flags, unsigned mode, int& fd) override;
  void close(int fd) override;
  int read(int fd, void* buf, std::size_t size, std::size_t& got) override;
  int pread(int fd, void* buf, std::size_t size, int64_t offset, std::size_t& got) override;
  int write(int fd, const void* data, std::size_t size, std::size_t& put) override;
  int pwrite(int fd, const void* data, std::size_t size, int64_t offset, std::size_t& put) override;
  int writev(int fd, const struct iovec* pieces, int count, std::size_t& put) override;
  int copyrange(int from, int64_t offset, int to, std::size_t size, std::size_t& copied) override;
  int seek(int fd, int64_t offset, int whence, int64_t& at) override;
  int ftruncate(int fd, int64_t length) override;
  int fsync(int fd) override;
  void startwriteback(int fd) override { under_.startwriteback(fd); }
  int refreshfromserver(int fd, int64_t offset) override { return under_.refreshfromserver(fd, offset); }
  bool clientcaches(int fd) override { return under_.clientcaches(fd); }
  int fchmod(int fd, unsigned mode) override;
  int setblocking(int fd) override;
  int fstat(int fd, FileStatus& st) override;
  int stat(const std::string& path, FileStatus& st) override;
  int lstat(const std::string& path, FileStatus& st) override;
  int readlink(const std::string& path, std::string& target) override;
  int rename(const std::string& from, const std::string& to) override;
  int exchange(const std::string& a, const std::string& b) override;
  int link(const std::string& existing, const std::string& name) override;
  int unlink(const std::string& path) override;
  int mkdir(const std::string& path, unsigned mode) override;
  int readdir(const std::string& path, std::vector<std::string>& names) override;
  int canwriteinto(const std::string& path) override;
  unsigned umask() override { return under_.umask(); }
  unsigned userid() override { return under_.userid(); }
  bool openelsewhere(int fd) override { return under_.openelsewhere(fd); }
  int lock(int fd, LockType type, int64_t offset, int64_t length) override;
  bool lockedbyother(int fd, int64_t offset, int64_t length) override;
  int64_t stampnow() override { return under_.stampnow(); }
  int64_t stampgranularity() override { return under_.stampgranularity(); }
  Clock& clock() override { return under_.clock(); }

 private:
  // Counts a call; what to do with it.
  Fault arrive(Call call, const std::string& path);
  Fault arrive(Call call, int fd);
  // After a call that was made: the hook, when it was planned for this one.
  int after(Fault f, int result);

  FileSystem& under_;
  Fault fault_ = Fault::none;
  int64_t at_ = 0;
  int err_ = 0;
  std::function<void()> hook_;
  int64_t calls_ = 0;
  bool fired_ = false;
  std::map<int, std::string> paths_;  // descriptor -> the path it was opened by
  std::set<int> broken_;              // descriptors whose next read fails
};

}  // namespace platform::testing
