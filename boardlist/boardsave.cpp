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

#include "boardlist/boardfile.h"
#include "boardlist/commands.h"
#include "boardlist/sort.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "colorcodes/fileerror.h"

namespace boardlist {

namespace {

// Where the list, its lock and its temporary file are.
struct listfiles {
  std::string list, lock, temp, dir;
};

listfiles locatelist() {
  std::string list = platform::finalpath(boardfilename);
  std::size_t slash = list.rfind('/');
  if (slash == std::string::npos) {
    return {list, std::string(boardlockname), std::string(boardtempname), "."};
  }
  std::string dir = list.substr(0, slash + 1);
  return {list, dir + std::string(boardlockname), dir + std::string(boardtempname), dir};
}

[[noreturn]] void corruptionalert() {
  colorcodes::putcodedln("~JDIALDEX.DAT has been corrupted beyond readablilty!~B");
  colorcodes::putcodedln("Alert ~APell~B to this problem ~JAT ONCE!!!~B");
  colorcodes::putraw("\x1B[0m");
  colorcodes::endprogram(1);
}

// Holds the list lock for its lifetime.
class listlock {
 public:
  explicit listlock(const listfiles& where) {
    platform::OpenResult r = platform::openfile(
        where.lock, platform::ReadWrite | platform::Create, platform::Share::DenyNone);
    if (!r.file.isopen()) colorcodes::fileerror(where.lock, r.err);
    file_ = std::move(r.file);
    if (!file_.lockexclusive()) colorcodes::fileerror(where.lock, file_.lasterror());
  }

 private:
  platform::File file_;
};

// Writes the list through the temporary file; returns what was written for the next check.
void replacelist(const listfiles& where, const boardrec* list, uint64_t& length, uint64_t& hash) {
  platform::OpenResult r = platform::openfile(
      where.temp, platform::WriteOnly | platform::Create | platform::Truncate,
      platform::Share::DenyNone);
  if (!r.file.isopen()) colorcodes::fileerror(where.temp, r.err);
  // The new list keeps the access rights the sysop gave the old one.
  platform::OpenResult old =
      platform::openfile(where.list, platform::ReadOnly, platform::Share::DenyNone);
  if (old.file.isopen()) r.file.copymode(old.file);
  old.file.close();
  int err = writeboards(r.file, list, &length, &hash);
  if (err == 0 && !r.file.sync()) err = r.file.lasterror();
  r.file.close();
  if (err == 0) err = platform::renamefile(where.temp, where.list);
  if (err != 0) {
    platform::removefile(where.temp);
    colorcodes::fileerror(where.list, err);
  }
  platform::syncdirectory(where.dir);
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
  listfiles where = locatelist();
  listlock lock(where);
  // Another node may have created the list while this one waited for the lock.
  if (fileexists(boardfilename)) return;
  if (platform::isordinaryfile(where.list) || platform::isdirectory(where.list)) {
    // The file is there but cannot be opened for reading and writing: creating it over the
    // old one fails (and so ends the program) as it would without the lock, rather than
    // renaming the built-in list over the sysop's file.
    platform::OpenResult r = platform::openfile(
        where.list, platform::WriteOnly | platform::Create | platform::Truncate,
        platform::Share::DenyNone);
    if (!r.file.isopen()) colorcodes::fileerror(where.list, r.err);
    if (!r.file.write(builtinfile())) colorcodes::fileerror(where.list, r.file.lasterror());
    return;
  }
  platform::OpenResult r = platform::openfile(
      where.temp, platform::WriteOnly | platform::Create | platform::Truncate,
      platform::Share::DenyNone);
  if (!r.file.isopen()) colorcodes::fileerror(where.temp, r.err);
  int err = r.file.write(builtinfile()) && r.file.sync() ? 0 : r.file.lasterror();
  r.file.close();
  if (err == 0) err = platform::renamefile(where.temp, where.list);
  if (err != 0) {
    platform::removefile(where.temp);
    colorcodes::fileerror(where.list, err);
  }
  platform::syncdirectory(where.dir);
}

void loadboards() {
  boardstate& st = boards();
  if (!fileexists(boardfilename)) writebuiltin();
  platform::OpenResult r =
      platform::openfile(boardfilename, platform::ReadOnly, platform::Share::DenyNone);
  if (!r.file.isopen()) colorcodes::fileerror(boardfilename, r.err);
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
    listfiles where = locatelist();
    listlock lock(where);
    platform::OpenResult r =
        platform::openfile(where.list, platform::ReadOnly, platform::Share::DenyNone);
    if (r.file.isopen()) {
      uint64_t length = 0, hash = 0;
      int err = hashfile(r.file, length, hash);
      if (err) colorcodes::fileerror(where.list, err);
      if (length != st.filelength || hash != st.filehash) {
        // Once the file is known to read whole, this run's list is let go before the file's is
        // built, so that two long lists are never in memory at once.
        if (!r.file.seek(0)) colorcodes::fileerror(where.list, r.file.lasterror());
        readoutcome check = checkboards(r.file);
        if (check.result == readoutcome::ioerror) colorcodes::fileerror(where.list, check.err);
        if (check.result == readoutcome::ok) {
          st.boardlist.reset();
          if (!r.file.seek(0)) colorcodes::fileerror(where.list, r.file.lasterror());
          readoutcome now = readboards(r.file);
          if (now.result == readoutcome::ioerror) colorcodes::fileerror(where.list, now.err);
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
    } else if (r.error != platform::FileError::NotFound) {
      colorcodes::fileerror(where.list, r.err);
    }
    // Unchanged, missing or now unreadable: this run's own list is the best there is.
    replacelist(where, st.boardlist.get(), st.filelength, st.filehash);
  }
  st.listchanged = false;
  st.changes.clear();
}

}  // namespace boardlist
