// Files as DOS programs see them: DOS-style names, sharing modes, region locks.
//
// Paths may use '\' or '/' as separators. Each component is matched exactly, else
// case-insensitively within its directory, so "USERVOTE.DAT" finds "uservote.dat". A file
// that is created keeps the spelling the program gave it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Open modes (combinable): one of ReadOnly/WriteOnly/ReadWrite plus optional flags.
enum OpenMode : unsigned {
  ReadOnly = 0,
  WriteOnly = 1,
  ReadWrite = 2,
  AccessMask = 3,
  Create = 0x10,
  Truncate = 0x20,
  Exclusive = 0x40,
  Append = 0x80,
};

// DOS sharing modes, carried over as open-file-description locks on the whole file taken right
// after the open: DenyWrite takes a read lock, DenyAll a write lock, DenyNone none. A lock that
// conflicts with another open file's lock makes the open fail with Denied.
enum class Share { DenyNone, DenyWrite, DenyAll };

// Failure of a file operation, with the errno it came from.
enum class FileError { None, NotFound, PathNotFound, Denied, TooMany, ReadFault, WriteFault, Other };

// The classic DOS run-time error number for an errno value (2, 3, 4, 5, 100, 101, 103, ...).
int doserror(int err);

// Maps a DOS-style path to the host path, resolving each component as described above. A
// component that does not exist is kept as spelled (so the result can be created).
std::string hostpath(std::string_view dospath);

// An open file; closing it (or destroying it) releases its locks. Move-only.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool isopen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

  // Reads up to buf.size() bytes; returns the count (0 at end of file) or -1.
  long read(std::span<unsigned char> buf);
  // Reads exactly buf.size() bytes at offset; false on a short read or error.
  bool readat(int64_t offset, std::span<unsigned char> buf);
  // Writes all of buf (retrying short writes); false on error.
  bool write(std::span<const unsigned char> buf);
  bool write(std::string_view text);
  bool writeat(int64_t offset, std::span<const unsigned char> buf);
  bool seek(int64_t offset);
  int64_t tell() const;
  int64_t size() const;
  bool truncate(int64_t length);
  // Flushes the file's data to stable storage.
  bool sync();
  // Asks the system to start writing the file's changed data to storage and returns at once,
  // so a later sync() has less to wait for. Never fails visibly.
  bool startwriteback();

  // Gives this file the permission bits of `from` (owner and group are left alone), so a file
  // that replaces another keeps its access rights.
  bool copymode(const File& from);

  // Region locks (write locks) on [offset, offset+length), owned by this open file.
  // trylockregion does not wait; lockregion waits until granted.
  bool trylockregion(int64_t offset, int64_t length);
  bool lockregion(int64_t offset, int64_t length);
  void unlockregion(int64_t offset, int64_t length);
  // True when another open file holds a write lock that overlaps the region.
  bool regionlockedbyother(int64_t offset, int64_t length) const;

  // Whole-file lock as a sharing mode would take it; false when another open file conflicts.
  bool trylockshare(Share share);
  // Waits for an exclusive (write) lock on the whole file.
  bool lockexclusive();
  void unlockall();

  // errno of the last failed operation on this file.
  int lasterror() const { return err_; }

 private:
  int fd_ = -1;
  int err_ = 0;
};

struct OpenResult {
  File file;
  FileError error = FileError::None;
  int err = 0;  // errno
};

// Opens a DOS-style path with the given mode and sharing. Never blocks on another process's
// lock: a conflict gives FileError::Denied at once.
OpenResult openfile(std::string_view dospath, unsigned mode, Share share);

// The host path of the file a DOS-style path finally names: `hostpath`, then, while that is a
// symbolic link, its target (a relative target taken against the link's directory), at most 40
// links deep. A dangling link gives its missing target, so that it can be created there.
std::string finalpath(std::string_view dospath);

// An ordinary file (not a directory, not hidden: no leading '.') exists at the path.
bool isordinaryfile(std::string_view dospath);
// Size of an ordinary file, or -1.
int64_t filelength(std::string_view dospath);
bool isdirectory(std::string_view dospath);
bool removefile(std::string_view dospath);
// Atomically replaces `to` with `from` (both DOS-style, same directory). errno on failure.
int renamefile(std::string_view from, std::string_view to);
// Flushes a directory entry change (after rename) to stable storage.
bool syncdirectory(std::string_view dospath_of_dir);

// Reads a whole file into `out`; false (with errno in *err) on failure.
bool readwholefile(std::string_view dospath, std::string& out, int* err = nullptr);

// Writes `data` to a temporary file beside the file `dospath` finally names (a symbolic link
// stays and keeps naming it), flushes it and renames it over that file, keeping the old file's
// permission bits. On any failure the old file is untouched and the errno is returned; 0 on
// success.
int replacefile(std::string_view dospath, std::string_view data);

}  // namespace platform
