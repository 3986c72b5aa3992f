#include "platform/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

std::vector<std::string> splitpath(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds a directory entry whose name equals `name` ignoring case; empty when none.
std::string findcaseless(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string joinpath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A lock request on [offset, offset+length); length 0 reaches to the end of the file.
struct flock region(short type, int64_t offset = 0, int64_t length = 0) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fl;
}

// Sets a lock, waiting for it when asked (a signal does not end the wait); errno on failure.
int setlock(int fd, struct flock fl, bool wait) {
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (!wait || errno != EINTR) return errno;
  }
  return 0;
}

FileError classify(int err) {
  switch (err) {
    case ENOENT: return FileError::NotFound;
    case ENOTDIR: return FileError::PathNotFound;
    case EACCES: case EPERM: case EAGAIN: case EROFS: case EISDIR: case ETXTBSY:
      return FileError::Denied;
    case EMFILE: case ENFILE: return FileError::TooMany;
    default: return FileError::Other;
  }
}

}  // namespace

int doserror(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EAGAIN: case EISDIR: case ETXTBSY: case EEXIST:
      return 5;
    case EBADF: return 103;
    case ENOSPC: case EFBIG: case EDQUOT: return 101;
    default: return 100;
  }
}

std::string hostpath(std::string_view dospath) {
  bool absolute = !dospath.empty() && (dospath[0] == '/' || dospath[0] == '\\');
  bool trailing = !dospath.empty() && (dospath.back() == '/' || dospath.back() == '\\');
  std::vector<std::string> parts = splitpath(dospath);
  // The path as spelled, when it is there, is the answer the walk below would give: one look
  // instead of one per component.
  std::string result = absolute ? "/" : "";
  for (const std::string& part : parts) result = joinpath(result, part);
  if (!result.empty() && exists(result)) {
    if (trailing && result.back() != '/') result += '/';
    return result;
  }
  result = absolute ? "/" : "";
  bool resolving = true;
  for (const std::string& part : parts) {
    std::string next = joinpath(result, part);
    if (resolving && part != "." && part != ".." && !exists(next)) {
      std::string match = findcaseless(result, part);
      if (!match.empty()) {
        next = joinpath(result, match);
      } else {
        resolving = false;  // the rest does not exist yet: keep the program's spelling
      }
    }
    result = next;
  }
  if (result.empty()) result = absolute ? "/" : ".";
  if (trailing && result.back() != '/') result += '/';
  return result;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    err_ = other.err_;
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long File::read(std::span<unsigned char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    err_ = errno;
    return -1;
  }
}

bool File::readat(int64_t offset, std::span<unsigned char> buf) {
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { err_ = errno; return false; }
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool File::write(std::span<const unsigned char> buf) {
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::write(fd_, buf.data() + done, buf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { err_ = errno; return false; }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool File::write(std::string_view text) {
  return write(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

bool File::writeat(int64_t offset, std::span<const unsigned char> buf) {
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { err_ = errno; return false; }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool File::seek(int64_t offset) {
  if (::lseek(fd_, offset, SEEK_SET) < 0) { err_ = errno; return false; }
  return true;
}

int64_t File::tell() const { return ::lseek(fd_, 0, SEEK_CUR); }

int64_t File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::truncate(int64_t length) {
  if (::ftruncate(fd_, length) != 0) { err_ = errno; return false; }
  return true;
}

bool File::sync() {
  if (::fsync(fd_) != 0) { err_ = errno; return false; }
  return true;
}

bool File::copymode(const File& from) {
  struct stat st;
  if (::fstat(from.fd_, &st) != 0 || ::fchmod(fd_, st.st_mode & 07777) != 0) {
    err_ = errno;
    return false;
  }
  return true;
}

bool File::startwriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

bool File::trylockregion(int64_t offset, int64_t length) {
  err_ = setlock(fd_, region(F_WRLCK, offset, length), false);
  return err_ == 0;
}

bool File::lockregion(int64_t offset, int64_t length) {
  err_ = setlock(fd_, region(F_WRLCK, offset, length), true);
  return err_ == 0;
}

void File::unlockregion(int64_t offset, int64_t length) {
  setlock(fd_, region(F_UNLCK, offset, length), false);
}

bool File::regionlockedbyother(int64_t offset, int64_t length) const {
  struct flock fl = region(F_RDLCK, offset, length);  // conflicts only with others' write locks
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool File::trylockshare(Share share) {
  if (share == Share::DenyNone) return true;
  err_ = setlock(fd_, region(share == Share::DenyWrite ? F_RDLCK : F_WRLCK), false);
  return err_ == 0;
}

bool File::lockexclusive() {
  err_ = setlock(fd_, region(F_WRLCK), true);
  return err_ == 0;
}

void File::unlockall() { setlock(fd_, region(F_UNLCK), false); }

OpenResult openfile(std::string_view dospath, unsigned mode, Share share) {
  OpenResult r;
  std::string path = hostpath(dospath);
  unsigned access = mode & AccessMask;
  // A read lock needs a readable descriptor and a write lock a writable one; the descriptor is
  // widened to read-write when the sharing mode asks for it, which the caller never sees.
  bool needwrite = share == Share::DenyAll;
  bool needread = share == Share::DenyWrite;
  int flags = O_CLOEXEC;
  if (access == ReadOnly) flags |= needwrite ? O_RDWR : O_RDONLY;
  else if (access == WriteOnly) flags |= needread ? O_RDWR : O_WRONLY;
  else flags |= O_RDWR;
  if (mode & Create) flags |= O_CREAT;
  if (mode & Exclusive) flags |= O_EXCL;
  if (mode & Append) flags |= O_APPEND;
  bool widened = (access == ReadOnly && needwrite) || (access == WriteOnly && needread);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && widened && (errno == EACCES || errno == EROFS)) {
    // The file's permissions allow only the access asked for: open it so, and take the lock
    // that such a descriptor can hold (a read lock still keeps writers out).
    fd = ::open(path.c_str(), (flags & ~O_ACCMODE) | (access == ReadOnly ? O_RDONLY : O_WRONLY), 0666);
    share = access == ReadOnly ? Share::DenyWrite : Share::DenyAll;
  }
  if (fd < 0) {
    r.err = errno;
    r.error = classify(errno);
    return r;
  }
  File f(fd);
  if (!f.trylockshare(share)) {
    r.err = f.lasterror();
    r.error = FileError::Denied;
    return r;
  }
  if (mode & Truncate) {
    if (!f.truncate(0)) {
      r.err = f.lasterror();
      r.error = classify(r.err);
      return r;
    }
  }
  r.file = std::move(f);
  return r;
}

std::string finalpath(std::string_view dospath) {
  std::string path = hostpath(dospath);
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) break;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return path;
}

bool isordinaryfile(std::string_view dospath) {
  std::string path = hostpath(dospath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  return !(base.size() > 0 && base[0] == '.');
}

int64_t filelength(std::string_view dospath) {
  std::string path = hostpath(dospath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool isdirectory(std::string_view dospath) {
  struct stat st;
  return ::stat(hostpath(dospath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removefile(std::string_view dospath) { return ::unlink(hostpath(dospath).c_str()) == 0; }

int renamefile(std::string_view from, std::string_view to) {
  if (::rename(hostpath(from).c_str(), hostpath(to).c_str()) != 0) return errno;
  return 0;
}

bool syncdirectory(std::string_view dospath_of_dir) {
  std::string path = dospath_of_dir.empty() ? std::string(".") : hostpath(dospath_of_dir);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool readwholefile(std::string_view dospath, std::string& out, int* err) {
  OpenResult r = openfile(dospath, ReadOnly, Share::DenyNone);
  if (!r.file.isopen()) {
    if (err) *err = r.err;
    return false;
  }
  out.clear();
  int64_t size = r.file.size();
  if (size > 0) out.reserve(static_cast<size_t>(size));
  unsigned char buf[65536];
  for (;;) {
    long n = r.file.read(buf);
    if (n < 0) {
      if (err) *err = r.file.lasterror();
      return false;
    }
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return true;
}

int replacefile(std::string_view dospath, std::string_view data) {
  std::string target = finalpath(dospath);
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + "." +
                     std::to_string(::getpid()) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  File f(fd);
  int oldfd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (oldfd >= 0) {
    f.copymode(File(oldfd));
  }
  if (!f.write(data) || !f.sync()) {
    int e = f.lasterror();
    f.close();
    ::unlink(temp.c_str());
    return e ? e : EIO;
  }
  f.close();
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return e;
  }
  syncdirectory(dir);
  return 0;
}

}  // namespace platform
