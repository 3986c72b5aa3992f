// An in-memory file system for tests and fuzz targets, with the durability of a real disk
// taken strictly: a file's contents survive a power loss only as far as its last fsync, and a
// name made, changed or removed only once its directory was fsynced.
//
// Paths are '/'-separated; a relative one starts in the current directory ("/" unless set).
// Symbolic links are followed in the middle of a path and, unless O_NOFOLLOW or lstat ask
// otherwise, at its end. Permissions are kept but never refuse anything. Locks are OFD locks
// between descriptors: every open() is an open file of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fakes.h"
#include "platform/filesystem.h"

namespace platform::testing {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Test set-up and inspection, durable at once and never failing: makes the directories on
  // the way, and the file with these contents.
  void put(const std::string& path, std::string_view contents, unsigned mode = 0644);
  void makedirs(const std::string& path);
  void symlink(const std::string& target, const std::string& path);
  // The contents of the file at `path` (links followed), or nullopt when there is none.
  std::optional<std::string> get(const std::string& path);
  bool exists(const std::string& path);
  // The names in a directory, sorted.
  std::vector<std::string> list(const std::string& path);
  void chdir(const std::string& path) { cwd_ = path; }
  // Descriptors still open (a test's check that nothing leaks).
  std::size_t openfiles() const { return open_.size(); }

  // What a power loss at this instant would leave: the durable state, to come back to later.
  struct Image;
  std::shared_ptr<const Image> durableimage() const;
  // The whole state now, durable or not (a fixture made once and restored for each run).
  std::shared_ptr<const Image> liveimage() const;
  // Starts again on an image: every descriptor is closed, every lock let go, and what was
  // not in the image is gone.
  void restore(const std::shared_ptr<const Image>& image);
  // The power goes now: the same as restore(durableimage()).
  void losepower() { restore(durableimage()); }

  FakeClock clock_;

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
  void startwriteback(int) override {}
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
  unsigned umask() override { return 022; }
  int lock(int fd, LockType type, int64_t offset, int64_t length) override;
  bool lockedbyother(int fd, int64_t offset, int64_t length) override;
  int64_t stampnow() override;
  int64_t stampgranularity() override { return 1000000; }
  Clock& clock() override { return clock_; }

  struct Node;

 private:
  // The directory a path ends in, its absolute spelling, and the last name (empty when the
  // path names the directory itself).
  struct Where {
    std::shared_ptr<Node> dir;
    std::string dirpath;
    std::string name;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    int flags = 0;
    int64_t pos = 0;
  };
  struct Held {
    int fd;
    Node* node;
    LockType type;
    int64_t start, end;  // end -1: to the end of the file, however long
  };
  int walk(const std::string& path, Where& at, int depth = 0);
  int find(const std::string& path, bool follow, std::shared_ptr<Node>& node, int depth = 0);
  OpenFile* descriptor(int fd);
  int writeat(OpenFile& f, const char* data, std::size_t size, int64_t offset, std::size_t& put);
  void touch(Node& n);
  void status(const Node& n, FileStatus& st) const;

  std::shared_ptr<Node> root_;
  std::string cwd_ = "/";
  std::map<int, OpenFile> open_;
  std::vector<Held> locks_;
  int nextfd_ = 3;
  uint64_t nextinode_ = 2;
  int64_t stamp_ = 0;
};

}  // namespace platform::testing
