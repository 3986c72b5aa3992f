/*
 * Wraps another file system so that one chosen call goes wrong. Each counted operation first goes
 * to arrive(), which counts it and says which fault, if any, falls on it. An error returns at once
 * without touching the file system below; otherwise the call is made, and after() runs the hook if
 * one is due. paths_ lets calls on a descriptor be recorded by path, and broken_ carries a short
 * read over to the next read, so open() and close() must keep both in step with the descriptors.
 */
#include "platform/testing/faultyfs.h"

#include <algorithm>
#include <cerrno>

namespace platform::testing {

std::string_view callname(Call call) {
  // Indexed by the enum's value, so the order must be that of Call: a new call goes in at the same
  // place in both.
  static constexpr std::string_view names[] = {
      "open",  "read",   "pread",    "write",    "pwrite",       "writev", "copyrange",    "seek",     "ftruncate",
      "fsync", "fchmod", "setblocking", "fstat", "stat",         "lstat",  "readlink",     "rename",   "exchange",
      "link",  "unlink", "mkdir",    "readdir", "canwriteinto", "lock",   "lockedbyother"};
  return names[static_cast<int>(call)];
}

bool writescall(Call call) {
  return call == Call::write || call == Call::pwrite || call == Call::writev || call == Call::copyrange;
}

bool readscall(Call call) { return call == Call::read || call == Call::pread; }

std::function<bool(Call)> callsnamed(std::string_view name) {
  auto isopen = [](Call c) { return c == Call::open; };
  auto isfsync = [](Call c) { return c == Call::fsync; };
  auto isrename = [](Call c) { return c == Call::rename || c == Call::exchange; };
  auto isunlink = [](Call c) { return c == Call::unlink; };
  if (name == "open") return isopen;
  if (name == "write") return writescall;
  if (name == "fsync") return isfsync;
  if (name == "rename") return isrename;
  if (name == "unlink") return isunlink;
  if (name == "any")
    return [=](Call c) { return isopen(c) || writescall(c) || isfsync(c) || isrename(c) || isunlink(c); };
  // An empty function tests false, which is how planfromenvironment() turns down an unknown kind.
  return {};
}

// reset() has to come first, since it clears the fields set here. It leaves `counted`, `recording`
// and `onfault` as they were, so those hold from one plan to the next.
void FaultyFileSystem::plan(Fault fault, int64_t n, int err, std::function<void()> hook) {
  reset();
  fault_ = fault;
  at_ = n;
  err_ = err;
  hook_ = std::move(hook);
}

void FaultyFileSystem::reset() {
  fault_ = Fault::none;
  at_ = 0;
  calls_ = 0;
  fired_ = false;
  hook_ = {};
  record.clear();
  broken_.clear();
}

// A call that `counted` turns down is neither numbered nor recorded, and no fault can fall on it.
// The count must equal at_ exactly: with at_ 3, calls 1 and 2 pass, 3 gets the fault and 4 passes.
// If a short transfer is planned and call 3 moves no bytes, the count goes on past it and that
// plan never fires.
FaultyFileSystem::Fault FaultyFileSystem::arrive(Call call, const std::string& path) {
  if (counted && !counted(call)) return Fault::none;
  ++calls_;
  if (recording) record.push_back(CallRecord{call, path});
  if (fault_ == Fault::none || calls_ != at_ || fired_) return Fault::none;
  // A short transfer only happens to a call that moves bytes.
  if (fault_ == Fault::shortio && !writescall(call) && !readscall(call)) return Fault::none;
  fired_ = true;
  // Told before the faulted call returns or reaches the file system below. The errno is 0 for a
  // short transfer or a hook, as neither is an error by itself.
  if (onfault) onfault(CallRecord{call, path}, calls_, fault_ == Fault::error ? err_ : 0);
  return fault_;
}

FaultyFileSystem::Fault FaultyFileSystem::arrive(Call call, int fd) {
  // A descriptor not opened through this object is still counted, with an empty path.
  auto it = paths_.find(fd);
  return arrive(call, it == paths_.end() ? std::string() : it->second);
}

// The result is already settled when the hook runs, so the caller gets it whatever the hook does,
// and a failed call runs the hook too.
int FaultyFileSystem::after(Fault f, int result) {
  if (f == Fault::hookafter && hook_) hook_();
  return result;
}

int FaultyFileSystem::open(const std::string& path, int flags, unsigned mode, int& fd) {
  Fault f = arrive(Call::open, path);
  if (f == Fault::error) return err_;
  int err = under_.open(path, flags, mode, fd);
  if (err == 0) paths_[fd] = path;
  return after(f, err);
}

void FaultyFileSystem::close(int fd) {
  paths_.erase(fd);
  // Descriptor numbers are used again: a mark left here would fail the first read of whichever
  // file gets the number next.
  broken_.erase(fd);
  under_.close(fd);
}

namespace {

// 5 gives 2; 1 stays 1, so a one-byte transfer still makes progress.
std::size_t half(std::size_t size) { return std::max<std::size_t>(1, size / 2); }

}  // namespace

int FaultyFileSystem::read(int fd, void* buf, std::size_t size, std::size_t& got) {
  got = 0;
  Fault f = arrive(Call::read, fd);
  // erase() returns how many marks it removed, so a broken descriptor fails once and then reads
  // normally. A planned error is tested first and leaves the mark for the following read. read()
  // and pread() share the marks.
  if (f == Fault::error || broken_.erase(fd)) return f == Fault::error ? err_ : EIO;
  if (f == Fault::shortio) {
    int err = under_.read(fd, buf, half(size), got);
    if (err == 0 && got == 0) return EIO;  // nothing there to read part of: fails outright
    broken_.insert(fd);
    return err;
  }
  return after(f, under_.read(fd, buf, size, got));
}

int FaultyFileSystem::pread(int fd, void* buf, std::size_t size, int64_t offset, std::size_t& got) {
  got = 0;
  Fault f = arrive(Call::pread, fd);
  if (f == Fault::error || broken_.erase(fd)) return f == Fault::error ? err_ : EIO;
  if (f == Fault::shortio) {
    int err = under_.pread(fd, buf, half(size), offset, got);
    if (err == 0 && got == 0) return EIO;
    broken_.insert(fd);
    return err;
  }
  return after(f, under_.pread(fd, buf, size, offset, got));
}

int FaultyFileSystem::write(int fd, const void* data, std::size_t size, std::size_t& put) {
  put = 0;
  Fault f = arrive(Call::write, fd);
  if (f == Fault::error) return err_;
  return after(f, under_.write(fd, data, f == Fault::shortio ? half(size) : size, put));
}

int FaultyFileSystem::pwrite(int fd, const void* data, std::size_t size, int64_t offset, std::size_t& put) {
  put = 0;
  Fault f = arrive(Call::pwrite, fd);
  if (f == Fault::error) return err_;
  return after(f, under_.pwrite(fd, data, f == Fault::shortio ? half(size) : size, offset, put));
}

int FaultyFileSystem::writev(int fd, const struct iovec* pieces, int count, std::size_t& put) {
  put = 0;
  Fault f = arrive(Call::writev, fd);
  if (f == Fault::error) return err_;
  if (f != Fault::shortio) return after(f, under_.writev(fd, pieces, count, put));
  // Half of the bytes of all the pieces: the cut may fall inside a piece.
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  // Pieces of 6 and 10 bytes make 16, so 8 may go: the first goes whole and the second is cut to
  // 2. The caller's array is const, hence the copies.
  std::size_t left = half(total);
  std::vector<struct iovec> cut;
  for (int i = 0; i < count && left > 0; ++i) {
    struct iovec piece = pieces[i];
    piece.iov_len = std::min(piece.iov_len, left);
    left -= piece.iov_len;
    cut.push_back(piece);
  }
  return under_.writev(fd, cut.data(), static_cast<int>(cut.size()), put);
}

int FaultyFileSystem::copyrange(int from, int64_t offset, int to, std::size_t size, std::size_t& copied) {
  copied = 0;
  // Counted under the descriptor written to, as this is one of the writing calls.
  Fault f = arrive(Call::copyrange, to);
  if (f == Fault::error) return err_;
  return after(f, under_.copyrange(from, offset, to, f == Fault::shortio ? half(size) : size, copied));
}

// The calls that are either made or fail whole.
#define PASS_ON(call, key, ...)                   \
  Fault f = arrive(Call::call, key);              \
  if (f == Fault::error) return err_;             \
  return after(f, under_.call(__VA_ARGS__));

// In these calls a short transfer cannot turn up, since arrive() lets it through only for calls
// that move bytes.
int FaultyFileSystem::seek(int fd, int64_t offset, int whence, int64_t& at) { PASS_ON(seek, fd, fd, offset, whence, at) }
int FaultyFileSystem::ftruncate(int fd, int64_t length) { PASS_ON(ftruncate, fd, fd, length) }
int FaultyFileSystem::fsync(int fd) { PASS_ON(fsync, fd, fd) }
int FaultyFileSystem::fchmod(int fd, unsigned mode) { PASS_ON(fchmod, fd, fd, mode) }
int FaultyFileSystem::setblocking(int fd) { PASS_ON(setblocking, fd, fd) }
int FaultyFileSystem::fstat(int fd, FileStatus& st) { PASS_ON(fstat, fd, fd, st) }
int FaultyFileSystem::stat(const std::string& path, FileStatus& st) { PASS_ON(stat, path, path, st) }
int FaultyFileSystem::lstat(const std::string& path, FileStatus& st) { PASS_ON(lstat, path, path, st) }
int FaultyFileSystem::readlink(const std::string& path, std::string& target) { PASS_ON(readlink, path, path, target) }
int FaultyFileSystem::rename(const std::string& from, const std::string& to) { PASS_ON(rename, from, from, to) }
int FaultyFileSystem::exchange(const std::string& a, const std::string& b) { PASS_ON(exchange, a, a, b) }
// Recorded under the new name, whereas rename() is recorded under the old one.
int FaultyFileSystem::link(const std::string& existing, const std::string& name) { PASS_ON(link, name, existing, name) }
int FaultyFileSystem::unlink(const std::string& path) { PASS_ON(unlink, path, path) }
int FaultyFileSystem::mkdir(const std::string& path, unsigned mode) { PASS_ON(mkdir, path, path, mode) }
int FaultyFileSystem::readdir(const std::string& path, std::vector<std::string>& names) { PASS_ON(readdir, path, path, names) }
int FaultyFileSystem::canwriteinto(const std::string& path) { PASS_ON(canwriteinto, path, path) }
int FaultyFileSystem::lock(int fd, LockType type, int64_t offset, int64_t length) { PASS_ON(lock, fd, fd, type, offset, length) }

#undef PASS_ON

bool FaultyFileSystem::lockedbyother(int fd, int64_t offset, int64_t length) {
  Fault f = arrive(Call::lockedbyother, fd);
  if (f == Fault::error) return true;  // a look that fails sees the region as taken
  // Looked up before the hook runs, so what the hook changes does not alter the answer.
  bool taken = under_.lockedbyother(fd, offset, length);
  after(f, 0);
  return taken;
}

}  // namespace platform::testing
