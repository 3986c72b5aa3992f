// What the doors ask of the operating system's files and clock, behind one interface.
//
// The doors reach files only through a FileSystem they are given: the real one (posixfs.h) is
// a thin layer over the system calls, made by each program's main; tests and fuzz targets give
// an in-memory one that can fail calls and lose power.
//
// Paths here are host paths ('/' separators, names spelled as they are in the directory); the
// DOS-style names of files.h are resolved above this layer. Every call returns 0 or the errno
// of its failure; a call interrupted by a signal is retried, never reported. A descriptor comes
// from open() and stays valid until close(); locks belong to the open file (OFD locks), not to
// the process.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

// What stat(2) tells, as far as the doors look.
struct FileStatus {
  uint64_t device = 0, inode = 0;
  unsigned mode = 0;  // file type and permission bits, as st_mode
  uint64_t links = 0;
  unsigned owner = 0;  // user id
  int64_t size = 0;
  int64_t mtimens = 0, ctimens = 0;  // modification and change times, in ns
};

enum class LockType { read, write, unlock };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` with open(2)'s flags; a file O_CREAT|O_EXCL makes gets `mode` as given,
  // whatever the umask. Sets `fd` on success.
  virtual int open(const std::string& path, int flags, unsigned mode, int& fd) = 0;
  // Closes the descriptor; its locks go with it. Never fails visibly.
  virtual void close(int fd) = 0;

  // Reads up to `size` bytes at the descriptor's position; `got` is 0 only at the end.
  virtual int read(int fd, void* buf, std::size_t size, std::size_t& got) = 0;
  // As read(), at `offset`, leaving the position where it is.
  virtual int pread(int fd, void* buf, std::size_t size, int64_t offset, std::size_t& got) = 0;
  // Writes up to `size` bytes at the position (at the end under O_APPEND); `put` may be less
  // than asked, and the caller writes the rest.
  virtual int write(int fd, const void* data, std::size_t size, std::size_t& put) = 0;
  // As write(), at `offset`, leaving the position where it is.
  virtual int pwrite(int fd, const void* data, std::size_t size, int64_t offset, std::size_t& put) = 0;
  // Writes the pieces in order as write() would their concatenation; `put` may be short.
  virtual int writev(int fd, const struct iovec* pieces, int count, std::size_t& put) = 0;
  // Copies up to `size` bytes of `from` at `offset` to `to`'s position inside the system.
  // EXDEV, EINVAL, ENOSYS or EOPNOTSUPP: not between these files (copy through memory).
  virtual int copyrange(int from, int64_t offset, int to, std::size_t size, std::size_t& copied) = 0;
  // Moves the position (SEEK_SET, SEEK_CUR or SEEK_END); `at` is the new position.
  virtual int seek(int fd, int64_t offset, int whence, int64_t& at) = 0;
  virtual int ftruncate(int fd, int64_t length) = 0;
  // Makes the file's contents and size durable: once this returns 0 they survive a power
  // loss. A name made, changed or removed in a directory is durable once the directory itself
  // (opened O_RDONLY|O_DIRECTORY) is fsynced.
  virtual int fsync(int fd) = 0;
  // Asks the system to start writing the file's changed data to storage; a hint, no promise.
  virtual void startwriteback(int fd) = 0;
  // On a network file system, makes the client fetch the file's size and contents from its
  // server before the next read: storage for the byte at `offset` is reserved without changing
  // the size or the bytes (fallocate(2), FALLOC_FL_KEEP_SIZE), which the client passes to the
  // server, dropping what it had cached; the server says ESTALE or ENOENT when the file this
  // descriptor reached is gone there. On a local file system, which has no client cache (and
  // where the reservation would stamp the file as modified), nothing is done and 0 returned.
  virtual int refreshfromserver(int fd, int64_t offset) {
    (void)fd, (void)offset;
    return 0;
  }
  // Whether the file is on a file system whose client caches what a server holds, so that
  // refreshfromserver fetches anything (the network file systems); false on a local one, where
  // every read already sees every write.
  virtual bool clientcaches(int fd) {
    (void)fd;
    return false;
  }
  virtual int fchmod(int fd, unsigned mode) = 0;
  // Turns O_NONBLOCK off again after an open that needed it.
  virtual int setblocking(int fd) = 0;
  virtual int fstat(int fd, FileStatus& st) = 0;
  // Whether another open file description of the file may be writing to it, as far as the
  // system shows (no answer is false).
  virtual bool openelsewhere(int fd) { return false; }

  // As stat(2) (following a link) and lstat(2) (the link itself).
  virtual int stat(const std::string& path, FileStatus& st) = 0;
  virtual int lstat(const std::string& path, FileStatus& st) = 0;
  virtual int readlink(const std::string& path, std::string& target) = 0;
  // Replaces `to` with `from` in one step.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Swaps two names in one step; EINVAL, ENOSYS or EOPNOTSUPP where the file system cannot.
  virtual int exchange(const std::string& a, const std::string& b) = 0;
  // Gives the file at `existing` the further name `name` (which must not exist).
  virtual int link(const std::string& existing, const std::string& name) = 0;
  // Removes a name (a link itself, never what it names).
  virtual int unlink(const std::string& path) = 0;
  virtual int mkdir(const std::string& path, unsigned mode) = 0;
  // The names in a directory, "." and ".." left out, in no particular order.
  virtual int readdir(const std::string& path, std::vector<std::string>& names) = 0;
  // The entry of directory `path` whose name is `name` but for the case of the letters a-z
  // ("." and ".." never are): `found` gets its name as the directory spells it, the exact
  // spelling when that is there, else the first in the directory's order; empty when none is.
  // The directory could not be read when this fails. (Here through readdir; the real file
  // system looks without listing.)
  virtual int findcaseless(const std::string& path, std::string_view name, std::string& found);
  // Whether this process may make entries in directory `path` (its effective ids).
  virtual int canwriteinto(const std::string& path) = 0;
  // The process's umask.
  virtual unsigned umask() = 0;
  // The user id files this process makes are owned by (its effective user id).
  virtual unsigned userid() { return 0; }

  // Sets or clears an OFD lock on [offset, offset+length) (length 0: to the end of the file)
  // without waiting: EAGAIN or EACCES when another open file holds a conflicting one.
  virtual int lock(int fd, LockType type, int64_t offset, int64_t length) = 0;
  // True when another open file holds a write lock overlapping the region.
  virtual bool lockedbyother(int fd, int64_t offset, int64_t length) = 0;

  // The time a change made now would be stamped with, and the stamps' granularity (ns).
  virtual int64_t stampnow() = 0;
  virtual int64_t stampgranularity() = 0;

  // The clock of waits and dates.
  virtual Clock& clock() = 0;
};

}  // namespace platform
