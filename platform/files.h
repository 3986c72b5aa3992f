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
#include <vector>

#include "platform/filesystem.h"

namespace platform {

// Open modes (combinable): one of ReadOnly/WriteOnly/ReadWrite plus optional flags.
enum OpenMode : unsigned {
  ReadOnly = 0,
  WriteOnly = 1,
  ReadWrite = 2,
  AccessMask = 3,
  Create = 0x10,     // a file that is missing is made, with the board's mode (boardmode.h)
  Truncate = 0x20,
  Exclusive = 0x40,
  Append = 0x80,
  NoFollow = 0x100,  // a symbolic link at the name is not followed: the open fails (ELOOP)
  RegularOnly = 0x200,  // what every open does now (see openfile); kept for the callers that
                        // say so
};

// DOS sharing modes, carried over as open-file-description locks on the whole file taken right
// after the open: DenyWrite takes a read lock, DenyAll a write lock, DenyNone none. A lock that
// conflicts with another open file's lock makes the open fail, and the result says denied().
enum class Share { DenyNone, DenyWrite, DenyAll };

// What a file operation was doing when it failed.
enum class FileOp : unsigned char { None, Open, Create, Read, Write, Flush, Seek, Truncate, Rename, Remove, Lock };

// The verb for an operation in a message: "open", "write", "rename", ... (Create is "create").
std::string_view opverb(FileOp op);

// The result of every file operation in this layer: success, or the errno of the failure
// together with the operation and the file (spelled as the caller named it).
struct FileResult {
  int err = 0;
  FileOp op = FileOp::None;
  std::string path;

  bool ok() const { return err == 0; }
  explicit operator bool() const { return err == 0; }
  // The file is not there (ENOENT).
  bool notfound() const;
  // Access denied, as DOS called it: refused by another open file's sharing lock or by the
  // file's permissions.
  bool denied() const;
  // The file's bare name (after the last separator), for messages.
  std::string_view name() const;
};

// A failure of `op` on `path` with errno `err` (EIO when err is 0).
FileResult failure(FileOp op, std::string_view path, int err);

// The classic DOS run-time error number for an errno value (2, 3, 4, 5, 100, 101, 103, ...).
int doserror(int err);

// Maps a DOS-style path to the host path, resolving each component as described above. A
// component that does not exist is kept as spelled (so the result can be created).
std::string hostpath(FileSystem& fs, std::string_view dospath);

// Declares bare file names that only this program makes, always spelled as given (its lock,
// journal and temporary files). A path ending in one of them is looked up exactly in its
// directory: the file is there with that spelling or not at all, so asking for one that is
// not there costs no directory scan. Names others make keep the case-insensitive lookup.
void ownnames(std::span<const std::string_view> names);

// An open file of a file system; closing it (or destroying it) releases its locks. Move-only.
// Every failure result names the file as it was opened.
class File {
 public:
  File() = default;
  File(FileSystem& fs, int fd, std::string path, int64_t sizeatopen = -1)
      : fs_(&fs), fd_(fd), path_(std::move(path)), sizeatopen_(sizeatopen) {}
  File(File&& other) noexcept
      : fs_(other.fs_), fd_(other.fd_), path_(std::move(other.path_)), sizeatopen_(other.sizeatopen_) {
    other.fd_ = -1;
  }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool isopen() const { return fd_ >= 0; }
  // The descriptor in its file system (only while open).
  int fd() const { return fd_; }
  FileSystem& filesystem() const { return *fs_; }
  const std::string& path() const { return path_; }
  // The file's size as openfile found it when it opened the file (-1 when not known): a reader
  // that reads the file once, right after opening it, needs no size() of its own.
  int64_t sizeatopen() const { return sizeatopen_; }
  void close();

  // Reads up to buf.size() bytes; `got` is the count (0 at end of file).
  FileResult read(std::span<unsigned char> buf, std::size_t& got);
  // Reads exactly buf.size() bytes at offset; meeting the end of the file first fails with
  // ENODATA.
  FileResult readat(int64_t offset, std::span<unsigned char> buf);
  // Writes all of buf (retrying short writes).
  FileResult write(std::span<const unsigned char> buf);
  FileResult write(std::string_view text);
  FileResult writeat(int64_t offset, std::span<const unsigned char> buf);
  FileResult seek(int64_t offset);
  int64_t tell() const;
  int64_t size() const;
  FileResult truncate(int64_t length);
  // Flushes the file's data to stable storage.
  FileResult sync();
  // Whether this open file is still the one named by DOS-style `dospath` (a link there is not
  // followed): ok when it is, ESTALE when another file stands there, else the failure of
  // opening that name (ENOENT when it is gone).
  FileResult isat(std::string_view dospath) const;
  // Appends `length` bytes of `from`, starting at its offset `offset`, at this file's position,
  // copied inside the system where it can (no trip through the program's memory). Meeting the
  // end of `from` first fails with ENODATA.
  FileResult copyfrom(File& from, int64_t offset, int64_t length);
  // Makes a caching network file system client fetch this file's size and contents from its
  // server again before the next read (FileSystem::refreshfromserver: a space reservation of
  // one byte inside the file, which changes neither its size nor its bytes). Fails (op Read,
  // ESTALE) only when the server says the file this descriptor reached is gone: another machine
  // replaced or removed it, and this client still had the old one under the name. Needs the
  // file open for writing; on a local file system, or where the call is not supported, nothing
  // is done or learnt and the result is ok.
  FileResult refreshview();
  // Whether refreshview fetches anything for this file: it is on a file system whose client
  // caches (FileSystem::clientcaches). Where it is not, what this process reads is already what
  // every other holder of the file wrote.
  bool clientcaches() const;
  // Asks the system to start writing the file's changed data to storage and returns at once,
  // so a later sync() has less to wait for. Never fails visibly.
  void startwriteback();

  // Region locks (write locks) on [offset, offset+length), owned by this open file. There is no
  // waiting form: a caller that waits for another node retries, boundedly (lockfile.h waits
  // for a whole lock file).
  FileResult trylockregion(int64_t offset, int64_t length);
  void unlockregion(int64_t offset, int64_t length);
  // True when another open file holds a write lock that overlaps the region.
  bool regionlockedbyother(int64_t offset, int64_t length) const;

  // Whole-file lock as a sharing mode would take it; fails (denied()) when another open file
  // conflicts.
  FileResult trylockshare(Share share);
  void unlockall();

 private:
  FileResult fail(FileOp op, int err) const { return failure(op, path_, err); }
  FileSystem* fs_ = nullptr;
  int fd_ = -1;
  std::string path_;
  int64_t sizeatopen_ = -1;
};

struct OpenResult {
  File file;
  FileResult result;
};

// Opens a DOS-style path with the given mode and sharing. Never blocks on another process's
// lock: a conflict fails at once (result.denied(), op Lock). Only a regular file opens: the open
// itself never waits (a FIFO or device at the name cannot hold it), a directory fails with
// EISDIR and anything else that is no file (FIFO, device, socket) with ENXIO, as that name's
// open failing; a file keeps the open's O_NONBLOCK, which means nothing for a regular file. A
// file that Create makes gets the board's mode (boardmode.h), taken from `modelpath` when that
// names an existing file.
OpenResult openfile(FileSystem& fs, std::string_view dospath, unsigned mode, Share share,
                    std::string_view modelpath = {});

// The host path of the file a sysop's link names: `hostpath`, then, when that is a symbolic
// link, its target (a relative target taken against the link's directory). One link only: a
// link found where the sysop's link leads is somebody else's, and is not followed (open the
// result with NoFollow). A dangling link gives its missing target, so that it can be created
// there. Only for the links a sysop makes (DIALDEX.DAT, COLORS.DAT in a node directory),
// resolved once, at start.
std::string finalpath(FileSystem& fs, std::string_view dospath);

// What the directory entry at the path is, without following a link.
enum class EntryKind { None, File, Link, Directory, Other };
EntryKind entrykind(FileSystem& fs, std::string_view dospath);
// The same, telling a look that failed (anything but ENOENT, which is None) as a failure.
FileResult lookentry(FileSystem& fs, std::string_view dospath, EntryKind& kind);

// An ordinary file (not a directory, not hidden: no leading '.') exists at the path.
bool isordinaryfile(FileSystem& fs, std::string_view dospath);
// The same, giving the host path looked at (the file's, when it is one).
bool isordinaryfile(FileSystem& fs, std::string_view dospath, std::string& path);
// The host path of the ordinary file at DOS-style `dospath` (as isordinaryfile), empty when
// there is none. For a file that is seldom there (an override a host leaves now and then): its
// directory is read straight away, which finds it in any case, or finds it missing, in one look
// (isordinaryfile looks at the name as spelled first).
std::string findseldomfile(FileSystem& fs, std::string_view dospath);
// Size of an ordinary file, or -1.
int64_t filelength(FileSystem& fs, std::string_view dospath);
bool isdirectory(FileSystem& fs, std::string_view dospath);
// Removes the directory entry (a link itself, never what it names).
FileResult removefile(FileSystem& fs, std::string_view dospath);
// Atomically replaces `to` with `from` (both DOS-style, same directory). A failure names `from`.
FileResult renamefile(FileSystem& fs, std::string_view from, std::string_view to);
// Whether a file could be made at DOS-style `dospath`, as far as its directory's permissions
// and file system say, found out without making one; a failure is reported as the open of
// `dospath` failing.
FileResult cancreate(FileSystem& fs, std::string_view dospath);
// The names of the entries in directory `dospath_of_dir` ("" for the current one), without "."
// and "..", in no order; empty when it cannot be read.
std::vector<std::string> directorynames(FileSystem& fs, std::string_view dospath_of_dir);
// Makes the directory at DOS-style `dospath` with the mode of its parent directory (group bits
// and set-group-ID included), whatever the umask. A directory made by another process meanwhile
// counts as made; anything else at the name fails.
FileResult makedirectory(FileSystem& fs, std::string_view dospath);
// Flushes a directory entry change (after rename) to stable storage.
FileResult syncdirectory(FileSystem& fs, std::string_view dospath_of_dir);

// Reads a whole file into `out`.
FileResult readwholefile(FileSystem& fs, std::string_view dospath, std::string& out);
// Appends the rest of an open file, from its position to its end but at most `most` bytes, to
// `out`; `size` is what the file's size was (File::sizeatopen), or 0 or less when not known. On a
// failure `out` is as it was.
FileResult readrest(File& file, int64_t size, std::size_t most, std::string& out);

}  // namespace platform
