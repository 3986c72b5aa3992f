#include "votefiles/store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/boundedread.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/lockfile.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "votefiles/config.h"
#include "votefiles/pack.h"

namespace voting {
namespace {

constexpr std::string_view journaltemp = "VOTING.JNT";

struct recordkind {
  std::string_view name;
  int64_t size;
};
constexpr std::array<recordkind, 3> kinds{{
    {uservotename, uservotesize}, {whovotedname, whovotedsize}, {commentsname, commentssize}}};

storeresult failure(const platform::FileResult& io) { return storeresult{storestatus::failed, io}; }

// ---- Spool files ---------------------------------------------------------------------------
//
// FORMIX keeps an application it could not append for want of the lock in a file of its own,
// "FORMIX-<pid>-<n>.SPL" beside CONFIG.DAT: "VSPL", the three records, FNV-1a checksum (4).

constexpr std::string_view spoolprefix = "FORMIX-";
constexpr std::string_view spoolsuffix = ".SPL";
constexpr std::size_t spoolsize = 4 + applicationsize + 4;

bool alldigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process number in a spool file's name; 0 when the name is not a spool file's.
int spoolpid(std::string_view name) {
  if (name.size() <= spoolprefix.size() + spoolsuffix.size() || name.substr(0, spoolprefix.size()) != spoolprefix ||
      name.substr(name.size() - spoolsuffix.size()) != spoolsuffix)
    return 0;
  std::string_view middle = name.substr(spoolprefix.size(), name.size() - spoolprefix.size() - spoolsuffix.size());
  std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || !alldigits(middle.substr(0, dash)) || !alldigits(middle.substr(dash + 1)) ||
      dash > 9)
    return 0;
  int pid = 0;
  for (char c : middle.substr(0, dash)) pid = pid * 10 + (c - '0');
  return pid;
}

bool isspoolname(std::string_view name) { return spoolpid(name) > 0; }

// ---- The journal -------------------------------------------------------------------------
//
// A change is written here, complete, before the first record file is touched; the next
// holder of the lock carries it out again (every step can be repeated) and then deletes it.
//
//   "VJNL" kind(1)  then for kind 'P' (records put in place):
//     three offsets (8 each), truncate-after (1), count (8, -1 = unchanged), the three records
//   for kind 'R' (UTEMP.DAT, VTEMP.DAT, CTEMP.DAT renamed over the record files): count (8)
//   for kind 'N' (as 'R', temporary files of other names): count (8), then each of the three
//     names as a length (1) and its bytes
//   for 'P' of an application kept in a spool file: "S", the spool file's name as a length (1)
//     and its bytes
//   for 'R' and 'N', when the removal carries a note (votefiles::notewithremoval): "M", the
//     note's length (4) and its bytes
//   FNV-1a checksum (4) of everything before it.

// The longest journal there is (kind 'P' from a spool file; a removal's, even with the longest
// note and names, is shorter); a longer file is damaged and is never read.
constexpr std::size_t journalmax = 4 + 1 + 24 + 1 + 8 + applicationsize + 2 + 255 + 4;
static_assert(4 + 1 + 8 + 3 * 256 + 5 + notemax + 4 <= journalmax);

struct journal {
  char kind = 'P';
  std::array<int64_t, 3> offsets{};
  bool truncateafter = false;
  int64_t count = -1;
  std::array<unsigned char, applicationsize> records{};
  tempnames temps = standardtemps();
  std::string note;  // 'R' and 'N': delivered with the removal (empty: none)
  std::string spool;  // 'P': the spool file the append came from, removed with it (empty: none)
};

notesender& sender() {
  static notesender send;
  return send;
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get32(std::string_view in, std::size_t pos) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  return v;
}

// The note section at `at` of a removal's journal body, which must end the body.
bool decodenote(std::string_view body, std::size_t at, journal& j) {
  if (at == body.size()) return true;
  if (body.size() < at + 5 || body[at] != 'M') return false;
  std::size_t length = get32(body, at + 1);
  if (length == 0 || length > notemax || body.size() != at + 5 + length) return false;
  j.note.assign(body.substr(at + 5));
  return true;
}

uint32_t checksum(std::span<const unsigned char> bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 16777619u;
  }
  return h;
}

void put64(std::string& out, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int64_t get64(std::string_view in, std::size_t pos) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  return static_cast<int64_t>(u);
}

std::string encodejournal(const journal& j) {
  std::string out = "VJNL";
  out += j.kind;
  if (j.kind == 'P') {
    for (int64_t off : j.offsets) put64(out, off);
    out += static_cast<char>(j.truncateafter ? 1 : 0);
    put64(out, j.count);
    out.append(reinterpret_cast<const char*>(j.records.data()), j.records.size());
    if (!j.spool.empty()) {
      out += 'S';
      out += static_cast<char>(j.spool.size());
      out += j.spool;
    }
  } else {
    put64(out, j.count);
    if (j.kind == 'N') {
      for (const std::string& name : j.temps) {
        out += static_cast<char>(name.size());
        out += name;
      }
    }
    if (!j.note.empty()) {
      out += 'M';
      put32(out, static_cast<uint32_t>(j.note.size()));
      out += j.note;
    }
  }
  uint32_t sum = checksum(std::span(reinterpret_cast<const unsigned char*>(out.data()), out.size()));
  for (int i = 0; i < 4; ++i) out += static_cast<char>((sum >> (8 * i)) & 0xFF);
  return out;
}

std::optional<journal> decodejournal(std::string_view in) {
  if (in.size() < 9 || in.substr(0, 4) != "VJNL") return std::nullopt;
  std::string_view body = in.substr(0, in.size() - 4);
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum |= static_cast<uint32_t>(static_cast<unsigned char>(in[body.size() + i])) << (8 * i);
  if (checksum(std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size())) != sum)
    return std::nullopt;
  journal j;
  j.kind = body[4];
  constexpr std::size_t appendsize = 5 + 24 + 1 + 8 + applicationsize;
  if (j.kind == 'P' && body.size() >= appendsize) {
    for (int i = 0; i < 3; ++i) j.offsets[i] = get64(body, 5 + 8 * i);
    j.truncateafter = body[29] != 0;
    j.count = get64(body, 30);
    std::memcpy(j.records.data(), body.data() + 38, applicationsize);
    if (body.size() == appendsize) return j;
    std::size_t length = body.size() > appendsize + 2 ? static_cast<unsigned char>(body[appendsize + 1]) : 0;
    if (body[appendsize] != 'S' || length == 0 || body.size() != appendsize + 2 + length) return std::nullopt;
    j.spool.assign(body.substr(appendsize + 2));
    if (!isspoolname(j.spool)) return std::nullopt;
    return j;
  }
  if (j.kind == 'R' && body.size() >= 5 + 8) {
    j.count = get64(body, 5);
    if (decodenote(body, 13, j)) return j;
    return std::nullopt;
  }
  if (j.kind == 'N' && body.size() > 5 + 8) {
    j.count = get64(body, 5);
    std::size_t at = 13;
    for (std::string& name : j.temps) {
      if (at >= body.size()) return std::nullopt;
      std::size_t length = static_cast<unsigned char>(body[at++]);
      if (length == 0 || at + length > body.size()) return std::nullopt;
      name.assign(body.substr(at, length));
      if (name.find_first_of("/\\") != std::string::npos) return std::nullopt;
      at += length;
    }
    if (decodenote(body, at, j)) return j;
  }
  return std::nullopt;
}

std::span<const unsigned char> recordpart(const std::array<unsigned char, applicationsize>& all, int i) {
  std::size_t start = i == 0 ? 0 : i == 1 ? uservotesize : uservotesize + whovotedsize;
  return std::span(all.data() + start, static_cast<std::size_t>(kinds[i].size));
}

// Opens a voting file of `dir` without following a link; a file that `mode` creates gets
// CONFIG.DAT's mode.
platform::OpenResult openvoting(platform::FileSystem& fs, std::string_view dir, std::string_view name, unsigned mode) {
  return platform::openfile(fs, joinname(dir, name), mode | platform::NoFollow, platform::Share::DenyNone,
                            joinname(dir, configname));
}

// Whether a removal's renames have begun: its temporaries are all made before its journal, and
// only its renames (or a sweep, never while the journal is there) take one away. A removal that
// has begun had its note delivered first.
bool removalbegun(platform::FileSystem& fs, std::string_view dir, const journal& j) {
  for (const std::string& name : j.temps) {
    if (platform::entrykind(fs, joinname(dir, name)) != platform::EntryKind::File) return true;
  }
  return false;
}

// Carries out a journal; every step may already have been done by an interrupted run (`again`).
// A removal's note is delivered before the removal is made: when it cannot be, nothing is
// changed and the result is untold.
storeresult applyjournal(platform::FileSystem& fs, std::string_view dir, const journal& j, bool again) {
  if (!j.note.empty() && !(again && removalbegun(fs, dir, j)) && (!sender() || !sender()(j.note, again)))
    return storeresult{storestatus::untold, {}};
  if (j.kind == 'P') {
    for (int i = 0; i < 3; ++i) {
      platform::OpenResult r = openvoting(fs, dir, kinds[i].name, platform::ReadWrite | platform::Create);
      if (!r.file.isopen()) return failure(r.result);
      // A network client that still had a record file another machine replaced under its name
      // would write into the old one: the journal stays, for a run that sees the new one.
      platform::FileResult done = r.file.refreshview();
      if (done) done = r.file.writeat(j.offsets[i], recordpart(j.records, i));
      if (done && j.truncateafter) done = r.file.truncate(j.offsets[i] + kinds[i].size);
      if (done) done = r.file.sync();
      if (!done) return failure(done);
    }
  } else {
    storeresult moved = replacefiles(fs, dir, j.temps);
    if (moved.status != storestatus::ok) return moved;
  }
  if (j.count >= 0) {
    if (platform::FileResult counted = writecount(fs, dir, j.count); !counted) return failure(counted);
  }
  if (!j.spool.empty()) {
    // Stored: the application leaves its spool file, once (the file is gone when this is redone).
    platform::FileResult removed = platform::removefile(fs, joinname(dir, j.spool));
    if (!removed && !removed.notfound()) return failure(removed);
  }
  return {};
}

// Makes a change durable: journal first, then the change, then the journal is dropped. Once
// the journal is written (`committed`) the change happens, if not now then in the next run.
struct commitresult {
  bool committed = false;
  storeresult result;
  bool journalleft = false;  // not committed, yet the journal could not be removed
};

commitresult commit(platform::FileSystem& fs, std::string_view dir, const journal& j) {
  std::string path = joinname(dir, journalname);
  std::string model = joinname(dir, configname);
  platform::ReplaceOptions options;
  options.tempname = journaltemp;
  options.modelpath = model;
  if (platform::FileResult written = platform::replacefile(fs, path, encodejournal(j), options); !written)
    return {false, failure(written)};
  storeresult done = applyjournal(fs, dir, j, false);
  if (done.status == storestatus::untold) {
    // Its note could not be delivered: the change is not made, now or by a later run.
    return {false, done, !platform::removefile(fs, path)};
  }
  if (done.status != storestatus::ok) return {true, done};  // left for the next run to finish
  // Not flushed: a journal that outlives a power loss is only carried out once more, and the
  // next journal's own flush of the directory makes this removal durable before it.
  platform::removefile(fs, path);
  return {true, {}};
}

// Carries out the journal a run left at `path`, or drops it when it is damaged, and removes it.
// Out of line: a journal is large, and the usual look that finds none, with the sweep it makes,
// is not to run below its frame on the stack.
[[gnu::noinline]] storeresult carryoutjournal(platform::FileSystem& fs, std::string_view dir, const std::string& path) {
  std::string bytes;
  // A journal too long to be one is damaged: dropped unread, like one that fails its check.
  platform::FileResult read = platform::readbounded(fs, path, journalmax, bytes, platform::NoFollow);
  if (!read && read.err != EFBIG) return failure(read);
  if (std::optional<journal> j = decodejournal(bytes)) {
    // A removal whose note cannot be delivered now is dropped whole: neither happens.
    storeresult done = applyjournal(fs, dir, *j, true);
    if (done.status != storestatus::ok && done.status != storestatus::untold) return done;
    platform::logevent("recovered", {{"file", journalname}, {"action", done.status == storestatus::ok
                                                                           ? "an unfinished change completed"
                                                                           : "a decision whose message could not be sent dropped"}});
  } else {
    platform::logevent("damaged", {{"file", journalname}, {"action", "dropped unread, the files left as they were"}});
  }
  platform::removefile(fs, path);
  return {};
}

// Finishes whatever an earlier holder of the lock left undone. With `sweep`, or after a
// journal was carried out, the temporary files of a change that never committed go too; a
// later removal empties them anyway, so the frequent operations skip the sweep.
// `listed` gets the directory's names when the sweep listed it. With `listfirst` (a sweep on a
// local file system, whose listing is as current as a look at one name) the directory is listed
// before the journal is looked for, and a listing without the journal's name is the look.
storeresult recoverlocked(platform::FileSystem& fs, std::string_view dir, bool sweep, bool listfirst,
                          bool& recovered, std::optional<std::vector<std::string>>& listed) {
  std::string path = joinname(dir, journalname);
  platform::EntryKind journalentry = platform::EntryKind::None;
  if (listfirst) listed = platform::listdirectory(fs, dir);
  bool listedwithout = listed && std::find(listed->begin(), listed->end(), journalname) == listed->end();
  // A journal that cannot be looked for may be there: nothing is changed before it is known.
  if (!listedwithout) {
    if (platform::FileResult looked = platform::lookentry(fs, path, journalentry); !looked) return failure(looked);
  }
  // What follows changes the directory: the sweep lists it again.
  if (journalentry == platform::EntryKind::Link || journalentry == platform::EntryKind::File) listed.reset();
  if (journalentry == platform::EntryKind::Link) {
    // Never one of ours: the doors make no links. Removed, so that it stops no change.
    platform::removefile(fs, path);
    platform::logevent("damaged", {{"file", journalname}, {"action", "a link, removed"}});
    sweep = true;
  } else if (journalentry == platform::EntryKind::File) {
    recovered = true;
    if (storeresult done = carryoutjournal(fs, dir, path); done.status != storestatus::ok) return done;
    sweep = true;
  }
  if (!sweep) return {};
  constexpr std::string_view leftovers[] = {utempname, vtempname, ctempname, journaltemp, configtempname};
  platform::sweepleftovers(fs, dir, leftovers, listed);
  return {};
}

// ---- What the lock's holders keep in VOTING.LCK --------------------------------------------
//
// Three counters, 8 bytes each, little-endian, so that a run can keep the record files open
// between operations and need not look for a journal while nothing happened:
//   pending   1 from before a journal is written (flushed then, so that a crash at any later
//             instant leaves it set) until the journal is gone; else 0
//   changes   raised by every change to the record files
//   replaced  raised when the record files were replaced by new ones (a removal)
// A lock file that is empty or short reads as zeros. A run's first operation looks for a journal
// whatever pending says: a power loss may have cost the write that set it.

struct lockstate {
  int64_t pending = 0;
  int64_t changes = 0;
  int64_t replaced = 0;
};

constexpr std::size_t lockstatesize = 24;

lockstate readstate(platform::File& lock) {
  std::string bytes(lockstatesize, '\0');
  platform::FileResult read =
      lock.readat(0, std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
  lockstate s;
  if (!read) {
    // Not yet written is all zeros; a file that cannot be read says nothing, so look.
    s.pending = read.err == ENODATA ? 0 : 1;
    return s;
  }
  s.pending = get64(bytes, 0);
  s.changes = get64(bytes, 8);
  s.replaced = get64(bytes, 16);
  return s;
}

platform::FileResult writestate(platform::File& lock, const lockstate& s, bool flush) {
  std::string bytes;
  put64(bytes, s.pending);
  put64(bytes, s.changes);
  put64(bytes, s.replaced);
  platform::FileResult done = lock.writeat(0, std::span(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        bytes.size()));
  if (done && flush) done = lock.sync();
  return done;
}

// The names in the voting directory that only TALLIX and FORMIX make, always so spelled.
void declareownnames() {
  static const bool declared = [] {
    static constexpr std::string_view names[] = {lockname,  journalname, journaltemp,   utempname,
                                                 vtempname, ctempname,   configtempname};
    platform::ownnames(names);
    return true;
  }();
  (void)declared;
}

class votinglock;
// Appends the applications FORMIX kept in spool files, under the lock. `listed`: the
// directory's names as the sweep under this lock found them, when it listed them.
void appendspools(platform::FileSystem& fs, std::string_view dir, votinglock& lock,
                  std::optional<std::vector<std::string>> listed);

// The voting lock, taken on `lock` (open for a run, or for one operation) at construction and
// let go at destruction, with the state it guards. A change left pending, or with `full` any
// journal, is put in order first; `full` also sweeps up temporary files.
class votinglock {
 public:
  votinglock(platform::FileSystem& fs, platform::LockFile& lock, std::string_view dir, bool full)
      : lock_(lock) {
    declareownnames();
    platform::LockStatus taken = lock_.take(fs, joinname(dir, lockname), joinname(dir, configname));
    if (taken != platform::LockStatus::held) {
      result = failure(lock_.result());
      if (taken != platform::LockStatus::failed) result.status = storestatus::nolock;
      return;
    }
    state = readstate(lock_.file());
    if (!seesthrough(dir)) return;
    if (!full && state.pending == 0) return;
    bool recovered = false;
    std::optional<std::vector<std::string>> listed;
    result = recoverlocked(fs, dir, full, full && !lock_.file().clientcaches(), recovered, listed);
    if (result.status == storestatus::ok && (state.pending != 0 || recovered)) {
      // Whatever the journal did, the files may have changed or been replaced.
      state = {0, state.changes + 1, state.replaced + 1};
      writestate(lock_.file(), state, false);  // failing, pending stays: the next holder looks again
    }
    if (full && result.status == storestatus::ok) appendspools(fs, dir, *this, std::move(listed));
  }
  ~votinglock() { lock_.unlock(); }
  votinglock(const votinglock&) = delete;
  votinglock& operator=(const votinglock&) = delete;

  // Before a journal is written: marks the change pending, durably.
  platform::FileResult beginchange() {
    state.pending = 1;
    return writestate(lock_.file(), state, true);
  }
  // The change is complete and its journal gone.
  void endchange(bool replaced) {
    state = {0, state.changes + 1, state.replaced + (replaced ? 1 : 0)};
    writestate(lock_.file(), state, false);
  }
  // Nothing was changed after all.
  void abandonchange() {
    state.pending = 0;
    writestate(lock_.file(), state, false);
  }

  storeresult result;
  lockstate state;

 private:
  // A network file system whose client caches outlive another machine's unlock serves the
  // counters as they were before that machine's last change; the files it guards would be as
  // old, and a change made on them would overwrite that machine's. The counters are read again
  // after the client was made to fetch them from the server: when they differ, this node's
  // view is stale, and the operation is refused (ESTALE on the lock file) instead. A local file
  // system has no such cache: what was read is what the last holder wrote.
  bool seesthrough(std::string_view dir) {
    if (!lock_.file().clientcaches()) return true;
    if (platform::FileResult refreshed = lock_.file().refreshview(); !refreshed) {
      result = failure(refreshed);
      return false;
    }
    lockstate fresh = readstate(lock_.file());
    if (fresh.pending == state.pending && fresh.changes == state.changes && fresh.replaced == state.replaced)
      return true;
    result = failure(platform::failure(platform::FileOp::Read, joinname(dir, lockname), ESTALE));
    return false;
  }

  platform::LockFile& lock_;
};

using recordfiles = std::array<platform::File, 3>;

storeresult openrecordfiles(platform::FileSystem& fs, std::string_view dir, unsigned mode, recordfiles& files) {
  recordfiles opened;
  for (int i = 0; i < 3; ++i) {
    platform::OpenResult r = openvoting(fs, dir, kinds[i].name, mode);
    if (!r.file.isopen()) return failure(r.result);
    opened[i] = std::move(r.file);
  }
  files = std::move(opened);
  return {};
}

// A read that failed for another reason than meeting the end of the file is noted in
// `trouble` (the first such failure); true when the read succeeded.
bool readok(const platform::FileResult& r, platform::FileResult& trouble) {
  if (!r && r.err != ENODATA && trouble.ok()) trouble = r;
  return r.ok();
}

// The whole records in a file; 0, with `trouble` noted, when its size cannot be had.
int64_t recordcount(platform::File& f, int64_t size, platform::FileResult& trouble) {
  int64_t length = f.size();
  if (length < 0 && trouble.ok()) trouble = platform::failure(platform::FileOp::Read, f.path(), EIO);
  return length < 0 ? 0 : length / size;
}

// Reads the application at `slot`. False when USERVOTE.DAT has no full record there, or a
// read failed (noted in `trouble`); a record missing from one of the other two files reads as
// zero bytes. With `next`, the identity of the application after it comes in the same read;
// `havenext` says whether there is one.
bool readslot(recordfiles& files, int64_t slot, std::array<unsigned char, applicationsize>& bytes,
              platform::FileResult& trouble, std::array<unsigned char, identitysize>* next = nullptr,
              bool* havenext = nullptr) {
  bool withnext = false;
  if (next) {
    // Read where WHOVOTED.DAT's record goes next, which overwrites the identity once it is
    // copied out: no buffer of its own on the stack.
    static_assert(identitysize <= whovotedsize);
    withnext = files[0].readat(slot * uservotesize, std::span(bytes.data(), uservotesize + identitysize)).ok();
    if (withnext) std::copy_n(bytes.begin() + uservotesize, identitysize, next->begin());
    *havenext = withnext;
  }
  std::fill(bytes.begin() + (withnext ? uservotesize : 0), bytes.end(), 0);
  if (!withnext && !readok(files[0].readat(slot * uservotesize, std::span(bytes.data(), uservotesize)), trouble))
    return false;
  readok(files[1].readat(slot * whovotedsize, std::span(bytes.data() + uservotesize, whovotedsize)), trouble);
  readok(files[2].readat(slot * commentssize, std::span(bytes.data() + uservotesize + whovotedsize, commentssize)),
         trouble);
  return trouble.ok();
}

void decodeall(const std::array<unsigned char, applicationsize>& bytes, application& app) {
  decode(std::span<const unsigned char, uservotesize>(bytes.data(), uservotesize), app.user);
  decode(std::span<const unsigned char, whovotedsize>(bytes.data() + uservotesize, whovotedsize), app.who);
  decode(std::span<const unsigned char, commentssize>(bytes.data() + uservotesize + whovotedsize, commentssize),
         app.notes);
}

void encodeall(const application& app, std::array<unsigned char, applicationsize>& bytes) {
  encode(app.user, std::span<unsigned char, uservotesize>(bytes.data(), uservotesize));
  encode(app.who, std::span<unsigned char, whovotedsize>(bytes.data() + uservotesize, whovotedsize));
  encode(app.notes,
         std::span<unsigned char, commentssize>(bytes.data() + uservotesize + whovotedsize, commentssize));
}

// The slot of the application whose identity is `id`: removals only ever move an application
// towards slot 0, so the search runs from `hint` downwards. -1 when it is gone.
int64_t locate(platform::File& uservote, int64_t hint, std::span<const unsigned char, identitysize> id,
               platform::FileResult& trouble) {
  int64_t top = std::min(hint, recordcount(uservote, uservotesize, trouble) - 1);
  constexpr int64_t batch = 64;
  std::vector<unsigned char> buf;
  while (top >= 0) {
    int64_t low = std::max<int64_t>(0, top - batch + 1);
    buf.resize(static_cast<std::size_t>((top - low + 1) * uservotesize));
    if (!readok(uservote.readat(low * uservotesize, buf), trouble)) return -1;
    for (int64_t k = top; k >= low; --k) {
      const unsigned char* rec = buf.data() + (k - low) * uservotesize;
      if (std::equal(id.begin(), id.end(), rec)) return k;
    }
    top = low - 1;
  }
  return -1;
}

}  // namespace

votefiles::votefiles(platform::FileSystem& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}

votefiles::~votefiles() = default;

void setnotesender(notesender send) { sender() = std::move(send); }

void votefiles::notewithremoval(std::string note) { note_ = std::move(note); }

storeresult recoverfiles(platform::FileSystem& fs, std::string_view dir) {
  platform::LockFile lock;
  return votinglock(fs, lock, dir, true).result;
}

storeresult votefiles::catchup(int64_t changes, int64_t replaced, bool& moved) {
  moved = changes != seenchanges_ || replaced != seenreplaced_;
  if (!records_[0].isopen() || replaced != seenreplaced_) {
    // Replaced by another run: the files this run holds are the old ones.
    if (storeresult opened = openrecordfiles(fs_, dir_, platform::ReadWrite, records_); opened.status != storestatus::ok)
      return opened;
  }
  seenchanges_ = changes;
  seenreplaced_ = replaced;
  return {};
}

storeresult votefiles::openfiles() { return openlocked(nullptr, nullptr); }

storeresult votefiles::openfiles(application& first, storeresult& firstread) {
  return openlocked(&first, &firstread);
}

storeresult votefiles::openlocked(application* first, storeresult* firstread) {
  votinglock lock(fs_, lock_, dir_, true);
  if (lock.result.status != storestatus::ok) return lock.result;
  storeresult opened = openrecordfiles(fs_, dir_, platform::ReadWrite, records_);
  if (opened.status != storestatus::ok) return opened;
  seenchanges_ = lock.state.changes;
  seenreplaced_ = lock.state.replaced;
  if (first) {
    rewindfiles();
    *firstread = readlocked(lock.state.changes, lock.state.replaced, *first);
  }
  return {};
}

void votefiles::rewindfiles() {
  slot_ = -1;
  atremoved_ = false;
  havenext_ = false;
}

storeresult votefiles::readapplication(application& app) {
  votinglock lock(fs_, lock_, dir_, !records_[0].isopen());
  if (lock.result.status != storestatus::ok) return lock.result;
  return readlocked(lock.state.changes, lock.state.replaced, app);
}

storeresult votefiles::readlocked(int64_t changes, int64_t replaced, application& app) {
  bool moved = false;
  storeresult ready = catchup(changes, replaced, moved);
  if (ready.status != storestatus::ok) return ready;
  // A read that fails is told as such, never taken for the end of the applications.
  platform::FileResult trouble;
  int64_t next = 0;
  if (slot_ >= 0 && !moved) {
    next = atremoved_ ? slot_ : slot_ + 1;
  } else if (slot_ >= 0) {
    int64_t found = atremoved_ ? -1 : locate(records_[0], slot_, identity_, trouble);
    if (found >= 0) {
      next = found + 1;
    } else {
      // Gone (decided here or elsewhere): go on with the one that followed it, wherever
      // removals before it have moved it.
      int64_t follower = havenext_ ? locate(records_[0], slot_ + 1, nextidentity_, trouble) : -1;
      next = follower >= 0 ? follower : slot_;
    }
  }
  std::array<unsigned char, applicationsize> bytes;
  bool read = trouble.ok() && readslot(records_, next, bytes, trouble, &nextidentity_, &havenext_);
  if (!trouble.ok()) return failure(trouble);
  if (!read) {
    // Stay just behind the last application so that another call also ends here.
    slot_ = next;
    atremoved_ = true;
    havenext_ = false;
    return storeresult{storestatus::end, {}};
  }
  decodeall(bytes, app);
  std::copy_n(bytes.begin(), identitysize, identity_.begin());
  slot_ = next;
  atremoved_ = false;
  return {};
}

changeresult votefiles::changeapplication(application& app, const changefn& decide) {
  changeresult out;
  votinglock lock(fs_, lock_, dir_, !records_[0].isopen());
  if (lock.result.status != storestatus::ok) {
    out.result = lock.result;
    return out;
  }
  bool moved = false;
  storeresult ready = catchup(lock.state.changes, lock.state.replaced, moved);
  // Before a change, make sure the files held are still the ones at the record files' names:
  // a sysop may have moved one away or put another in its place by hand.
  for (int i = 0; i < 3 && ready.status == storestatus::ok; ++i) {
    platform::FileResult here = records_[i].isat(joinname(dir_, kinds[i].name));
    if (here.err == ESTALE) {
      ready = openrecordfiles(fs_, dir_, platform::ReadWrite, records_);
      moved = true;
    } else if (!here) {
      ready = failure(here);
    }
  }
  if (ready.status != storestatus::ok) {
    out.result = ready;
    return out;
  }
  // The change is made on what the server holds: a client that cached an in-place change from
  // another machine would otherwise write its old bytes back over it, and one that still had a
  // replaced record file under its name would write into the old file.
  for (auto& f : records_) {
    if (platform::FileResult fresh = f.refreshview(); !fresh) {
      out.result = failure(fresh);
      return out;
    }
  }
  std::array<unsigned char, applicationsize> bytes;
  // A read that fails ends the change, told as such: the application is not taken for gone.
  platform::FileResult trouble;
  auto isours = [&](int64_t at) {
    return at >= 0 && readslot(records_, at, bytes, trouble) &&
           std::equal(identity_.begin(), identity_.end(), bytes.begin());
  };
  int64_t found = slot_ < 0 || atremoved_ ? -1 : moved ? locate(records_[0], slot_, identity_, trouble) : slot_;
  if (found >= 0 && !isours(found) && !moved && trouble.ok()) found = locate(records_[0], slot_, identity_, trouble);
  bool ours = trouble.ok() && found >= 0 && isours(found);
  if (!trouble.ok()) {
    out.result = failure(trouble);
    return out;
  }
  if (!ours) {
    atremoved_ = slot_ >= 0;
    out.result.status = storestatus::gone;
    return out;
  }
  slot_ = found;
  application current;
  decodeall(bytes, current);
  note_.clear();
  change what = decide(current);
  if (what == change::writeback) {
    journal j;
    encodeall(current, j.records);
    for (int i = 0; i < 3; ++i) j.offsets[i] = found * kinds[i].size;
    if (platform::FileResult begun = lock.beginchange(); !begun) {
      out.result = failure(begun);
      return out;
    }
    commitresult c = commit(fs_, dir_, j);
    if (!c.committed) {
      lock.abandonchange();
      out.result = c.result;
      return out;
    }
    out.unfinished = c.result;
    if (c.result.status == storestatus::ok) lock.endchange(false);  // else the next holder finishes it
    std::copy_n(j.records.begin(), identitysize, identity_.begin());
  } else if (what == change::remove) {
    // The count written is what the files hold afterwards, so a count that disagreed with
    // the records (a file cut short, a hand-edited CONFIG.DAT) is right again from here on.
    int64_t applications = recordcount(records_[0], uservotesize, trouble);
    if (!trouble.ok()) {
      out.result = failure(trouble);
      return out;
    }
    journal j;
    storeresult copied = copytotemp(fs_, dir_, found, applications, j.temps);
    if (copied.status != storestatus::ok) {
      out.result = copied;
      return out;
    }
    j.kind = j.temps == standardtemps() ? 'R' : 'N';
    j.count = applications - 1;
    j.note = std::move(note_);
    note_.clear();
    if (platform::FileResult begun = lock.beginchange(); !begun) {
      out.result = failure(begun);
      return out;
    }
    commitresult c = commit(fs_, dir_, j);
    if (!c.committed) {
      if (!c.journalleft) lock.abandonchange();
      out.result = c.result;
      return out;
    }
    out.unfinished = c.result;
    if (c.result.status == storestatus::ok) {
      lock.endchange(true);
      // The files held until now are the replaced ones. Kept open, their space is freed when
      // they are closed, at the end of the run or at the next removal, not while the caller
      // waits for the screen that follows this one.
      recordfiles replaced = std::move(records_);
      if (openrecordfiles(fs_, dir_, platform::ReadWrite, records_).status == storestatus::ok) {
        retired_ = std::move(replaced);
      } else {
        records_ = std::move(replaced);  // the next operation opens them again and says why not
        seenreplaced_ = -1;
      }
    }
    atremoved_ = true;
    ++removed_;
  }
  if (out.unfinished.status == storestatus::ok) {
    if (seenreplaced_ >= 0) seenreplaced_ = lock.state.replaced;
    seenchanges_ = lock.state.changes;
  }
  out.done = what;
  app = current;
  return out;
}

namespace {

// True when all three records of an append's journal are on file at their places.
bool recordsinplace(platform::FileSystem& fs, std::string_view dir, const journal& j) {
  for (int i = 0; i < 3; ++i) {
    platform::OpenResult r = openvoting(fs, dir, kinds[i].name, platform::ReadOnly);
    std::array<unsigned char, whovotedsize> got{};
    auto want = recordpart(j.records, i);
    auto into = std::span(got.data(), want.size());
    if (!r.file.isopen() || !r.file.readat(j.offsets[i], into) || !std::equal(want.begin(), want.end(), into.begin()))
      return false;
  }
  return true;
}


// The journal `j` of an append of the records later put in j.records, and the record files'
// sizes before it. CONFIG.DAT first: without it nothing is created; the record files are created
// when missing.
storeresult prepareappend(platform::FileSystem& fs, std::string_view dir, journal& j, std::array<int64_t, 3>& before) {
  std::string configtext;
  if (platform::FileResult read = platform::readbounded(fs, joinname(dir, configname), configmaxbytes, configtext,
                                                             platform::NoFollow);
      !read)
    return failure(read);
  recordfiles files;
  if (storeresult opened = openrecordfiles(fs, dir, platform::ReadWrite | platform::Create, files);
      opened.status != storestatus::ok)
    return opened;
  j.kind = 'P';
  j.truncateafter = true;
  // The new application takes the slot after the last full record of USERVOTE.DAT in all three
  // files, so its records stay together even when damage left the files of unequal length; a
  // record cut short at the end is overwritten, as it can never be read as an application.
  platform::FileResult trouble;
  int64_t slot = recordcount(files[0], uservotesize, trouble);
  // The slot must be free on the server, not only in this client's cached size.
  for (auto& f : files) {
    if (platform::FileResult fresh = f.refreshview(); !fresh) return failure(fresh);
  }
  if (trouble.ok() && recordcount(files[0], uservotesize, trouble) != slot)
    return failure(platform::failure(platform::FileOp::Read, joinname(dir, uservotename), ESTALE));
  for (int i = 0; i < 3; ++i) {
    before[i] = files[i].size();
    if (before[i] < 0 && trouble.ok()) trouble = platform::failure(platform::FileOp::Read, files[i].path(), EIO);
    j.offsets[i] = slot * kinds[i].size;
  }
  j.count = slot + 1;  // the applications on file afterwards, whatever the old count said
  if (!trouble.ok()) return failure(trouble);  // never an append at a slot guessed
  return {};
}

// The application kept in spool file `name`, when it is whole (nullopt otherwise).
std::optional<std::array<unsigned char, applicationsize>> readspool(platform::FileSystem& fs, std::string_view dir,
                                                                     std::string_view name) {
  std::string bytes;
  if (!platform::readbounded(fs, joinname(dir, name), spoolsize, bytes, platform::NoFollow) ||
      bytes.size() != spoolsize || bytes.substr(0, 4) != "VSPL")
    return std::nullopt;
  std::string_view body = std::string_view(bytes).substr(0, spoolsize - 4);
  uint32_t sum = get32(bytes, spoolsize - 4);
  if (checksum(std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size())) != sum) return std::nullopt;
  std::array<unsigned char, applicationsize> records;
  std::memcpy(records.data(), bytes.data() + 4, applicationsize);
  return records;
}

// Appends the application kept in spool file `name` and removes the file; false when the
// appends are to stop here (the files could not take it: the file stays for a later run). Out
// of line, as carryoutjournal is.
[[gnu::noinline]] bool appendspool(platform::FileSystem& fs, std::string_view dir, votinglock& lock,
                                   const std::string& name) {
  std::string path = joinname(dir, name);
  platform::EntryKind kind = platform::entrykind(fs, path);
  if (kind == platform::EntryKind::Link) platform::removefile(fs, path);  // never one of ours
  if (kind != platform::EntryKind::File) return true;
  std::optional<std::array<unsigned char, applicationsize>> records = readspool(fs, dir, name);
  if (!records) {
    // Being written by a FORMIX that runs still, or cut short by one that died: that one's
    // caller was never told it was kept.
    if (!platform::processruns(spoolpid(name))) platform::removefile(fs, path);
    return true;
  }
  journal j;
  std::array<int64_t, 3> before{};
  if (prepareappend(fs, dir, j, before).status != storestatus::ok) return false;
  j.records = *records;
  j.spool = name;
  if (!lock.beginchange()) return false;
  commitresult c = commit(fs, dir, j);
  // Not committed: the spool file stays for the next run. Committed but unfinished: the
  // journal stays, and the next holder of the lock finishes the append and the removal.
  if (!c.committed) lock.abandonchange();
  if (c.result.status != storestatus::ok) return false;
  platform::logevent("application-stored", {{"file", name}, {"action", "kept by FORMIX, now appended"}});
  lock.endchange(false);
  return true;
}

void appendspools(platform::FileSystem& fs, std::string_view dir, votinglock& lock,
                  std::optional<std::vector<std::string>> listed) {
  std::vector<std::string> spools;
  for (std::string& name : listed ? std::move(*listed) : platform::directorynames(fs, dir)) {
    if (isspoolname(name)) spools.push_back(std::move(name));
  }
  std::sort(spools.begin(), spools.end());
  for (const std::string& name : spools) {
    if (!appendspool(fs, dir, lock, name)) return;
  }
}

}  // namespace

storeresult appendapplication(platform::FileSystem& fs, std::string_view dir, const application& app) {
  platform::LockFile lockfile;
  votinglock lock(fs, lockfile, dir, true);
  if (lock.result.status != storestatus::ok) return lock.result;
  journal j;
  std::array<int64_t, 3> before{};
  if (storeresult prepared = prepareappend(fs, dir, j, before); prepared.status != storestatus::ok) return prepared;
  encodeall(app, j.records);
  if (platform::FileResult begun = lock.beginchange(); !begun) return failure(begun);
  commitresult c = commit(fs, dir, j);
  if (c.result.status == storestatus::ok) {
    lock.endchange(false);
    return {};
  }
  if (c.committed && recordsinplace(fs, dir, j)) {
    // Only the count failed. The journal stays, and the change stays pending, so the next
    // operation on the files writes it: the application is kept.
    storeresult pending = c.result;
    pending.status = storestatus::countpending;
    return pending;
  }
  // Take the records back out so that the files stay as they were; the count is written last,
  // so it was not raised. When that fails too, the journal stays and the append is completed
  // by the next run instead.
  bool undone = true;
  for (int i = 0; i < 3 && undone; ++i) {
    platform::OpenResult r = openvoting(fs, dir, kinds[i].name, platform::ReadWrite);
    undone = r.file.isopen() && r.file.truncate(before[i]) && r.file.sync();
  }
  if (undone && platform::removefile(fs, joinname(dir, journalname))) lock.endchange(false);
  return c.result;
}

storeresult spoolapplication(platform::FileSystem& fs, std::string_view dir, const application& app) {
  static int serial = 0;
  std::string name = std::string(spoolprefix) + std::to_string(platform::processid()) + "-" +
                     std::to_string(++serial) + std::string(spoolsuffix);
  std::string bytes = "VSPL";
  std::array<unsigned char, applicationsize> records;
  encodeall(app, records);
  bytes.append(reinterpret_cast<const char*>(records.data()), records.size());
  put32(bytes, checksum(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
  std::string path = joinname(dir, name);
  platform::OpenResult r = platform::openfile(fs, path, platform::WriteOnly | platform::Exclusive | platform::NoFollow,
                                              platform::Share::DenyNone, joinname(dir, configname));
  if (!r.file.isopen()) return failure(r.result);
  platform::FileResult done = r.file.write(bytes);
  if (done) done = r.file.sync();
  r.file.close();
  if (!done) {
    platform::removefile(fs, path);
    return failure(done);
  }
  platform::syncdirectory(fs, dir);
  return {};
}

storeresult checkappend(platform::FileSystem& fs, std::string_view dir) {
  platform::LockFile lockfile;
  votinglock lock(fs, lockfile, dir, true);
  if (lock.result.status != storestatus::ok) return lock.result;
  // Each file is opened as the append opens it and closed again at once: nothing is read.
  // CONFIG.DAT fails as the append's read of it would: not there or no file, not readable, or
  // longer than its format allows.
  const std::string config = joinname(dir, configname);
  platform::OpenResult configfile =
      platform::openfile(fs, config, platform::ReadOnly | platform::NoFollow, platform::Share::DenyNone);
  if (!configfile.file.isopen()) return failure(configfile.result);
  if (configfile.file.sizeatopen() > static_cast<int64_t>(configmaxbytes))
    return failure(platform::failure(platform::FileOp::Read, config, EFBIG));
  configfile.file.close();
  for (const recordkind& kind : kinds) {
    platform::OpenResult r = openvoting(fs, dir, kind.name, platform::ReadWrite);
    // A missing one is created by the append, which the directory check below covers.
    if (!r.file.isopen() && !r.result.notfound()) return failure(r.result);
  }
  // The append creates the journal's temporary file (and maybe the record files) in the
  // directory; asking whether it may costs less than making and removing one.
  if (platform::FileResult creatable = platform::cancreate(fs, joinname(dir, journaltemp)); !creatable)
    return failure(creatable);
  return {};
}

}  // namespace voting
