// The voting files under concurrent use: TALLIX on several nodes and FORMIX at the same time.
//
// One lock guards the four voting files: a write lock on VOTING.LCK beside CONFIG.DAT, taken for
// the moment of one operation below and released before it returns, never while a caller reads
// a screen or types. Every operation first completes (or undoes) a change that an earlier run
// left unfinished, so whatever instant a run was killed at, the next one finds files in which
// CONFIG.DAT's count equals the records in each record file, no application appears twice and
// none is lost.
//
// A change of one slot (a vote) and an append are written to the journal VOTING.JNL before the
// record files are touched, and redone from it after a crash. A removal copies the remaining
// applications into UTEMP.DAT, VTEMP.DAT and CTEMP.DAT, flushes them, and only then commits
// through the journal the renames over the record files and the new count. A record file is
// never deleted or rewritten in place as a whole.
//
// Memory: one application at a time, whatever the number of applications on file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/lockfile.h"
#include "votefiles/records.h"

namespace voting {

inline constexpr std::string_view uservotename = "USERVOTE.DAT";
inline constexpr std::string_view whovotedname = "WHOVOTED.DAT";
inline constexpr std::string_view commentsname = "COMMENTS.DAT";
inline constexpr std::string_view lockname = "VOTING.LCK";
inline constexpr std::string_view journalname = "VOTING.JNL";

enum class storestatus {
  ok,
  end,     // readapplication: no further full record in USERVOTE.DAT
  gone,    // changeapplication: the application is no longer on file (decided on another node)
  failed,  // a file operation failed; `io` says which file and what was done to it
  countpending,  // appendapplication: the records are on file, the count could not be written
                 // (`io`); the next operation on the files writes it
  untold,        // changeapplication: the removal's note could not be delivered (the sender has
                 // said why), so nothing was changed
  nolock,        // the lock was not had: another node held it too long, or the wait was ended
                 // (`io` names the lock file); nothing was changed
};

struct storeresult {
  storestatus status = storestatus::ok;
  platform::FileResult io;  // for failed: the file (io.name(), e.g. "UTEMP.DAT") and operation
};


// What a change does with the application as it is on file now.
enum class change {
  writeback,  // write the changed application back in place
  remove,     // decided: remove it, the later ones move down one slot; the count becomes the
              // number of applications left
  leave,      // nothing is written
};

struct changeresult {
  storeresult result;
  change done = change::leave;  // what was carried out (leave unless status is ok)
  // When status is ok but a later step failed (for example CONFIG.DAT could not be rewritten):
  // the change is committed and the next operation on the files completes it; this says what
  // failed, for the caller's message. Otherwise status ok.
  storeresult unfinished;
};

// Decides a change on `current`, the application as it is on file at this moment, and makes it
// in place. Runs under the lock: no screen output, no keys, no other voting file operations.
using changefn = std::function<change(application& current)>;

// A note that must reach its reader exactly when a removal is made (the sysop's word of a
// decision) is kept in the journal with the removal, and this program's sender delivers it: the
// first time after the journal is on file and before the removal is carried out (again false),
// and after a crash by whichever run finds the journal (again true: the note may have been
// delivered already, and must not be twice). The sender returns whether the note is delivered
// now; when it is not, the removal is not made either, and the journal goes. Without a sender a
// note is never delivered. Set it once at start, in every program that opens the voting files.
inline constexpr std::size_t notemax = 1024;
using notesender = std::function<bool(std::string_view note, bool again)>;
void setnotesender(notesender send);

// One run's view of the voting files in directory `dir` ("" is the current directory), with a
// position: the application read last.
class votefiles {
 public:
  explicit votefiles(platform::FileSystem& fs, std::string dir = {});
  ~votefiles();
  votefiles(const votefiles&) = delete;
  votefiles& operator=(const votefiles&) = delete;

  // Puts unfinished changes in order, then checks that the three record files exist and open
  // for reading and writing, in the order USERVOTE.DAT, WHOVOTED.DAT, COMMENTS.DAT. A failure
  // names the first file that does not.
  storeresult openfiles();
  // openfiles, then the first application read into `first` in the same moment under the lock,
  // as rewindfiles and readapplication would read it then; `firstread` is that read's result.
  // Its result is openfiles' own: `firstread` is set only when that is ok.
  storeresult openfiles(application& first, storeresult& firstread);

  // Back before the first application.
  void rewindfiles();

  // Reads the application after the one read last (the first after rewindfiles) into `app`.
  // The one read last is found again by its contents when removals on other nodes moved it, so
  // none is skipped or shown twice. Result end when USERVOTE.DAT has no further full record.
  storeresult readapplication(application& app);

  // Applies a change to the application read last, as it is on file now: the lock is taken,
  // the application is read again (found by its contents if its slot moved) and given to
  // `decide`, and what `decide` returns is made durable before this returns. `app` then holds
  // the application as `decide` left it. Result gone (nothing changed, `decide` not called)
  // when the application is no longer on file.
  changeresult changeapplication(application& app, const changefn& decide);
  // Called by `decide` when it returns remove: the note (at most notemax bytes) that goes with
  // the removal, as setnotesender says.
  void notewithremoval(std::string note);

  // The slot of the application read last (-1 before the first).
  int64_t slot() const { return slot_; }
  // Applications this object removed (decided).
  int removed() const { return removed_; }

 private:
  platform::FileSystem& fs_;
  std::string dir_;
  int64_t slot_ = -1;       // where the application read last was
  bool atremoved_ = false;  // that application has been removed: the next one is at slot_
  std::array<unsigned char, identitysize> identity_{};
  // The application that followed it when it was read, to go on from if it is gone.
  bool havenext_ = false;
  std::array<unsigned char, identitysize> nextidentity_{};
  int removed_ = 0;
  std::string note_;  // what `decide` gave notewithremoval

  // Held open from the first operation to the end of the run, so that an operation costs no
  // opens: the lock file, locked only for the moment of each operation, and the record files,
  // opened again when another run has replaced them. The counters say what the lock file's
  // state was when this run last looked (-1: not yet). catchup() brings the view up to the
  // lock file's counters now; `moved` tells whether anything changed since the last look.
  storeresult catchup(int64_t changes, int64_t replaced, bool& moved);
  storeresult openlocked(application* first, storeresult* firstread);
  // readapplication's work once the lock is held, with the lock file's counters now.
  storeresult readlocked(int64_t changes, int64_t replaced, application& app);
  platform::LockFile lock_;
  std::array<platform::File, 3> records_;
  std::array<platform::File, 3> retired_;  // replaced by this run's last removal, freed later
  int64_t seenchanges_ = -1;
  int64_t seenreplaced_ = -1;
};

// FORMIX's append: one record at the end of each record file (all three at the slot after
// USERVOTE.DAT's last full record) and CONFIG.DAT's first value raised to the number of
// applications then on file. The record files are created when missing, with CONFIG.DAT's
// mode, once CONFIG.DAT has been read: a CONFIG.DAT that is missing or unreadable fails the
// append before anything is written. When only the count fails, the records stay and the next
// operation on the files writes the count (countpending); any other failure leaves the files
// as they were.
storeresult appendapplication(platform::FileSystem& fs, std::string_view dir, const application& app);

// Keeps an application that could not be appended for want of the lock (nolock) in a spool file
// of its own beside CONFIG.DAT, made exclusively with CONFIG.DAT's mode and flushed. The next
// operation that puts the files in order (every run's first) appends it under the lock and
// removes the spool file, in one durable change: the application is stored once. A spool file
// that is not whole is left while the process that writes it runs, else removed.
storeresult spoolapplication(platform::FileSystem& fs, std::string_view dir, const application& app);

// Whether an append could be made now, without making it: CONFIG.DAT readable, the lock taken,
// the record files that exist open for writing, and the directory letting the journal be
// created. Result failed names the file that could not be used.
storeresult checkappend(platform::FileSystem& fs, std::string_view dir);

// Completes or undoes a change left unfinished in `dir`, under the lock. Every operation above
// does this first; exposed for tools and tests.
storeresult recoverfiles(platform::FileSystem& fs, std::string_view dir);

}  // namespace voting
