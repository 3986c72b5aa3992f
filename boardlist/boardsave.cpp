// Loading the list at start-up and saving this run's changes at exit.
//
// A save never rewrites the file from a stale picture. Under the lock it checks by the file's
// identity (device, inode, size, modification and change times) whether DIALDEX.DAT is still
// the file this run read; only if not (another node has replaced it meanwhile) is the file read
// again, and the run's confirmed adds, deletes and sorts are applied, in order, to the list as
// the file now holds it. The result goes to a temporary file that is flushed and renamed over the list,
// so a crash at any instant leaves either the old or the new list.
//
// DIALDEX.DAT may be a symbolic link to a list that several nodes share. The lock and the
// temporary file then live beside the list itself, so that every node takes the same lock and
// the rename replaces the shared list while each node's link stays.

#include "boardlist/boardsave.h"

#include <cerrno>
#include <utility>

#include "boardlist/boardfile.h"
#include "boardlist/sort.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "colorcodes/fileerror.h"
#include "platform/eventlog.h"
#include "platform/doserrors.h"
#include "platform/fileidentity.h"
#include "platform/lockfile.h"
#include "platform/pathname.h"
#include "platform/replace.h"

namespace boardlist {

namespace {

// DOS "lock violation": the exit code when the wait for another node's save gives up.
constexpr int lockgaveupcode = platform::dos::lockviolation;

// Where the list, its lock and its temporary file are: beside the list the sysop's link leads
// to, resolved once, when the list is loaded at start-up, and never followed again.
struct listfiles {
  std::string list, lock, dir;
};

listfiles resolved;
// openlistlog has just resolved them for this run's loadboards, which need not look again.
bool resolvedforload = false;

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
  hooks.leaving = [] { return colorcodes::leaving(); };
  hooks.finishing = [] { return colorcodes::quitting(); };
  platform::setlockhooks(std::move(hooks));
}

void resolvelist() {
  installlockhooks();
  std::string list = platform::finalpath(boardfiles(), boardfilename);
  std::string dir(platform::pathparts(list, platform::Separators::host).dir);
  resolved = listfiles{list, dir + std::string(boardlockname), dir};
}

const listfiles& where() {
  if (resolved.list.empty()) resolvelist();
  return resolved;
}

}  // namespace

void openlistlog() {
  resolvelist();
  resolvedforload = true;
  platform::openeventlog("dialdex", where().dir + std::string(platform::eventlogname), where().list);
}

namespace {

[[noreturn]] void corruptionalert() {
  platform::logevent("damaged", {{"file", boardfilename}, {"action", "the door ended, the list left as it is"}});
  colorcodes::putcodedln("~JDIALDEX.DAT has been corrupted beyond readablilty!~B");
  colorcodes::putcodedln("Alert ~APell~B to this problem ~JAT ONCE!!!~B");
  colorcodes::putraw("\x1B[0m");
  colorcodes::endprogram(1);
}

[[noreturn]] void failed(const platform::FileResult& result) {
  colorcodes::fileerror(result.path, result.err, result.op);
}

// Holds the list lock for its lifetime. Something that is not a file in the lock file's place
// is named on the screen before the program ends, as every failed file operation is.
class listlock {
 public:
  listlock() {
    if (lock_.take(boardfiles(), where().lock, where().list) == platform::LockStatus::held) {
      // The backup's own temporaries too (".DIALDEX.BAK.<pid>-<n>", where the file system
      // cannot exchange two names), which a crash between two renames leaves.
      constexpr std::string_view temps[] = {boardtempname, ".DIALDEX.BAK"};
      platform::sweepleftovers(boardfiles(), where().dir, temps);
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
  options.backupname = boardbackupname;
  return options;
}

// Writes the list through the temporary file; notes the identity of what was written.
void replacelist(const boardtable& list, platform::fileidentity& id) {
  platform::Replacement r;
  if (platform::FileResult made = r.begin(boardfiles(), where().list, listreplace()); !made) failed(made);
  if (platform::FileResult written = writeboards(r.file(), list); !written) {
    r.abandon();
    failed(written);
  }
  if (platform::FileResult installed = r.install(); !installed) {
    r.abandon();
    failed(installed);
  }
  platform::OpenResult now =
      platform::openfile(boardfiles(), where().list, platform::ReadOnly | platform::NoFollow, platform::Share::DenyNone);
  if (!now.file.isopen() || !platform::identify(now.file, id)) id = {};
}

std::size_t findphone(const boardtable& list, std::string_view phone) {
  std::size_t i = 0;
  while (i < list.size() && list.phone(i) != phone) ++i;
  return i;
}

// Reads the list from an open DIALDEX.DAT, from its start, with the identity of what was read.
readoutcome readlist(platform::File& file, platform::fileidentity& id) {
  platform::identify(file, id);
  readoutcome got = readboards(file, id.size);
  // Changed in place while it was read: what was read may be neither version, so the save
  // must look at the file again.
  platform::fileidentity after;
  if (!platform::identify(file, after) || !platform::sameversion(id, after)) id.settled = false;
  return got;
}

}  // namespace

// Applies this run's changes, in order, to a list as another node left it. An added board whose
// phone is already listed is left out, as the add dialogue would have refused it; a deleted
// board that is gone or was changed meanwhile stays as the other node left it.
void applychanges(boardtable& list, const std::vector<listchange>& changes) {
  for (const listchange& c : changes) {
    switch (c.what) {
      case listchange::add:
        if (findphone(list, headof(c.board).phone) == list.size()) list.append(c.board);
        break;
      case listchange::remove:
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (list[i] == c.board) {
            list.erase(i);
            break;
          }
        }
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
  if (platform::isordinaryfile(boardfiles(), at.list) || platform::isdirectory(boardfiles(), at.list) ||
      platform::entrykind(boardfiles(), at.list) == platform::EntryKind::Other) {
    // The file is there but cannot be opened for reading and writing (or something that is
    // no file stands there, a FIFO say): creating it over the old one fails (and so ends the
    // program, naming the file) as it would without the lock, rather than renaming the
    // built-in list over what is there.
    platform::OpenResult r = platform::openfile(boardfiles(), 
        at.list, platform::WriteOnly | platform::Create | platform::Truncate, platform::Share::DenyNone);
    if (!r.file.isopen()) failed(r.result);
    if (platform::FileResult written = r.file.write(builtinfile()); !written) failed(written);
    return;
  }
  if (platform::FileResult made = platform::replacefile(boardfiles(), at.list, builtinfile(), listreplace()); !made)
    failed(made);
}

void loadboards() {
  boardstate& st = boards();
  if (!std::exchange(resolvedforload, false)) resolvelist();
  // Read where the sysop's link leads, and no further: a link found there is a co-user's. The
  // list that opens for reading and writing is there (fileexists) and is read from that open;
  // any other is made or refused as fileexists and writebuiltin decide.
  platform::OpenResult r =
      platform::openfile(boardfiles(), where().list, platform::ReadWrite | platform::NoFollow, platform::Share::DenyNone);
  if (!r.file.isopen()) {
    colorcodes::flushoutput();  // making the list waits for the lock and the disk
    if (!fileexists(boardfilename)) writebuiltin();
    r = platform::openfile(boardfiles(), where().list, platform::ReadOnly | platform::NoFollow, platform::Share::DenyNone);
    if (!r.file.isopen()) failed(r.result);
  }
  if (r.file.sizeatopen() >= slowloadbytes) colorcodes::flushoutput();
  platform::fileidentity id;
  readoutcome got = readlist(r.file, id);
  if (got.result == readoutcome::ok && !id.settled) {
    // Changed a moment ago: read once more when a later change could no longer go unseen in
    // the file's identity, so that the save can trust it instead of reading the file again.
    got = readoutcome{};
    colorcodes::flushoutput();
    platform::waitpastchange(boardfiles(), id);
    if (platform::FileResult back = r.file.seek(0); !back) failed(back);
    got = readlist(r.file, id);
  }
  r.file.close();
  switch (got.result) {
    case readoutcome::ok: break;
    case readoutcome::corrupt: corruptionalert();
    case readoutcome::badnumber: colorcodes::filefailure(boardfilename, platform::dos::badnumeric);
    case readoutcome::ioerror: colorcodes::fileerror(boardfilename, got.err);
  }
  st.boardlist = std::move(got.list);
  st.fileid = id;
  st.listchanged = false;
  st.sortpending = false;
  st.changes.clear();
}

bool listchanged() { return boards().listchanged; }

void finishsort() {
  boardstate& st = boards();
  if (!st.sortpending) return;
  const listchange& c = st.changes.back();
  sortlist(st.boardlist, c.key, c.forward);
  st.sortpending = false;
}

// A network file system client may still have the list another machine replaced under its
// name, or the old size and times of the list there: asked to fetch the file again, it sees what
// is there now, or says that the file it had is gone, and the save ends with that error instead
// of writing over the other machine's list. A list this node may not open for writing is left
// to the checks that follow.
namespace {
void refreshlist() {
  platform::OpenResult r = platform::openfile(boardfiles(), where().list, platform::ReadWrite | platform::NoFollow,
                                              platform::Share::DenyNone);
  if (!r.file.isopen()) return;
  if (platform::FileResult fresh = r.file.refreshview(); !fresh) failed(fresh);
}
}  // namespace

void saveboards() {
  boardstate& st = boards();
  if (!st.listchanged) return;
  finishsort();
  {
    listlock lock;
    refreshlist();
    platform::OpenResult r =
        platform::openfile(boardfiles(), where().list, platform::ReadOnly | platform::NoFollow, platform::Share::DenyNone);
    if (r.file.isopen()) {
      platform::fileidentity now;
      platform::identify(r.file, now);
      if (!platform::sameversion(now, st.fileid)) {
        // Another node may have saved since: this run's changes go onto the list as it is
        // now. A file damaged meanwhile is replaced by this run's own list.
        readoutcome got = readlist(r.file, now);
        if (got.result == readoutcome::ioerror) colorcodes::fileerror(where().list, got.err);
        if (got.result == readoutcome::ok) {
          applychanges(got.list, st.changes);
          st.boardlist = std::move(got.list);
        } else {
          platform::logevent("damaged", {{"file", boardfilename}, {"action", "replaced by this run's list"}});
        }
      }
      r.file.close();
    } else if (!r.result.notfound()) {
      failed(r.result);
    }
    // Unchanged, missing or now unreadable: this run's own list is the best there is.
    replacelist(st.boardlist, st.fileid);
  }
  st.listchanged = false;
  st.changes.clear();
}

void saveonquit() {
  colorcodes::beginquit();
  saveboards();
}

}  // namespace boardlist
