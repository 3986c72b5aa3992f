// Replacing a file in a shared directory by a complete, flushed new one.
//
// The new contents go to a temporary file beside the target, made exclusively (O_CREAT|O_EXCL|
// O_NOFOLLOW) so that nothing planted at the temporary's name is ever written through: a
// leftover regular file or link at a fixed temporary name is removed first (the entry itself,
// never what a link names), and when something else stands there (a directory, say) a unique
// name is used instead. The temporary takes the board's mode (boardmode.h), is flushed, renamed
// over the target, and the directory is flushed. A crash at any instant leaves the old or the
// new file, never part of one. The target itself is never followed: a link at the target's name
// is replaced, so a caller that means a link's file (a sysop's link) resolves it first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

struct ReplaceOptions {
  // The temporary's bare name beside the target ("DIALDEX.TMP"); empty: a unique name made from
  // the target's. Either way leftovers are found by sweepleftovers.
  std::string_view tempname;
  // The directory's board file, whose mode a new target takes when there is no old one.
  std::string_view modelpath;
  // When set, the replaced file is kept under this bare name beside the target (one generation,
  // "DIALDEX.BAK") instead of being let go. The backup the previous replacement kept is then the
  // temporary: opened without following a link and used only when it is a regular file with one
  // link that takes the board's mode, owned by this user or the target's owner, that no other
  // open file may be writing to as far as the kernel shows, written over in place and cut to its
  // new length. Where the file system can, it and the target change places in one step (renameat2 with
  // RENAME_EXCHANGE), so that a replacement neither frees nor allocates the whole file's blocks;
  // elsewhere the old file is linked at the backup's name before the new one is renamed over it.
  // A backup that is not fit to be written over is replaced by the next one (an entry, never what
  // it names) and the temporary is made as without this option.
  std::string_view backupname = {};
};

// One replacement in progress: begin, write through file(), finish (flush), install (rename),
// or let it go (the temporary is removed). Move-only.
class Replacement {
 public:
  Replacement() = default;
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { abandon(); }

  // Makes the temporary for the DOS-style path `target`.
  FileResult begin(FileSystem& fs, std::string_view target, const ReplaceOptions& options = {});
  File& file() { return file_; }
  // The temporary's path (DOS-style, as the target was spelled, with the temporary's name).
  const std::string& temppath() const { return temp_; }
  // Flushes and closes the temporary: its contents are complete and durable.
  FileResult finish();
  // Renames the finished temporary over the target and flushes the directory (best effort: once
  // renamed, the replacement has succeeded). Fails with ESTALE, putting nothing of another's in
  // place, when the temporary's name no longer holds the file this run wrote.
  FileResult install();
  // The file that was the target before install(), when it was kept as the backup.
  bool keptbackup() const { return kept_; }
  // Removes the temporary unless it was installed.
  void abandon();
  // Leaves the finished temporary where it is, for a later rename that a journal carries out.
  void detach() { pending_ = false; }

 private:
  FileResult beginbackup(const std::string& spelleddir, std::string_view backupname, unsigned mode);
  int keepold();
  // Whether the entry at the host path (not followed) is the temporary this run wrote.
  bool holdswritten(const std::string& hostname) const;
  // Whether it is, as far as a look shows, another file.
  bool holdsother(const std::string& hostname) const;
  int renamewritten(const std::string& from);

  FileSystem* fs_ = nullptr;
  File file_;
  std::string target_, temp_, dir_, backup_;  // backup_: host path of the backup, if one is kept
  bool pending_ = false;
  bool reused_ = false;  // the temporary is the backup written over
  bool kept_ = false;
  struct {
    uint64_t dev = 0, ino = 0;
  } written_;  // the finished temporary's identity
};

// The whole replacement at once: `data` becomes the target's contents. On failure the target is
// untouched and no temporary is left.
FileResult replacefile(FileSystem& fs, std::string_view target, std::string_view data,
                       const ReplaceOptions& options = {});

// Removes what a crash left of this layer's temporaries in directory `dir` (DOS-style, "" for the
// current one): for each fixed name, a regular file or a link there (never what it names), and
// the unique temporaries made in its place. Directories and other files are left alone. Call it
// under the lock that guards the files the temporaries belong to. True when it removed anything
// (the directory has been flushed then).
bool sweepleftovers(FileSystem& fs, std::string_view dir, std::span<const std::string_view> tempnames);
// As above; `listed` gets the directory's names as the sweep found them (the removed ones
// among them), for a caller that looks for more in it under the same lock, or stays empty
// when the directory could not be listed. A caller that listed the directory itself under the
// same lock, and made or removed nothing in it since, hands that listing in `listed` and the
// sweep uses it instead of listing again.
bool sweepleftovers(FileSystem& fs, std::string_view dir, std::span<const std::string_view> tempnames,
                    std::optional<std::vector<std::string>>& listed);
// The names in directory `dir` (DOS-style, "" for the current one) as sweepleftovers lists
// them; nullopt when it cannot be read.
std::optional<std::vector<std::string>> listdirectory(FileSystem& fs, std::string_view dir);

// Removes, without a lock, the unique temporaries of target stems (".COLORS.DAT") in `dir` that
// no running process can still be writing: those of a process number that runs no more on this
// machine, and those that carry this process's own number (planted: it makes each name once,
// and asks for this before it makes any). Regular files and links only, as entries.
void sweepstale(FileSystem& fs, std::string_view dir, std::span<const std::string_view> stems);

}  // namespace platform
