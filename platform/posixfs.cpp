#include "platform/posixfs.h"

#include <cerrno>
#include <string_view>
#include <new>
#include <dirent.h>
#include <sys/statfs.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/asciicase.h"


namespace platform {
namespace {

// Runs a call that sets errno, again while a signal interrupts it; 0 or the errno.
template <typename Call>
int retried(Call call) {
  for (;;) {
    if (call() >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// A call that transfers bytes: the count in `n`, 0 or the errno.
template <typename Call>
int transferred(Call call, std::size_t& n) {
  n = 0;
  for (;;) {
    ssize_t got = call();
    if (got >= 0) {
      n = static_cast<std::size_t>(got);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void fillstatus(const struct stat& s, FileStatus& st) {
  st.device = static_cast<uint64_t>(s.st_dev);
  st.inode = static_cast<uint64_t>(s.st_ino);
  st.mode = static_cast<unsigned>(s.st_mode);
  st.links = static_cast<uint64_t>(s.st_nlink);
  st.owner = static_cast<unsigned>(s.st_uid);
  st.size = static_cast<int64_t>(s.st_size);
  st.mtimens = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  st.ctimens = static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
}

struct flock region(LockType type, int64_t offset, int64_t length) {
  struct flock fl = {};
  fl.l_type = type == LockType::read ? F_RDLCK : type == LockType::write ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fl;
}

// Hands the name of every entry of directory `path` but "." and ".." to `take`, in the
// directory's order, until it returns false. The entries are read straight into a buffer on the
// stack (opendir would take a 32 KB one from the heap, growing it for one look); small
// directories, as a board's are, take one read and the one that says the end. 0 or the errno.
template <typename Take>
int eachentry(const std::string& path, Take take) {
  int fd = -1;
  int err = retried([&] {
    return fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  });
  if (err) return err;
  alignas(struct dirent64) char buf[2048];
  for (bool more = true; more;) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    for (ssize_t at = 0; at < n && more;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") more = take(name);
    }
  }
  ::close(fd);
  return err;
}

}  // namespace

int PosixFileSystem::open(const std::string& path, int flags, unsigned mode, int& fd) {
  fd = -1;
  int err = retried([&] { return fd = ::open(path.c_str(), flags, mode); });
  if (err == 0 && (flags & O_CREAT) && (flags & O_EXCL)) ::fchmod(fd, mode);  // whatever the umask
  if (err == 0) {
    if (static_cast<std::size_t>(fd) >= opened_.size()) opened_.resize(fd + 1);
    opened_[fd] = Opened{flags, -1};
  }
  return err;
}

PosixFileSystem::Opened* PosixFileSystem::known(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= opened_.size() || opened_[fd].flags < 0) return nullptr;
  return &opened_[fd];
}

void PosixFileSystem::close(int fd) {
  if (Opened* o = known(fd)) *o = Opened{};
  ::close(fd);
}

int PosixFileSystem::read(int fd, void* buf, std::size_t size, std::size_t& got) {
  return transferred([&] { return ::read(fd, buf, size); }, got);
}

int PosixFileSystem::pread(int fd, void* buf, std::size_t size, int64_t offset, std::size_t& got) {
  return transferred([&] { return ::pread(fd, buf, size, offset); }, got);
}

int PosixFileSystem::write(int fd, const void* data, std::size_t size, std::size_t& put) {
  return transferred([&] { return ::write(fd, data, size); }, put);
}

int PosixFileSystem::pwrite(int fd, const void* data, std::size_t size, int64_t offset, std::size_t& put) {
  return transferred([&] { return ::pwrite(fd, data, size, offset); }, put);
}

int PosixFileSystem::writev(int fd, const struct iovec* pieces, int count, std::size_t& put) {
  return transferred([&] { return ::writev(fd, pieces, count); }, put);
}

int PosixFileSystem::copyrange(int from, int64_t offset, int to, std::size_t size, std::size_t& copied) {
  loff_t at = offset;
  return transferred([&] { return ::copy_file_range(from, &at, to, nullptr, size, 0); }, copied);
}

int PosixFileSystem::seek(int fd, int64_t offset, int whence, int64_t& at) {
  at = ::lseek(fd, offset, whence);
  return at < 0 ? errno : 0;
}

int PosixFileSystem::ftruncate(int fd, int64_t length) {
  return retried([&] { return ::ftruncate(fd, length); });
}

int PosixFileSystem::fsync(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

void PosixFileSystem::startwriteback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

namespace {

// File systems whose clients cache what a server holds: FUSE (GlusterFS and others), NFS, SMB
// and CIFS, Ceph, 9P, AFS, Coda, Lustre, and the shared-disk OCFS2 and GFS2.
bool networked(int fd) {
  struct statfs st;
  if (::fstatfs(fd, &st) != 0) return false;
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x73757245UL:  // Coda
    case 0x0BD00BD0UL:  // Lustre
    case 0x7461636FUL:  // OCFS2
    case 0x01161970UL:  // GFS2
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PosixFileSystem::clientcaches(int fd) {
  Opened* o = known(fd);
  if (o == nullptr) return networked(fd);
  if (o->networked < 0) o->networked = networked(fd) ? 1 : 0;
  return o->networked == 1;
}

int PosixFileSystem::refreshfromserver(int fd, int64_t offset) {
  if (!clientcaches(fd)) return 0;
  return retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, 1); });
}

int PosixFileSystem::fchmod(int fd, unsigned mode) { return ::fchmod(fd, mode) == 0 ? 0 : errno; }

int PosixFileSystem::setblocking(int fd) {
  // F_SETFL takes only the status flags (O_APPEND, O_NONBLOCK and the like) from its argument:
  // the flags of the open do as well as those F_GETFL would report.
  Opened* o = known(fd);
  int flags = o != nullptr ? o->flags : ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  if (o != nullptr) o->flags = flags & ~O_NONBLOCK;
  return 0;
}

int PosixFileSystem::fstat(int fd, FileStatus& st) {
  struct stat s;
  if (::fstat(fd, &s) != 0) return errno;
  fillstatus(s, st);
  return 0;
}

bool PosixFileSystem::openelsewhere(int fd) {
  // A lease is granted only on a file no other open file description has open. A file system
  // without leases, or a file this user does not own (a lease needs the owner), shows nothing.
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
}

unsigned PosixFileSystem::userid() { return static_cast<unsigned>(::geteuid()); }

int PosixFileSystem::stat(const std::string& path, FileStatus& st) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) return errno;
  fillstatus(s, st);
  return 0;
}

int PosixFileSystem::lstat(const std::string& path, FileStatus& st) {
  struct stat s;
  if (::lstat(path.c_str(), &s) != 0) return errno;
  fillstatus(s, st);
  return 0;
}

int PosixFileSystem::readlink(const std::string& path, std::string& target) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return errno;
  buf.resize(static_cast<std::size_t>(n));
  target = std::move(buf);
  return 0;
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::exchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  return ENOSYS;
#endif
}

int PosixFileSystem::link(const std::string& existing, const std::string& name) {
  return ::link(existing.c_str(), name.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::unlink(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::mkdir(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

int PosixFileSystem::readdir(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  return eachentry(path, [&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
}

int PosixFileSystem::findcaseless(const std::string& path, std::string_view name, std::string& found) {
  found.clear();
  return eachentry(path, [&](std::string_view entry) {
    if (entry == name) {
      found = entry;
      return false;  // the name as spelled: nothing can match better
    }
    if (found.empty() && samecaseless(entry, name)) found = entry;
    return true;
  });
}

int PosixFileSystem::canwriteinto(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

unsigned PosixFileSystem::umask() {
  mode_t old = ::umask(022);
  ::umask(old);
  return static_cast<unsigned>(old);
}

int PosixFileSystem::lock(int fd, LockType type, int64_t offset, int64_t length) {
  struct flock fl = region(type, offset, length);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

bool PosixFileSystem::lockedbyother(int fd, int64_t offset, int64_t length) {
  struct flock fl = region(LockType::read, offset, length);  // conflicts only with write locks
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// The coarse clock is the one file times are taken from.
int64_t PosixFileSystem::stampnow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PosixFileSystem::stampgranularity() {
  struct timespec tick {};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  return static_cast<int64_t>(tick.tv_sec) * 1000000000 + tick.tv_nsec;
}

PosixFileSystem& systemfiles() {
  alignas(PosixFileSystem) static unsigned char storage[sizeof(PosixFileSystem)];
  static PosixFileSystem* const files = ::new (storage) PosixFileSystem();
  return *files;
}

}  // namespace platform
