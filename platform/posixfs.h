// The real file system: each call is the system call of the same name.
#pragma once

#include <vector>

#include "platform/filesystem.h"

namespace platform {

class PosixFileSystem : public FileSystem {
 public:
  // Waits and dates read `clock` (the system's unless given).
  explicit PosixFileSystem(Clock& clock = systemclock()) : clock_(clock) {}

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
  void startwriteback(int fd) override;
  int refreshfromserver(int fd, int64_t offset) override;
  bool clientcaches(int fd) override;
  int fchmod(int fd, unsigned mode) override;
  int setblocking(int fd) override;
  int fstat(int fd, FileStatus& st) override;
  bool openelsewhere(int fd) override;
  int stat(const std::string& path, FileStatus& st) override;
  int lstat(const std::string& path, FileStatus& st) override;
  int readlink(const std::string& path, std::string& target) override;
  int rename(const std::string& from, const std::string& to) override;
  int exchange(const std::string& a, const std::string& b) override;
  int link(const std::string& existing, const std::string& name) override;
  int unlink(const std::string& path) override;
  int mkdir(const std::string& path, unsigned mode) override;
  int readdir(const std::string& path, std::vector<std::string>& names) override;
  int findcaseless(const std::string& path, std::string_view name, std::string& found) override;
  int canwriteinto(const std::string& path) override;
  unsigned umask() override;
  unsigned userid() override;
  int lock(int fd, LockType type, int64_t offset, int64_t length) override;
  bool lockedbyother(int fd, int64_t offset, int64_t length) override;
  int64_t stampnow() override;
  int64_t stampgranularity() override;
  Clock& clock() override { return clock_; }

 private:
  Clock& clock_;
  // What is known of each descriptor this file system opened, so that setblocking and
  // refreshfromserver need no call to ask again: the flags of its open, and whether its file
  // is on a file system whose client caches (-1: not yet looked at).
  struct Opened {
    int flags = -1;
    int networked = -1;
  };
  std::vector<Opened> opened_;
  Opened* known(int fd);
};

// The programs' one real file system, made at the first call and never destroyed: a File still
// open when the static objects are destroyed at exit (NODE.DAB in the kit state) closes
// through it.
PosixFileSystem& systemfiles();

}  // namespace platform
