// Loading the list at start-up and saving this run's changes at exit.
//
// A save never rewrites the file from a stale picture. Under the lock it checks whether
// DIALDEX.DAT is still the file this run read; if another node has replaced it meanwhile, the
// run's confirmed adds, deletes and sorts are applied again, in order, to the list as the file
// now holds it. The result goes to a temporary file that is flushed and renamed over the list,
// so a crash at any instant leaves either the old or the new list.
//
// DIALDEX.DAT may be a symbolic link to a list that several nodes share. The lock and the
// temporary file then live beside the list itself, so that every node takes the same lock and
// the rename replaces the shared list while each node's link stays.

#include <cerrno>

#include "boardlist/boardfile.h"
#include "boardlist/commands.h"
#include "boardlist/sort.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "colorcodes/fileerror.h"
#include "platform/lockfile.h"
#include "platform/replace.h"

namespace boardlist {

namespace {

// DOS "lock violation": the exit code when the wait for another node's save gives up.
constexpr int lockgaveupcode = 33;

// Where the list, its lock and its temporary file are: beside the list the sysop's link leads
// to, resolved once, when the list is loaded at start-up, and never followed again.
struct listfiles {
  std::string list, lock, dir;
};

listfiles resolved;

const listfiles& where();

void installlockhooks() {
  platform::LockHooks hooks;
  hooks.busy = [] {
    colorcodes::putcodedln("~BAnother node is saving the board list; waiting for it...");
    colorcodes::flushoutput();
  };
  hooks.gaveup = [] {
    colorcodes::putcodedln("~JAnother node has held the board list too long; giving up.~B");
    colorcodes::filefailure(where().lock, lockgaveupcode);
  };
  // The host asked the door to end, or the caller hung up, while it waited: it ends, and the
  // list on file stays as the other node leaves it.
  hooks.ended = [] { colorcodes::endprogram(0); };
  hooks.watchinput = true;
  platform::setlockhooks(std::move(hooks));
}

void resolvelist() {
  installlockhooks();
  std::string list = platform::finalpath(boardfilename);
  std::size_t slash = list.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : list.substr(0, slash + 1);
  resolved = listfiles{list, dir + std::string(boardlockname), dir};
}

const listfiles& where() {
  if (resolved.list.empty()) resolvelist();
  return resolved;
}

[[noreturn]] void corruptionalert() {
  colorcodes::putcodedln("~JDIALDEX.DAT has been corrupted beyond readablilty!~B");
  colorcodes::putcodedln("Alert ~APell~B to this problem ~JAT ONCE!!!~B");
  colorcodes::putraw("\x1B[0m");
  colorcodes::endprogram(1);
}

[[noreturn]] void failed(const platform::FileResult& result) { colorcodes::fileerror(result.path, result.err); }

// Holds the list lock for its lifetime. Something that is not a file in the lock file's place
// is named on the screen before the program ends, as every failed file operation is.
class listlock {
 public:
  listlock() {
    if (lock_.take(where().lock, where().list) == platform::LockStatus::held) {
      constexpr std::string_view temps[] = {boardtempname};
      platform::sweepleftovers(where().dir, temps);
      return;
    }
    failed(lock_.result());
  }

 private:
  platform::LockFile lock_;
};

platform::ReplaceOptions listreplace() {
  platform::ReplaceOptions options;
  options.tempname = boardtempname;
  return options;
}

// Writes the list through the temporary file; returns what was written for the next check.
void replacelist(const boardrec* list, uint64_t& length, uint64_t& hash) {
  platform::Replacement r;
  if (platform::FileResult made = r.begin(where().list, listreplace()); !made) failed(made);
  if (int err = writeboards(r.file(), list, &length, &hash)) {
    std::string temp = r.temppath();
    r.abandon();
    colorcodes::fileerror(temp, err);
  }
  if (platform::FileResult installed = r.install(); !installed) {
    r.abandon();
    failed(installed);
  }
}

boardrec* findphone(boardrec* list, std::string_view phone) {
  for (; list; list = list->next.get()) {
    if (list->phone.view() == phone) return list;
  }
  return nullptr;
}

void appendboard(std::unique_ptr<boardrec>& list, std::unique_ptr<boardrec> board) {
  std::unique_ptr<boardrec>* tail = &list;
  while (*tail) tail = &(*tail)->next;
  *tail = std::move(board);
}

// Removes the first board equal to `gone`, if the list still has one.
void removeboard(std::unique_ptr<boardrec>& list, const boardrec& gone) {
  for (std::unique_ptr<boardrec>* at = &list; *at; at = &(*at)->next) {
    if (sameboard(**at, gone)) {
      std::unique_ptr<boardrec> doomed = std::move(*at);
      *at = std::move(doomed->next);
      freeboard(std::move(doomed));
      return;
    }
  }
}

}  // namespace

// Applies this run's changes, in order, to a list as another node left it. An added board whose
// phone is already listed is left out, as the add dialogue would have refused it; a deleted
// board that is gone or was changed meanwhile stays as the other node left it.
void applychanges(std::unique_ptr<boardrec>& list, const std::vector<listchange>& changes) {
  for (const listchange& c : changes) {
    switch (c.what) {
      case listchange::add:
        if (!findphone(list.get(), c.board->phone)) appendboard(list, copyboard(*c.board));
        break;
      case listchange::remove:
        removeboard(list, *c.board);
        break;
      case listchange::sort:
        sortlist(list, c.key, c.forward);
        break;
    }
  }
}

void writebuiltin() {
  listlock lock;
  // Another node may have created the list while this one waited for the lock.
  if (fileexists(boardfilename)) return;
  const listfiles& at = where();
  if (platform::isordinaryfile(at.list) || platform::isdirectory(at.list)) {
    // The file is there but cannot be opened for reading and writing: creating it over the
    // old one fails (and so ends the program) as it would without the lock, rather than
    // renaming the built-in list over the sysop's file.
    platform::OpenResult r = platform::openfile(
        at.list, platform::WriteOnly | platform::Create | platform::Truncate, platform::Share::DenyNone);
    if (!r.file.isopen()) failed(r.result);
    if (platform::FileResult written = r.file.write(builtinfile()); !written) failed(written);
    return;
  }
  if (platform::FileResult made = platform::replacefile(at.list, builtinfile(), listreplace()); !made)
    failed(made);
}

void loadboards() {
  boardstate& st = boards();
  resolvelist();
  if (!fileexists(boardfilename)) writebuiltin();
  platform::OpenResult r =
      platform::openfile(boardfilename, platform::ReadOnly, platform::Share::DenyNone);
  if (!r.file.isopen()) failed(r.result);
  readoutcome got = readboards(r.file);
  r.file.close();
  switch (got.result) {
    case readoutcome::ok: break;
    case readoutcome::corrupt: corruptionalert();
    case readoutcome::badnumber: colorcodes::filefailure(boardfilename, badnumbererror);
    case readoutcome::ioerror: colorcodes::fileerror(boardfilename, got.err);
  }
  st.boardlist = std::move(got.list);
  st.filelength = got.length;
  st.filehash = got.hash;
  st.listchanged = false;
  st.changes.clear();
}

bool listchanged() { return boards().listchanged; }

void saveboards() {
  boardstate& st = boards();
  if (!st.listchanged) return;
  {
    listlock lock;
    platform::OpenResult r =
        platform::openfile(where().list, platform::ReadOnly, platform::Share::DenyNone);
    if (r.file.isopen()) {
      uint64_t length = 0, hash = 0;
      int err = hashfile(r.file, length, hash);
      if (err) colorcodes::fileerror(where().list, err);
      if (length != st.filelength || hash != st.filehash) {
        // Once the file is known to read whole, this run's list is let go before the file's is
        // built, so that two long lists are never in memory at once.
        if (platform::FileResult back = r.file.seek(0); !back) failed(back);
        readoutcome check = checkboards(r.file);
        if (check.result == readoutcome::ioerror) colorcodes::fileerror(where().list, check.err);
        if (check.result == readoutcome::ok) {
          st.boardlist.reset();
          if (platform::FileResult back = r.file.seek(0); !back) failed(back);
          readoutcome now = readboards(r.file);
          if (now.result == readoutcome::ioerror) colorcodes::fileerror(where().list, now.err);
          if (now.result != readoutcome::ok) {
            // Damaged between the two readings, by something that takes no lock: it is left
            // as that left it.
            st.listchanged = false;
            st.changes.clear();
            return;
          }
          applychanges(now.list, st.changes);
          st.boardlist = std::move(now.list);
        }
      }
      r.file.close();
    } else if (!r.result.notfound()) {
      failed(r.result);
    }
    // Unchanged, missing or now unreadable: this run's own list is the best there is.
    replacelist(st.boardlist.get(), st.filelength, st.filehash);
  }
  st.listchanged = false;
  st.changes.clear();
}

}  // namespace boardlist
