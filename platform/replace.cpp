#include "platform/replace.h"

#include <atomic>
#include <cerrno>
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
    pending_ = other.pending_;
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

FileResult Replacement::finish() {
  if (!file_.isopen()) return {};
  FileResult flushed = file_.sync();
  file_.close();
  return flushed;
}

FileResult Replacement::install() {
  if (FileResult flushed = finish(); !flushed) return flushed;
  std::string host = dir_ + "/" + splitlast(temp_).second;
  int err = faults::check(faults::op::rename, host);
  if (err == 0 && ::rename(host.c_str(), target_.c_str()) != 0) err = errno;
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
