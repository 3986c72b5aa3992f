#include "platform/files.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/boardmode.h"
#include "platform/doserrors.h"
#include "platform/pathname.h"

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

bool exists(FileSystem& fs, const std::string& p) {
  FileStatus st;
  return fs.lstat(p, st) == 0;
}

// Finds a directory entry whose name equals `name` ignoring case; empty when none.
// `opened`, when given, tells whether the directory could be read at all.
std::string findcaseless(FileSystem& fs, const std::string& dir, const std::string& name,
                         bool* opened = nullptr) {
  std::string found;
  bool read = fs.findcaseless(dir.empty() ? "." : dir, name, found) == 0;
  if (opened) *opened = read;
  return found;
}

// Writes all of buf at offset (-1: at the file position); a short write is followed by the rest.
int writeall(FileSystem& fs, int fd, std::span<const unsigned char> buf, int64_t offset) {
  size_t done = 0;
  while (done < buf.size()) {
    std::size_t n = 0;
    const unsigned char* from = buf.data() + done;
    std::size_t left = buf.size() - done;
    int err = offset < 0 ? fs.write(fd, from, left, n)
                         : fs.pwrite(fd, from, left, offset + static_cast<int64_t>(done), n);
    if (err) return err;
    if (n == 0) return EIO;
    done += n;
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

std::string_view FileResult::name() const {
  return pathparts(path).name;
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

namespace {

// A DOS-style path split into its components, and the host path they spell as given.
struct Spelling {
  std::vector<std::string> parts;
  bool absolute = false;
  bool trailing = false;
  std::string path;  // the components joined by '/', as spelled
};

Spelling spell(std::string_view dospath) {
  Spelling s;
  s.absolute = !dospath.empty() && (dospath[0] == '/' || dospath[0] == '\\');
  s.trailing = !dospath.empty() && (dospath.back() == '/' || dospath.back() == '\\');
  s.parts = splitpath(dospath);
  s.path = s.absolute ? "/" : "";
  for (const std::string& part : s.parts) s.path = joinpath(s.path, part, Separators::host);
  return s;
}

std::string withtrailing(std::string path, const Spelling& s) {
  if (path.empty()) path = s.absolute ? "/" : ".";
  if (s.trailing && path.back() != '/') path += '/';
  return path;
}

// The host path of a DOS-style path that is not there as spelled.
std::string resolvemissing(FileSystem& fs, const Spelling& s) {
  const std::vector<std::string>& parts = s.parts;
  // Usually only the last name is missing: one look into its directory as spelled finds it
  // (or finds that it is not there), instead of a look at every component first.
  if (!parts.empty() && parts.back() != "." && parts.back() != ".." &&
      lookupcaseless(parts, parts.size() - 1)) {
    std::string dir = s.absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
      dir = joinpath(dir, parts[i], Separators::host);
    bool opened = false;
    std::string match = findcaseless(fs, dir, parts.back(), &opened);
    if (opened)
      return withtrailing(joinpath(dir, match.empty() ? parts.back() : match, Separators::host), s);
  }
  std::string result = s.absolute ? "/" : "";
  bool resolving = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = joinpath(result, part, Separators::host);
    if (resolving && part != "." && part != ".." && lookupcaseless(parts, i) && !exists(fs, next)) {
      std::string match = findcaseless(fs, result, part);
      if (!match.empty()) {
        next = joinpath(result, match, Separators::host);
      } else {
        resolving = false;  // the rest does not exist yet: keep the program's spelling
      }
    }
    result = next;
  }
  return withtrailing(result, s);
}

// stat() (lstat() unless `follow`) of what a DOS-style path names: the path as spelled first,
// the lookup without regard to case only when nothing is there. 0 or the error number; `path`
// gets the host path looked at.
int statpath(FileSystem& fs, std::string_view dospath, FileStatus& st, std::string& path,
             bool follow) {
  auto look = [&](const std::string& p) { return follow ? fs.stat(p, st) : fs.lstat(p, st); };
  Spelling s = spell(dospath);
  path = withtrailing(s.path, s);
  int err = look(path);
  if (err != ENOENT || s.path.empty()) return err;
  std::string resolved = resolvemissing(fs, s);
  if (resolved == path) return ENOENT;
  path = resolved;
  return look(path);
}

}  // namespace

std::string hostpath(FileSystem& fs, std::string_view dospath) {
  Spelling s = spell(dospath);
  // The path as spelled, when it is there, is the answer the lookup would give.
  if (!s.path.empty() && exists(fs, s.path)) return withtrailing(s.path, s);
  return resolvemissing(fs, s);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fs_ = other.fs_;
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    sizeatopen_ = other.sizeatopen_;
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) fs_->close(fd_);
  fd_ = -1;
}

FileResult File::read(std::span<unsigned char> buf, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return fail(FileOp::Read, EBADF);
  if (int err = fs_->read(fd_, buf.data(), buf.size(), got)) return fail(FileOp::Read, err);
  return {};
}

FileResult File::readat(int64_t offset, std::span<unsigned char> buf) {
  if (fd_ < 0) return fail(FileOp::Read, EBADF);
  size_t done = 0;
  while (done < buf.size()) {
    std::size_t n = 0;
    if (int err = fs_->pread(fd_, buf.data() + done, buf.size() - done, offset + static_cast<int64_t>(done), n))
      return fail(FileOp::Read, err);
    if (n == 0) return fail(FileOp::Read, ENODATA);
    done += n;
  }
  return {};
}

FileResult File::write(std::span<const unsigned char> buf) {
  if (fd_ < 0) return fail(FileOp::Write, EBADF);
  if (int err = writeall(*fs_, fd_, buf, -1)) return fail(FileOp::Write, err);
  return {};
}

FileResult File::isat(std::string_view dospath) const {
  if (fd_ < 0) return fail(FileOp::Open, EBADF);
  FileStatus here, there;
  if (int err = fs_->fstat(fd_, here)) return fail(FileOp::Open, err);
  if (int err = fs_->lstat(hostpath(*fs_, dospath), there)) return failure(FileOp::Open, dospath, err);
  if (here.device != there.device || here.inode != there.inode) return failure(FileOp::Open, dospath, ESTALE);
  return {};
}

FileResult File::copyfrom(File& from, int64_t offset, int64_t length) {
  if (fd_ < 0 || from.fd_ < 0) return fail(FileOp::Write, EBADF);
  bool insystem = true;
  std::vector<unsigned char> buf;
  while (length > 0) {
    std::size_t n = 0;
    if (insystem) {
      int err = fs_->copyrange(from.fd_, offset, fd_, static_cast<size_t>(length), n);
      if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        insystem = false;  // not between these two files: through memory instead
        continue;
      }
      if (err) return fail(FileOp::Write, err);
      if (n == 0) return from.fail(FileOp::Read, ENODATA);
    } else {
      buf.resize(static_cast<std::size_t>(std::min<int64_t>(length, 1 << 20)));
      if (FileResult got = from.readat(offset, buf); !got) return got;
      if (FileResult put = write(std::span<const unsigned char>(buf)); !put) return put;
      n = buf.size();
    }
    offset += static_cast<int64_t>(n);
    length -= static_cast<int64_t>(n);
  }
  return {};
}

FileResult File::write(std::string_view text) {
  return write(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

FileResult File::writeat(int64_t offset, std::span<const unsigned char> buf) {
  if (fd_ < 0) return fail(FileOp::Write, EBADF);
  if (int err = writeall(*fs_, fd_, buf, offset)) return fail(FileOp::Write, err);
  return {};
}

FileResult File::seek(int64_t offset) {
  if (fd_ < 0) return fail(FileOp::Seek, EBADF);
  int64_t at = 0;
  if (int err = fs_->seek(fd_, offset, SEEK_SET, at)) return fail(FileOp::Seek, err);
  return {};
}

int64_t File::tell() const {
  if (fd_ < 0) return -1;
  int64_t at = 0;
  return fs_->seek(fd_, 0, SEEK_CUR, at) == 0 ? at : -1;
}

int64_t File::size() const {
  if (fd_ < 0) return -1;
  FileStatus st;
  if (fs_->fstat(fd_, st) != 0) return -1;
  return st.size;
}

FileResult File::truncate(int64_t length) {
  if (fd_ < 0) return fail(FileOp::Truncate, EBADF);
  if (int err = fs_->ftruncate(fd_, length)) return fail(FileOp::Truncate, err);
  return {};
}

FileResult File::sync() {
  if (fd_ < 0) return fail(FileOp::Flush, EBADF);
  if (int err = fs_->fsync(fd_)) return fail(FileOp::Flush, err);
  return {};
}

bool File::clientcaches() const { return fd_ >= 0 && fs_->clientcaches(fd_); }

FileResult File::refreshview() {
  // A local file needs no refresh, nor its size asked for one.
  if (!clientcaches()) return {};
  int64_t length = size();
  int err = fs_->refreshfromserver(fd_, length > 0 ? length - 1 : 0);
  if (err == ESTALE || err == ENOENT) return fail(FileOp::Read, ESTALE);
  return {};
}

void File::startwriteback() {
  if (fd_ >= 0) fs_->startwriteback(fd_);
}

FileResult File::trylockregion(int64_t offset, int64_t length) {
  if (fd_ < 0) return fail(FileOp::Lock, EBADF);
  if (int err = fs_->lock(fd_, LockType::write, offset, length)) return fail(FileOp::Lock, err);
  return {};
}

void File::unlockregion(int64_t offset, int64_t length) {
  if (fd_ >= 0) fs_->lock(fd_, LockType::unlock, offset, length);
}

bool File::regionlockedbyother(int64_t offset, int64_t length) const {
  return fd_ >= 0 && fs_->lockedbyother(fd_, offset, length);
}

FileResult File::trylockshare(Share share) {
  if (fd_ < 0) return fail(FileOp::Lock, EBADF);
  if (share == Share::DenyNone) return {};
  if (int err = fs_->lock(fd_, share == Share::DenyWrite ? LockType::read : LockType::write, 0, 0))
    return fail(FileOp::Lock, err);
  return {};
}

void File::unlockall() {
  if (fd_ >= 0) fs_->lock(fd_, LockType::unlock, 0, 0);
}

namespace {

// Opens an existing file, or makes it when asked: first without O_CREAT, then exclusively, so
// that a file this open makes is known to be new and gets the board's mode, and a dangling
// link at the name is never followed into a file made elsewhere. -1 with `err` on failure.
int openorcreate(FileSystem& fs, const std::string& path, int flags, bool create,
                 std::string_view modelpath, int& err) {
  int fd = -1;
  err = fs.open(path, flags & ~(O_CREAT | O_EXCL), 0666, fd);
  if (!create || err != ENOENT) return fd;
  unsigned mode = newfilemode(fs, path, modelpath);  // the open has just found none there
  err = fs.open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode, fd);
  if (err != EEXIST) return fd;
  // Made by another node meanwhile, or a link that leads nowhere: one more plain open.
  err = fs.open(path, flags & ~(O_CREAT | O_EXCL), 0666, fd);
  if (err == ENOENT) err = ELOOP;
  return fd;
}

// What an open of a FIFO, device or socket fails with: no such file as a program could use.
constexpr int notafileerr = ENXIO;

// Whether what an open reached may be used as a file: a regular file; else the errno that
// names it (EISDIR for a directory, as DOS refused one, ENXIO for a FIFO, device or socket: it
// is no file). `size` gets its size. A regular file keeps the O_NONBLOCK of its open: it means
// nothing for one (its reads, writes and locks are the same either way), so no call is spent
// taking it off.
int fitforuse(FileSystem& fs, int fd, int64_t& size) {
  FileStatus st;
  if (int err = fs.fstat(fd, st)) return err;
  if (S_ISDIR(st.mode)) return EISDIR;
  if (!S_ISREG(st.mode)) return notafileerr;
  size = st.size;
  return 0;
}

}  // namespace

OpenResult openfile(FileSystem& fs, std::string_view dospath, unsigned mode, Share share,
                    std::string_view modelpath) {
  OpenResult r;
  bool create = (mode & (Create | Exclusive)) != 0;
  // A file that may be made is looked up first, so that it is never made beside one of
  // another case (a program's own names are exact anyway); an existing one is opened as
  // spelled, and looked up only when it is not there.
  Spelling spelled = spell(dospath);
  bool ownname = !spelled.parts.empty() && !lookupcaseless(spelled.parts, spelled.parts.size() - 1);
  bool lookupfirst = spelled.path.empty() || (create && !ownname);
  std::string path = lookupfirst ? hostpath(fs, dospath) : withtrailing(spelled.path, spelled);
  unsigned access = mode & AccessMask;
  // A read lock needs a readable descriptor and a write lock a writable one; the descriptor is
  // widened to read-write when the sharing mode asks for it, which the caller never sees.
  bool needwrite = share == Share::DenyAll;
  bool needread = share == Share::DenyWrite;
  // O_NONBLOCK: a FIFO or device planted at the name must not hold the open (fitforuse then
  // refuses it).
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (access == ReadOnly) flags |= needwrite ? O_RDWR : O_RDONLY;
  else if (access == WriteOnly) flags |= needread ? O_RDWR : O_WRONLY;
  else flags |= O_RDWR;
  if (mode & Append) flags |= O_APPEND;
  if (mode & NoFollow) flags |= O_NOFOLLOW;
  bool widened = (access == ReadOnly && needwrite) || (access == WriteOnly && needread);
  int fd = -1;
  int err = 0;
  auto attempt = [&] {
    if (mode & Exclusive) {
      fd = -1;
      err = fs.open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, newfilemode(fs, path, modelpath), fd);
    } else {
      fd = openorcreate(fs, path, flags, create, modelpath, err);
    }
  };
  attempt();
  if (fd < 0 && err == ENOENT && !lookupfirst) {
    std::string resolved = resolvemissing(fs, spelled);
    if (resolved != path) {
      path = std::move(resolved);
      attempt();
    }
  }
  if (fd < 0 && widened && (err == EACCES || err == EROFS)) {
    // The file's permissions allow only the access asked for: open it so, and take the lock
    // that such a descriptor can hold (a read lock still keeps writers out).
    fd = openorcreate(fs, path, (flags & ~O_ACCMODE) | (access == ReadOnly ? O_RDONLY : O_WRONLY),
                      create, modelpath, err);
    share = access == ReadOnly ? Share::DenyWrite : Share::DenyAll;
  }
  if (fd < 0) {
    r.result = failure(FileOp::Open, dospath, err);
    return r;
  }
  int64_t size = -1;
  int fit = fitforuse(fs, fd, size);
  File f(fs, fd, std::string(dospath), (mode & Truncate) ? 0 : size);
  if (fit) {
    r.result = failure(FileOp::Open, dospath, fit);
    return r;
  }
  if (FileResult locked = f.trylockshare(share); !locked) {
    r.result = locked;
    return r;
  }
  if (mode & Truncate) {
    if (FileResult cut = f.truncate(0); !cut) {
      r.result = cut;
      return r;
    }
  }
  r.file = std::move(f);
  return r;
}

std::string finalpath(FileSystem& fs, std::string_view dospath) {
  std::string path;
  FileStatus st;
  if (statpath(fs, dospath, st, path, false) != 0 || !S_ISLNK(st.mode)) return path;
  std::string target;
  if (fs.readlink(path, target) != 0 || target.empty()) return path;
  if (target[0] != '/') target = std::string(pathparts(path, Separators::host).dir) + target;
  return target;
}

FileResult lookentry(FileSystem& fs, std::string_view dospath, EntryKind& kind) {
  FileStatus st;
  kind = EntryKind::None;
  std::string path;
  if (int err = statpath(fs, dospath, st, path, false))
    return err == ENOENT ? FileResult{} : failure(FileOp::Open, dospath, err);
  if (S_ISREG(st.mode)) kind = EntryKind::File;
  else if (S_ISLNK(st.mode)) kind = EntryKind::Link;
  else if (S_ISDIR(st.mode)) kind = EntryKind::Directory;
  else kind = EntryKind::Other;
  return {};
}

EntryKind entrykind(FileSystem& fs, std::string_view dospath) {
  EntryKind kind;
  lookentry(fs, dospath, kind);
  return kind;
}

bool isordinaryfile(FileSystem& fs, std::string_view dospath) {
  std::string path;
  return isordinaryfile(fs, dospath, path);
}

bool isordinaryfile(FileSystem& fs, std::string_view dospath, std::string& path) {
  FileStatus st;
  if (statpath(fs, dospath, st, path, true) != 0 || !S_ISREG(st.mode)) return false;
  std::string_view base = pathparts(path, Separators::host).name;
  return !(base.size() > 0 && base[0] == '.');
}

std::string findseldomfile(FileSystem& fs, std::string_view dospath) {
  Spelling s = spell(dospath);
  std::string path;
  if (!s.parts.empty() && !s.trailing && s.parts.back() != "." && s.parts.back() != ".." &&
      lookupcaseless(s.parts, s.parts.size() - 1)) {
    std::string dir = s.absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < s.parts.size(); ++i) dir = joinpath(dir, s.parts[i], Separators::host);
    std::string found;
    if (fs.findcaseless(dir.empty() ? "." : dir, s.parts.back(), found) == 0) {
      if (found.empty() || found[0] == '.') return {};
      path = joinpath(dir, found, Separators::host);
      FileStatus st;
      return fs.stat(path, st) == 0 && S_ISREG(st.mode) ? path : std::string();
    }
    // The directory is not there as spelled: the whole lookup.
  }
  return isordinaryfile(fs, dospath, path) ? path : std::string();
}

int64_t filelength(FileSystem& fs, std::string_view dospath) {
  FileStatus st;
  std::string path;
  if (statpath(fs, dospath, st, path, true) != 0 || !S_ISREG(st.mode)) return -1;
  return st.size;
}

bool isdirectory(FileSystem& fs, std::string_view dospath) {
  FileStatus st;
  std::string path;
  return statpath(fs, dospath, st, path, true) == 0 && S_ISDIR(st.mode);
}

FileResult removefile(FileSystem& fs, std::string_view dospath) {
  if (int err = fs.unlink(hostpath(fs, dospath))) return failure(FileOp::Remove, dospath, err);
  return {};
}

FileResult renamefile(FileSystem& fs, std::string_view from, std::string_view to) {
  if (int err = fs.rename(hostpath(fs, from), hostpath(fs, to))) return failure(FileOp::Rename, from, err);
  return {};
}

FileResult cancreate(FileSystem& fs, std::string_view dospath) {
  std::string_view spelleddir = pathparts(dospath).dir;
  std::string dir = spelleddir.empty() ? std::string(".") : hostpath(fs, spelleddir);
  if (int err = fs.canwriteinto(dir)) return failure(FileOp::Open, dospath, err);
  return {};
}

std::vector<std::string> directorynames(FileSystem& fs, std::string_view dospath_of_dir) {
  std::vector<std::string> names;
  std::string path = dospath_of_dir.empty() ? std::string(".") : hostpath(fs, dospath_of_dir);
  if (fs.readdir(path, names) != 0) names.clear();
  return names;
}

FileResult makedirectory(FileSystem& fs, std::string_view dospath) {
  std::string path = hostpath(fs, dospath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  FileStatus st;
  if (int err = fs.stat(parent, st)) return failure(FileOp::Create, dospath, err);
  int err = fs.mkdir(path, 0700);
  if (err == EEXIST && isdirectory(fs, dospath)) return {};
  if (err) return failure(FileOp::Create, dospath, err);
  // The mode is set on what was made, reached without following a link.
  int fd = -1;
  if ((err = fs.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, fd))) return failure(FileOp::Create, dospath, err);
  err = fs.fchmod(fd, st.mode & 07777);
  fs.close(fd);
  if (err) return failure(FileOp::Create, dospath, err);
  syncdirectory(fs, parent);
  return {};
}

FileResult syncdirectory(FileSystem& fs, std::string_view dospath_of_dir) {
  std::string path = dospath_of_dir.empty() ? std::string(".") : hostpath(fs, dospath_of_dir);
  int fd = -1;
  if (int err = fs.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd)) return failure(FileOp::Open, path, err);
  int err = fs.fsync(fd);
  fs.close(fd);
  if (err) return failure(FileOp::Flush, path, err);
  return {};
}

FileResult readwholefile(FileSystem& fs, std::string_view dospath, std::string& out) {
  out.clear();
  OpenResult r = openfile(fs, dospath, ReadOnly, Share::DenyNone);
  if (!r.file.isopen()) return r.result;
  return readrest(r.file, r.file.sizeatopen(), SIZE_MAX, out);
}

FileResult readrest(File& file, int64_t size, std::size_t most, std::string& out) {
  const std::size_t start = out.size();
  const std::size_t end = most > SIZE_MAX - start ? SIZE_MAX : start + most;
  std::size_t have = start;
  // Straight into `out`: room for the size the file had and one byte more, whose read finds
  // the end (or that the file has grown meanwhile).
  std::size_t expect = size > 0 ? static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), most)) : 0;
  out.resize(start + std::min(most, expect + 1));
  while (have < end) {
    if (have == out.size()) out.resize(std::min(end, have + std::max<std::size_t>(have - start, 4096)));
    std::size_t got = 0;
    std::size_t asked = out.size() - have;
    auto* room = reinterpret_cast<unsigned char*>(out.data()) + have;
    if (FileResult read = file.read(std::span<unsigned char>(room, asked), got); !read) {
      out.resize(start);
      return read;
    }
    if (got == 0) break;
    have += got;
    // A read that stops short exactly at the size the open saw has met the end: a file grown
    // since would have given the byte asked for beyond it.
    if (got < asked && expect > 0 && have - start == expect) break;
  }
  out.resize(have);
  return {};
}

}  // namespace platform
