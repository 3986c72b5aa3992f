/*
 * Turns DOS-style paths into host paths and works on files through POSIX calls, reporting failure
 * as a FileResult with the errno, the operation and the path. Paths go through hostpath, which
 * settles separators and letter case; names given to ownnames change that lookup, so they must be
 * registered before the paths that use them. openfile opens or makes the file, takes the share
 * lock, truncates last, and hands over a File that holds the descriptor. Opens, writes, syncs,
 * renames and removals ask faults::check first, so tests can make them fail; reads, seeks,
 * truncation and locks do not.
 */
#include "platform/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/boardmode.h"
#include "platform/doserrors.h"
#include "platform/faults.h"

namespace platform {
namespace {

// Empty parts are dropped: "\DATA\\A.DAT" gives DATA and A.DAT. Leading and trailing separators
// are lost here, so hostpath notes them beforehand.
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

// Looks at the name itself without following a link, so a dangling link counts as existing and
// keeps its spelling.
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds a directory entry whose name equals `name` ignoring case; empty when none.
std::string findcaseless(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  // If several entries differ only in case, the first one the directory yields wins, and that
  // order is not defined.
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
  // Zeroed as a whole because the F_OFD_ calls require l_pid to be 0.
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fl;
}

// Sets a lock without waiting for it; errno on failure.
int setlock(int fd, struct flock fl) { return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno; }

// The system calls that change files, each first asking the fault seam (tests only).
int sysopen(const std::string& path, int flags, unsigned mode) {
  // An injected failure sets errno as open would, since openorcreate and openfile choose their
  // next step by it.
  if (int err = faults::check(faults::op::open, path)) {
    errno = err;
    return -1;
  }
  return ::open(path.c_str(), flags, mode);
}

// A negative offset writes at the file position. n may come back smaller than size, and writeall
// carries on from there. The fault check stands outside the loop, so a write repeated after a
// signal counts once.
int syswrite(int fd, const unsigned char* data, size_t size, int64_t offset, const std::string& path,
             ssize_t& n) {
  if (int err = faults::check(faults::op::write, path)) return err;
  for (;;) {
    n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int sysfsync(int fd, const std::string& path) {
  if (int err = faults::check(faults::op::fsync, path)) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Writes all of buf at offset (-1: at the file position).
int writeall(int fd, std::span<const unsigned char> buf, int64_t offset, const std::string& path) {
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = 0;
    // If 300 of 1000 bytes at offset 50 were taken, the next try writes 700 at 350. At the file
    // position no sum is needed, as the system has moved it.
    int64_t at = offset < 0 ? -1 : offset + static_cast<int64_t>(done);
    if (int err = syswrite(fd, buf.data() + done, buf.size() - done, at, path, n)) return err;
    // Without this, a write that takes nothing would be repeated forever.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

// With no default case, the compiler can warn when a FileOp is added without a verb.
std::string_view opverb(FileOp op) {
  switch (op) {
    case FileOp::None: return "use";
    case FileOp::Open: return "open";
    case FileOp::Create: return "create";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::Flush: return "flush";
    case FileOp::Seek: return "seek in";
    case FileOp::Truncate: return "truncate";
    case FileOp::Rename: return "rename";
    case FileOp::Remove: return "remove";
    case FileOp::Lock: return "lock";
  }
  return "use";
}

// ENOENT also comes from a missing directory along the path, so this does not show that the
// directory exists.
bool FileResult::notfound() const { return err == ENOENT; }

// EAGAIN is here because a lock held by someone else gives it: a sharing conflict counts as
// denied.
bool FileResult::denied() const {
  switch (err) {
    case EACCES: case EPERM: case EAGAIN: case EROFS: case EISDIR: case ETXTBSY: return true;
    default: return false;
  }
}

// The view points into this result's path, so it must not outlive the result. A path that ends in
// a separator gives an empty name.
std::string_view FileResult::name() const {
  std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string_view(path) : std::string_view(path).substr(sep + 1);
}

// An err of 0 becomes EIO, so a failure cannot carry the number that means success.
FileResult failure(FileOp op, std::string_view path, int err) {
  return FileResult{err ? err : EIO, op, std::string(path)};
}

// Goes by the number alone, not by the operation: a lock conflict (EAGAIN) becomes accessdenied, a
// full disk writefault, and an errno not listed, such as EIO, readfault.
int doserror(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return dos::filenotfound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return dos::pathnotfound;
    case EMFILE: case ENFILE: return dos::toomanyfiles;
    case EACCES: case EPERM: case EROFS: case EAGAIN: case EISDIR: case ETXTBSY: case EEXIST:
      return dos::accessdenied;
    case EBADF: return dos::filenotopen;
    case ENOSPC: case EFBIG: case EDQUOT: return dos::writefault;
    default: return dos::readfault;
  }
}

namespace {

// Built at first use, so names can be registered even while other static objects are being set up.
std::vector<std::string>& ownnamelist() {
  static std::vector<std::string> names;
  return names;
}

bool isownname(std::string_view name) {
  for (const std::string& own : ownnamelist()) {
    if (own == name) return true;
  }
  return false;
}

// Whether a component of a path that is not there as spelled is looked for without regard to
// case: every one but a program's own name at the end.
bool lookupcaseless(const std::vector<std::string>& parts, std::size_t i) {
  // With "scores.dat" as an own name, "data/scores.dat" may still resolve to "Data/scores.dat",
  // but not to "Data/SCORES.DAT". The comparison with own names is exact in case.
  return i + 1 < parts.size() || !isownname(parts[i]);
}

}  // namespace

// Names add up over the life of the process, and one given twice is kept once.
void ownnames(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (!isownname(name)) ownnamelist().emplace_back(name);
  }
}

// Given "data\USERS.DAT" with Data/users.dat on disk, the spelled path is not found, so the walk
// turns data into Data, then searches Data and finds users.dat. From the first part without a
// match, the rest is kept as spelled, so a path to a new file comes out usable. An empty path
// gives ".", and a trailing separator is kept as "/".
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
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = joinpath(result, part);
    // The exact name is tried before the search, so it wins over an entry that differs in case.
    // "." and ".." are passed on as they are.
    if (resolving && part != "." && part != ".." && lookupcaseless(parts, i) && !exists(next)) {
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
  // Without this test, moving a File onto itself would close its own descriptor.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    // The source gives up the descriptor, so closing it later cannot close the file held here.
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless: the number may by then belong to another open file.
  fd_ = -1;
}

// Makes one read, which may give fewer bytes than buf holds. Success with got at 0 means end of
// file, if buf is not empty.
FileResult File::read(std::span<unsigned char> buf, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return fail(FileOp::Read, errno);
  }
}

// Fills the whole buffer or fails, and leaves the file position alone. Asking for 128 bytes at
// 1000 in a file of 1100 reads 100, then meets the end and gives ENODATA, with those 100 bytes
// already in buf.
FileResult File::readat(int64_t offset, std::span<unsigned char> buf) {
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(FileOp::Read, errno);
    if (n == 0) return fail(FileOp::Read, ENODATA);
    done += static_cast<size_t>(n);
  }
  return {};
}

FileResult File::write(std::span<const unsigned char> buf) {
  if (int err = writeall(fd_, buf, -1, path_)) return fail(FileOp::Write, err);
  return {};
}

// Compares device and inode, so a file renamed over the name since the open gives ESTALE. A link
// at the name does not match even when it leads to this file, because lstat looks at the link
// itself.
FileResult File::isat(std::string_view dospath) const {
  struct stat here, there;
  if (::fstat(fd_, &here) != 0) return fail(FileOp::Open, errno);
  if (::lstat(hostpath(dospath).c_str(), &there) != 0) return failure(FileOp::Open, dospath, errno);
  if (here.st_dev != there.st_dev || here.st_ino != there.st_ino) return failure(FileOp::Open, dospath, ESTALE);
  return {};
}

// Writes at this file's position and moves it on, while the position of from stays put. A failure
// can leave part of the data already written.
FileResult File::copyfrom(File& from, int64_t offset, int64_t length) {
  bool insystem = true;
  std::vector<unsigned char> buf;
  while (length > 0) {
    ssize_t n = 0;
    if (insystem) {
      // Each pass counts as a write for the fault seam; the path through memory is counted in
      // syswrite.
      if (int err = faults::check(faults::op::write, path_)) return fail(FileOp::Write, err);
      loff_t at = offset;
      n = ::copy_file_range(from.fd_, &at, fd_, nullptr, static_cast<size_t>(length), 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // offset and length still describe what is left, so the other path takes over where this
        // one stopped.
        insystem = false;  // not between these two files: through memory instead
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(FileOp::Write, errno);
      // The source ended early: with 500 asked for and 300 there, the first pass copies 300 and
      // the next gets 0. The error names the source, not this file.
      if (n == 0) return from.fail(FileOp::Read, ENODATA);
    } else {
      // At most 1 MiB at a time; 2.5 MiB goes as 1, 1 and 0.5. The last resize shrinks buf, so
      // readat does not ask beyond the range.
      buf.resize(static_cast<std::size_t>(std::min<int64_t>(length, 1 << 20)));
      if (FileResult got = from.readat(offset, buf); !got) return got;
      if (FileResult put = write(std::span<const unsigned char>(buf)); !put) return put;
      n = static_cast<ssize_t>(buf.size());
    }
    offset += n;
    length -= n;
  }
  return {};
}

FileResult File::write(std::string_view text) {
  return write(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// Leaves the file position alone. The offset must not be negative, as writeall takes that to mean
// the file position. On Linux a file opened with Append gets the bytes at its end whatever the
// offset.
FileResult File::writeat(int64_t offset, std::span<const unsigned char> buf) {
  if (int err = writeall(fd_, buf, offset, path_)) return fail(FileOp::Write, err);
  return {};
}

FileResult File::seek(int64_t offset) {
  if (::lseek(fd_, offset, SEEK_SET) < 0) return fail(FileOp::Seek, errno);
  return {};
}

int64_t File::tell() const { return ::lseek(fd_, 0, SEEK_CUR); }

// Gives -1 when the file cannot be examined, so 0 does mean empty.
int64_t File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

// A length beyond the end extends the file with zeros. The file position does not move.
FileResult File::truncate(int64_t length) {
  if (::ftruncate(fd_, length) != 0) return fail(FileOp::Truncate, errno);
  return {};
}

// Covers the file's contents, not its name in the directory; after a create or rename,
// syncdirectory is needed for that.
FileResult File::sync() {
  if (int err = sysfsync(fd_, path_)) return fail(FileOp::Flush, err);
  return {};
}

// Offset 0 with length 0 means the whole file. This only starts the writing and promises nothing
// about the disk, so sync is still needed.
void File::startwriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// The lock belongs to this open of the file, not to the process: a second open in the same program
// conflicts with it. A range held by another fails at once, and the descriptor must be writable.
FileResult File::trylockregion(int64_t offset, int64_t length) {
  if (int err = setlock(fd_, region(F_WRLCK, offset, length))) return fail(FileOp::Lock, err);
  return {};
}

// A share lock on the same File has the same owner, so this frees the range from that lock too.
void File::unlockregion(int64_t offset, int64_t length) {
  setlock(fd_, region(F_UNLCK, offset, length));
}

bool File::regionlockedbyother(int64_t offset, int64_t length) const {
  struct flock fl = region(F_RDLCK, offset, length);  // conflicts only with others' write locks
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  // The query overwrites fl: F_UNLCK means nothing stands in the way, otherwise it describes the
  // lock that does. Locks held through this File do not count.
  return fl.l_type != F_UNLCK;
}

// DenyWrite takes a read lock, which several openers can hold together; the stronger mode takes a
// write lock, which one can. The locks are advisory, so an open with DenyNone neither takes one
// nor is stopped by one.
FileResult File::trylockshare(Share share) {
  if (share == Share::DenyNone) return {};
  if (int err = setlock(fd_, region(share == Share::DenyWrite ? F_RDLCK : F_WRLCK)))
    return fail(FileOp::Lock, err);
  return {};
}

// Drops region locks as well as the share lock.
void File::unlockall() { setlock(fd_, region(F_UNLCK)); }

namespace {

// Opens an existing file, or makes it when asked: first without O_CREAT, then exclusively, so
// that a file this open makes is known to be new and gets the board's mode, and a dangling
// link at the name is never followed into a file made elsewhere.
int openorcreate(const std::string& path, int flags, bool create, std::string_view modelpath) {
  int fd = sysopen(path, flags & ~(O_CREAT | O_EXCL), 0666);
  // Leaves errno as the open set it, because openfile builds its result from it.
  if (!create || fd >= 0 || errno != ENOENT) return fd;
  unsigned mode = boardmode(path, modelpath);
  fd = sysopen(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd >= 0) {
    ::fchmod(fd, mode);  // whatever the umask
    return fd;
  }
  if (errno != EEXIST) return -1;
  // Made by another node meanwhile, or a link that leads nowhere: one more plain open.
  fd = sysopen(path, flags & ~(O_CREAT | O_EXCL), 0666);
  // The name is taken but leads nowhere. ENOENT would make notfound() true and suggest that the
  // name is free.
  if (fd < 0 && errno == ENOENT) errno = ELOOP;
  return fd;
}

}  // namespace

OpenResult openfile(std::string_view dospath, unsigned mode, Share share, std::string_view modelpath) {
  OpenResult r;
  std::string path = hostpath(dospath);
  unsigned access = mode & AccessMask;
  // A read lock needs a readable descriptor and a write lock a writable one; the descriptor is
  // widened to read-write when the sharing mode asks for it, which the caller never sees.
  bool needwrite = share == Share::DenyAll;
  // For example, ReadOnly with DenyAll needs a write lock and so opens O_RDWR.
  bool needread = share == Share::DenyWrite;
  int flags = O_CLOEXEC;
  if (access == ReadOnly) flags |= needwrite ? O_RDWR : O_RDONLY;
  else if (access == WriteOnly) flags |= needread ? O_RDWR : O_WRONLY;
  else flags |= O_RDWR;
  if (mode & Append) flags |= O_APPEND;
  if (mode & NoFollow) flags |= O_NOFOLLOW;
  bool create = (mode & (Create | Exclusive)) != 0;
  bool widened = (access == ReadOnly && needwrite) || (access == WriteOnly && needread);
  int fd = -1;
  if (mode & Exclusive) {
    // An existing name fails with EEXIST here; there is no second, plain open as in openorcreate.
    unsigned made = boardmode(path, modelpath);
    fd = sysopen(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, made);
    if (fd >= 0) ::fchmod(fd, made);
  } else {
    fd = openorcreate(path, flags, create, modelpath);
  }
  if (fd < 0 && widened && (errno == EACCES || errno == EROFS)) {
    // The file's permissions allow only the access asked for: open it so, and take the lock
    // that such a descriptor can hold (a read lock still keeps writers out).
    fd = openorcreate(path, (flags & ~O_ACCMODE) | (access == ReadOnly ? O_RDONLY : O_WRONLY),
                      create, modelpath);
    // A reader that asked for DenyAll now admits other readers, while a writer that asked for
    // DenyWrite now keeps them out as well.
    share = access == ReadOnly ? Share::DenyWrite : Share::DenyAll;
  }
  if (fd < 0) {
    r.result = failure(FileOp::Open, dospath, errno);
    return r;
  }
  File f(fd, std::string(dospath));
  // Only the read-only case needs the check, since the system itself refuses to open a directory
  // for writing.
  if (access == ReadOnly) {
    // As on DOS, a directory does not open as a file.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      r.result = failure(FileOp::Open, dospath, EISDIR);
      return r;
    }
  }
  if (FileResult locked = f.trylockshare(share); !locked) {
    r.result = locked;
    return r;
  }
  // Cutting waits until the lock is held. O_TRUNC in the open would empty a file that another
  // program has locked.
  if (mode & Truncate) {
    if (FileResult cut = f.truncate(0); !cut) {
      r.result = cut;
      return r;
    }
  }
  r.file = std::move(f);
  return r;
}

// Follows one link at the end of the path, not a chain. A relative target counts from the link's
// directory: data/a pointing to ../b gives data/../b.
std::string finalpath(std::string_view dospath) {
  std::string path = hostpath(dospath);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // Some file systems report a link's size as 0, hence the fallback of 4096.
  std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return path;
  target.resize(static_cast<size_t>(n));
  if (target[0] != '/') {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
  }
  return target;
}

// A link is reported as Link whatever it leads to. None also covers a name that could not be
// examined.
EntryKind entrykind(std::string_view dospath) {
  struct stat st;
  if (::lstat(hostpath(dospath).c_str(), &st) != 0) return EntryKind::None;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// Follows links for the type, but tests the leading dot on the name in the path, not on the link's
// target.
bool isordinaryfile(std::string_view dospath) {
  std::string path = hostpath(dospath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  return !(base.size() > 0 && base[0] == '.');
}

// -1 stands for anything but a regular file, missing ones included, so 0 means an empty file.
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

FileResult removefile(std::string_view dospath) {
  std::string path = hostpath(dospath);
  int err = faults::check(faults::op::unlink, path);
  // An injected error skips the unlink, so the file is still there, as after a real failure.
  if (err == 0 && ::unlink(path.c_str()) != 0) err = errno;
  if (err) return failure(FileOp::Remove, dospath, err);
  return {};
}

FileResult renamefile(std::string_view from, std::string_view to) {
  std::string source = hostpath(from);
  int err = faults::check(faults::op::rename, source);
  // The target is resolved too: renaming to USERS.DAT where users.dat exists replaces users.dat
  // and keeps that spelling, unless USERS.DAT is an own name.
  if (err == 0 && ::rename(source.c_str(), hostpath(to).c_str()) != 0) err = errno;
  if (err) return failure(FileOp::Rename, from, err);
  return {};
}

FileResult cancreate(std::string_view dospath) {
  std::size_t sep = dospath.find_last_of("/\\");
  // The separator stays on the directory part, so "\A.DAT" checks "/" and not an empty path.
  std::string dir = sep == std::string_view::npos ? std::string(".") : hostpath(dospath.substr(0, sep + 1));
  // Tests the directory for write and search permission, using the effective user as a real create
  // would. It does not look at the file itself or at free space.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return failure(FileOp::Open, dospath, errno);
  return {};
}

// Makes names created, renamed or removed in the directory durable. An empty path means the
// current directory. For the fault seam this is one open and one fsync.
FileResult syncdirectory(std::string_view dospath_of_dir) {
  std::string path = dospath_of_dir.empty() ? std::string(".") : hostpath(dospath_of_dir);
  int fd = sysopen(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failure(FileOp::Open, path, errno);
  int err = sysfsync(fd, path);
  ::close(fd);
  if (err) return failure(FileOp::Flush, path, err);
  return {};
}

// A failed open leaves out as it was; a failed read leaves in it what had been read so far.
FileResult readwholefile(std::string_view dospath, std::string& out) {
  OpenResult r = openfile(dospath, ReadOnly, Share::DenyNone);
  if (!r.file.isopen()) return r.result;
  out.clear();
  // The size only reserves memory. The loop reads until the end, so a file that grows meanwhile or
  // reports no size is still read in full.
  int64_t size = r.file.size();
  if (size > 0) out.reserve(static_cast<size_t>(size));
  unsigned char buf[65536];
  for (;;) {
    std::size_t n = 0;
    if (FileResult got = r.file.read(buf, n); !got) return got;
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), n);
  }
  return {};
}

}  // namespace platform
