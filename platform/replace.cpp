#include "platform/replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/boardmode.h"
#include "platform/faults.h"

namespace platform {
namespace {

// Splits a path at its last separator: ("dir/", "name"); ("", "name") without one.
std::pair<std::string, std::string> splitlast(std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  if (sep == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, sep + 1)), std::string(path.substr(sep + 1))};
}

std::string hostdir(std::string_view spelleddir) {
  if (spelleddir.empty()) return ".";
  std::string dir = hostpath(spelleddir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The fixed stem of a target's unique temporaries when it has no fixed temporary name.
std::string uniquestem(std::string_view tempname, std::string_view targetname) {
  if (!tempname.empty()) return std::string(tempname);
  return "." + std::string(targetname);
}

std::string uniquename(const std::string& stem) {
  static std::atomic<unsigned> serial{0};
  return stem + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

// True when `name` is `stem` followed by a unique suffix ".<digits>-<digits>".
bool isunique(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() + 1 || name.substr(0, stem.size()) != stem || name[stem.size()] != '.')
    return false;
  std::string_view rest = name.substr(stem.size() + 1);
  std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

bool removable(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

int unlinkentry(const std::string& path) {
  if (int err = faults::check(faults::op::unlink, path)) return err;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// The backup of an earlier replacement, opened to be written over: only a regular file with
// one link, reached without following a link, that has (or can be given) the board's mode.
// -1 with errno ENOENT when there is none; -1 with another errno when something unfit is there.
int openbackup(const std::string& path, unsigned mode) {
  if (int err = faults::check(faults::op::open, path)) {
    errno = err;
    return -1;
  }
  // O_NONBLOCK: a FIFO planted there must not hold the open.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  bool fit = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
             ((st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0);
  if (fit) fit = ::fcntl(fd, F_SETFL, 0) == 0;
  if (!fit) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// Exchanges two entries of one file system in one step; errno, or 0.
int exchange(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

int renameentry(const std::string& from, const std::string& to) {
  if (int err = faults::check(faults::op::rename, from)) return err;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int createexclusive(const std::string& path, unsigned mode) {
  if (int err = faults::check(faults::op::open, path)) {
    errno = err;
    return -1;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) ::fchmod(fd, mode);  // whatever the umask
  return fd;
}

}  // namespace

Replacement::Replacement(Replacement&& other) noexcept { *this = std::move(other); }

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    abandon();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    dir_ = std::move(other.dir_);
    backup_ = std::move(other.backup_);
    pending_ = other.pending_;
    reused_ = other.reused_;
    kept_ = other.kept_;
    other.pending_ = false;
  }
  return *this;
}

FileResult Replacement::begin(std::string_view target, const ReplaceOptions& options) {
  abandon();
  auto [spelleddir, targetname] = splitlast(target);
  dir_ = hostdir(spelleddir);
  target_ = dir_ + "/" + splitlast(hostpath(target)).second;
  unsigned mode = boardmode(target_, options.modelpath);
  backup_.clear();
  reused_ = kept_ = false;
  if (!options.backupname.empty()) {
    FileResult made = beginbackup(spelleddir, options.backupname, mode);
    if (!made || reused_) return made;
  }
  std::string stem = uniquestem(options.tempname, targetname);
  std::string name = options.tempname.empty() ? uniquename(stem) : std::string(options.tempname);
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    std::string host = dir_ + "/" + name;
    // A leftover at a fixed name goes first: a regular file or a link, as an entry.
    if (attempt == 0 && !options.tempname.empty() && removable(host)) unlinkentry(host);
    fd = createexclusive(host, mode);
    if (fd >= 0) {
      temp_ = spelleddir + name;
      file_ = File(fd, temp_);
      break;
    }
    if (errno != EEXIST && errno != EISDIR && errno != ELOOP)
      return failure(FileOp::Open, spelleddir + name, errno);
    name = uniquename(stem);  // something that is not ours stands there
  }
  if (fd < 0) return failure(FileOp::Open, spelleddir + name, EEXIST);
  pending_ = true;
  return {};
}

// Makes the backup of the last replacement the temporary, or, when there is none, creates the
// temporary at the backup's name. Leaves reused_ false when neither could be done, so that an
// ordinary temporary is made.
FileResult Replacement::beginbackup(const std::string& spelleddir, std::string_view backupname,
                                    unsigned mode) {
  backup_ = dir_ + "/" + std::string(backupname);
  int fd = openbackup(backup_, mode);
  if (fd < 0 && errno == ENOENT) fd = createexclusive(backup_, mode);
  if (fd < 0) {
    if (errno == EEXIST || errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EACCES ||
        errno == EPERM)
      return {};  // something unfit or not ours stands there: an ordinary temporary it is
    return failure(FileOp::Open, spelleddir + std::string(backupname), errno);
  }
  temp_ = spelleddir + std::string(backupname);
  file_ = File(fd, temp_);
  pending_ = reused_ = true;
  return {};
}

FileResult Replacement::finish() {
  if (!file_.isopen()) return {};
  if (reused_) {
    // Written over from the start: what is left of the old contents goes.
    int64_t end = file_.tell();
    if (FileResult cut = file_.truncate(end < 0 ? 0 : end); !cut) return cut;
  }
  FileResult flushed = file_.sync();
  file_.close();
  return flushed;
}

// Keeps the target as the backup while the finished temporary takes its place; errno, or 0.
int Replacement::keepold() {
  std::string host = dir_ + "/" + splitlast(temp_).second;
  if (int err = faults::check(faults::op::rename, host)) return err;
  int err = exchange(host, target_);
  if (err == 0) {
    kept_ = true;
    // The temporary's name now holds the old file; when it is not the backup's, it moves there.
    if (!reused_ && renameentry(host, backup_) != 0) unlinkentry(host);
    return 0;
  }
  if (err == ENOENT) return renameentry(host, target_);  // no old file to keep
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // No exchange here: the old file is linked at the backup's name, then replaced.
  std::string from = host;
  if (reused_) {
    from = dir_ + "/" + uniquename("." + splitlast(backup_).second);
    if (int moved = renameentry(host, from)) return moved;
    temp_ = splitlast(temp_).first + splitlast(from).second;
  } else if (removable(backup_)) {
    unlinkentry(backup_);
  }
  kept_ = ::link(target_.c_str(), backup_.c_str()) == 0;
  return renameentry(from, target_);
}

FileResult Replacement::install() {
  if (FileResult flushed = finish(); !flushed) return flushed;
  int err = 0;
  if (!backup_.empty()) {
    err = keepold();
  } else {
    err = renameentry(dir_ + "/" + splitlast(temp_).second, target_);
  }
  if (err) return failure(FileOp::Rename, temp_, err);
  pending_ = false;
  // The new file is in place: a directory that cannot be flushed is no reason to tell the caller
  // the replacement failed.
  syncdirectory(dir_);
  return {};
}

void Replacement::abandon() {
  file_.close();
  if (!pending_) return;
  pending_ = false;
  unlinkentry(dir_ + "/" + splitlast(temp_).second);
}

FileResult replacefile(std::string_view target, std::string_view data, const ReplaceOptions& options) {
  Replacement r;
  if (FileResult made = r.begin(target, options); !made) return made;
  if (FileResult written = r.file().write(data); !written) return written;
  return r.install();
}

bool sweepleftovers(std::string_view dir, std::span<const std::string_view> tempnames) {
  std::string host = hostdir(dir);
  bool removed = false;
  for (std::string_view name : tempnames) {
    std::string path = host + "/" + std::string(name);
    if (removable(path) && unlinkentry(path) == 0) removed = true;
  }
  if (DIR* d = ::opendir(host.c_str())) {
    while (dirent* e = ::readdir(d)) {
      for (std::string_view name : tempnames) {
        std::string path = host + "/" + e->d_name;
        if (isunique(e->d_name, name) && removable(path) && unlinkentry(path) == 0) removed = true;
      }
    }
    ::closedir(d);
  }
  if (removed) syncdirectory(host);
  return removed;
}

}  // namespace platform
