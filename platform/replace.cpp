#include "platform/replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/boardmode.h"
#include "platform/pathname.h"
#include "platform/process.h"

namespace platform {
namespace {

// A path's directory (with its separator) and last name, as strings to build on.
std::pair<std::string, std::string> splitlast(std::string_view path) {
  PathParts parts = pathparts(path);
  return {std::string(parts.dir), std::string(parts.name)};
}

std::string hostdir(FileSystem& fs, std::string_view spelleddir) {
  if (spelleddir.empty()) return ".";
  std::string dir = hostpath(fs, spelleddir);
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

// The process number in a unique name's suffix, or 0.
int uniquepid(std::string_view name, std::string_view stem) {
  if (!isunique(name, stem)) return 0;
  std::string_view rest = name.substr(stem.size() + 1);
  int pid = 0;
  for (char c : rest.substr(0, std::min<std::size_t>(rest.find('-'), 9))) pid = pid * 10 + (c - '0');
  return pid;
}

bool removable(FileSystem& fs, const std::string& path) {
  FileStatus st;
  return fs.lstat(path, st) == 0 && (S_ISREG(st.mode) || S_ISLNK(st.mode));
}

// The backup of an earlier replacement, opened to be written over: only the door's own, that
// is a regular file reached without following a link, with one link, owned by this user or by
// the target's owner, that has (or can be given) the board's mode and that no other open file
// may be writing to as far as the system shows. -1 with `err` ENOENT when there is none; -1
// with EEXIST when something unfit is there; -1 with another errno when the open failed.
int openbackup(FileSystem& fs, const std::string& path, const std::string& target, unsigned mode, int& err) {
  int fd = -1;
  // O_NONBLOCK: a FIFO planted there must not hold the open.
  if ((err = fs.open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd)) != 0) return -1;
  FileStatus st, of;
  bool fit = fs.fstat(fd, st) == 0 && S_ISREG(st.mode) && st.links == 1;
  if (fit && st.owner != fs.userid()) fit = fs.lstat(target, of) == 0 && of.owner == st.owner;
  if (fit) fit = (st.mode & 07777) == mode || fs.fchmod(fd, mode) == 0;
  if (fit) fit = !fs.openelsewhere(fd);
  if (fit) fit = fs.setblocking(fd) == 0;
  if (!fit) {
    fs.close(fd);
    err = EEXIST;
    return -1;
  }
  return fd;
}

// A new file made exclusively at `path`, never through a link; -1 with `err` when it cannot be.
int createexclusive(FileSystem& fs, const std::string& path, unsigned mode, int& err) {
  int fd = -1;
  err = fs.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode, fd);
  return fd;
}

}  // namespace

Replacement::Replacement(Replacement&& other) noexcept { *this = std::move(other); }

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    abandon();
    fs_ = other.fs_;
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    dir_ = std::move(other.dir_);
    backup_ = std::move(other.backup_);
    pending_ = other.pending_;
    reused_ = other.reused_;
    kept_ = other.kept_;
    written_ = other.written_;
    other.pending_ = false;
  }
  return *this;
}

FileResult Replacement::begin(FileSystem& fs, std::string_view target, const ReplaceOptions& options) {
  abandon();
  fs_ = &fs;
  auto [spelleddir, targetname] = splitlast(target);
  dir_ = hostdir(fs, spelleddir);
  target_ = dir_ + "/" + splitlast(hostpath(fs, target)).second;
  unsigned mode = boardmode(fs, target_, options.modelpath);
  backup_.clear();
  reused_ = kept_ = false;
  if (!options.backupname.empty()) {
    FileResult made = beginbackup(spelleddir, options.backupname, mode);
    if (!made || reused_) return made;
  }
  std::string stem = uniquestem(options.tempname, targetname);
  std::string name = options.tempname.empty() ? uniquename(stem) : std::string(options.tempname);
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    std::string host = dir_ + "/" + name;
    // A leftover at a fixed name goes first: a regular file or a link, as an entry.
    if (attempt == 0 && !options.tempname.empty() && removable(fs, host)) fs.unlink(host);
    fd = createexclusive(fs, host, mode, err);
    if (fd >= 0) {
      temp_ = spelleddir + name;
      file_ = File(fs, fd, temp_);
      break;
    }
    if (err != EEXIST && err != EISDIR && err != ELOOP) return failure(FileOp::Open, spelleddir + name, err);
    // A unique name carries this process's number and is never made twice: whatever stands
    // there was planted, and goes as an entry (never what a link names).
    if (options.tempname.empty() && removable(fs, host) && fs.unlink(host) == 0) continue;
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
  int err = 0;
  int fd = openbackup(*fs_, backup_, target_, mode, err);
  if (fd < 0 && err == ENOENT) fd = createexclusive(*fs_, backup_, mode, err);
  if (fd < 0) {
    if (err == EEXIST || err == ELOOP || err == EISDIR || err == ENXIO || err == EACCES || err == EPERM)
      return {};  // something unfit or not ours stands there: an ordinary temporary it is
    return failure(FileOp::Open, spelleddir + std::string(backupname), err);
  }
  temp_ = spelleddir + std::string(backupname);
  file_ = File(*fs_, fd, temp_);
  pending_ = reused_ = true;
  return {};
}

FileResult Replacement::finish() {
  if (!file_.isopen()) return {};
  if (reused_) {
    // Written over from the start: what is left of the old contents goes.
    int64_t end = file_.tell();
    // Where the writing ended unknown, the length is too: never cut to a guess.
    if (end < 0) return failure(FileOp::Seek, temp_, EIO);
    if (FileResult cut = file_.truncate(end); !cut) return cut;
  }
  FileResult flushed = file_.sync();
  FileStatus st;
  if (fs_->fstat(file_.fd(), st) == 0) written_ = {st.device, st.inode};
  file_.close();
  return flushed;
}

bool Replacement::holdswritten(const std::string& hostname) const {
  FileStatus st;
  return fs_->lstat(hostname, st) == 0 && written_.dev == st.device && written_.ino == st.inode;
}

bool Replacement::holdsother(const std::string& hostname) const {
  FileStatus st;
  return fs_->lstat(hostname, st) == 0 && !(written_.dev == st.device && written_.ino == st.inode);
}

// Renames the temporary over the target, which then must hold what this run wrote: a co-user
// who put another file at the temporary's name meanwhile is found out (ESTALE). Once renamed,
// only a look that finds another file there says so; a look that fails tells nothing.
int Replacement::renamewritten(const std::string& from) {
  if (!holdswritten(from)) return ESTALE;
  if (int err = fs_->rename(from, target_)) return err;
  return holdsother(target_) ? ESTALE : 0;
}

// Keeps the target as the backup while the finished temporary takes its place; errno, or 0.
int Replacement::keepold() {
  FileSystem& fs = *fs_;
  std::string host = dir_ + "/" + splitlast(temp_).second;
  // Only what this run wrote is put in place: the exchange is made by name, and a co-user may
  // have moved another file to the temporary's name since it was written.
  if (!holdswritten(host)) return ESTALE;
  int err = fs.exchange(host, target_);
  if (err == 0 && holdsother(target_)) {
    fs.exchange(host, target_);  // changed between the look and the exchange: put back
    return ESTALE;
  }
  if (err == 0) {
    kept_ = true;
    // The temporary's name now holds the old file; when it is not the backup's, it moves there.
    if (!reused_ && fs.rename(host, backup_) != 0) fs.unlink(host);
    return 0;
  }
  if (err == ENOENT) return renamewritten(host);  // no old file to keep
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // No exchange here: the old file is linked at the backup's name, then replaced.
  std::string from = host;
  if (reused_) {
    from = dir_ + "/" + uniquename("." + splitlast(backup_).second);
    if (int moved = fs.rename(host, from)) return moved;
    temp_ = splitlast(temp_).first + splitlast(from).second;
  } else if (removable(fs, backup_)) {
    fs.unlink(backup_);
  }
  kept_ = fs.link(target_, backup_) == 0;
  return renamewritten(from);
}

FileResult Replacement::install() {
  if (FileResult flushed = finish(); !flushed) return flushed;
  int err = 0;
  if (!backup_.empty()) {
    err = keepold();
  } else {
    err = renamewritten(dir_ + "/" + splitlast(temp_).second);
  }
  if (err) return failure(FileOp::Rename, temp_, err);
  pending_ = false;
  // The new file is in place: a directory that cannot be flushed is no reason to tell the caller
  // the replacement failed.
  syncdirectory(*fs_, dir_);
  return {};
}

void Replacement::abandon() {
  file_.close();
  if (!pending_) return;
  pending_ = false;
  fs_->unlink(dir_ + "/" + splitlast(temp_).second);
}

FileResult replacefile(FileSystem& fs, std::string_view target, std::string_view data,
                       const ReplaceOptions& options) {
  Replacement r;
  if (FileResult made = r.begin(fs, target, options); !made) return made;
  if (FileResult written = r.file().write(data); !written) return written;
  return r.install();
}

void sweepstale(FileSystem& fs, std::string_view dir, std::span<const std::string_view> stems) {
  std::string host = hostdir(fs, dir);
  std::vector<std::string> names;
  if (fs.readdir(host, names) != 0) return;
  for (const std::string& entry : names) {
    for (std::string_view stem : stems) {
      int pid = uniquepid(entry, stem);
      std::string path = host + "/" + entry;
      if (pid != 0 && (pid == processid() || !processruns(pid)) && removable(fs, path)) fs.unlink(path);
    }
  }
}

std::optional<std::vector<std::string>> listdirectory(FileSystem& fs, std::string_view dir) {
  std::vector<std::string> names;
  if (fs.readdir(hostdir(fs, dir), names) != 0) return std::nullopt;
  return names;
}

bool sweepleftovers(FileSystem& fs, std::string_view dir, std::span<const std::string_view> tempnames) {
  std::optional<std::vector<std::string>> listed;
  return sweepleftovers(fs, dir, tempnames, listed);
}

bool sweepleftovers(FileSystem& fs, std::string_view dir, std::span<const std::string_view> tempnames,
                    std::optional<std::vector<std::string>>& listed) {
  std::string host = hostdir(fs, dir);
  bool removed = false;
  bool given = listed.has_value();
  std::vector<std::string> names;
  if (given) names = std::move(*listed);
  listed.reset();
  if (given || fs.readdir(host, names) == 0) {
    // One listing finds the temporaries at their own names and at unique ones.
    for (const std::string& entry : names) {
      for (std::string_view name : tempnames) {
        if (entry != name && !isunique(entry, name)) continue;
        std::string path = host + "/" + entry;
        if (removable(fs, path) && fs.unlink(path) == 0) removed = true;
      }
    }
    listed = std::move(names);
  } else {
    for (std::string_view name : tempnames) {
      std::string path = host + "/" + std::string(name);
      if (removable(fs, path) && fs.unlink(path) == 0) removed = true;
    }
  }
  if (removed) syncdirectory(fs, host);
  return removed;
}

}  // namespace platform
