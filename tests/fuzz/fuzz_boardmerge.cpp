// Dialdex's save when the list on file changed under a run: the run loads a list, makes its
// confirmed adds, deletes and sorts, another node's list (or damage, or nothing) takes the
// file's place, and the run saves. The saved file must read back, hold what the run showed
// its caller as confirmed, and keep every board of the other node's list that the run did not
// delete.
//
// Input: the list the run loads, "\n==\n", the edits (four bytes each), "\n==\n", the file as
// the save finds it ("~": no file; no third part: the file as the run loaded it). A first list
// that does not read stands for the built-in list.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "boardlist/boardsave.h"
#include "boardlist/sort.h"
#include "colorcodes/testconsole.h"
#include "platform/fileidentity.h"
#include "platform/testing/memoryfs.h"

namespace fs = std::filesystem;
using namespace boardlist;

namespace {

// The list lives on an in-memory disk, started afresh for each input.
platform::testing::MemoryFileSystem disk;

[[noreturn]] void fault() { __builtin_trap(); }

std::optional<std::string> readfile(const char* name) { return disk.get(name); }

void writefile(const char* name, std::string_view bytes) { disk.put(name, bytes); }

std::vector<std::string_view> split(std::string_view input) {
  std::vector<std::string_view> parts;
  constexpr std::string_view sep = "\n==\n";
  for (;;) {
    std::size_t end = input.find(sep);
    parts.push_back(input.substr(0, end));
    if (end == std::string_view::npos || parts.size() == 3) break;
    input.remove_prefix(end + sep.size());
  }
  return parts;
}

// A board as the add dialogue would take it, with a phone no other add of this run has.
boardrec newboard(std::size_t index, unsigned char a, unsigned char b, unsigned char c) {
  boardrec board;
  char phone[16];
  std::snprintf(phone, sizeof phone, "9%03zu%06u", index % 1000, (a * 65536u + b * 256u + c) % 1000000u);
  board.phone = phone;
  board.name = "Board " + std::to_string(a);
  board.speed = static_cast<uint16_t>(b * 256 + c);
  board.modemtype = "v32";
  board.filedby = "Fuzz Caller";
  if (a & 1) {
    boardext ext;
    ext.shortname = "Short";
    ext.nodetotal = static_cast<uint8_t>(c % 3 + 1);
    for (int n = 0; n < ext.nodetotal; ++n) {
      boardnode node;
      node.phone = phone;
      node.speed = board.speed;
      node.modemtype = "Modem";
      ext.nodes.push_back(node);
    }
    board.ext = ext;
  }
  return board;
}

// The run's edits, made and recorded as the add, delete and sort commands make them.
void edit(boardstate& st, std::string_view ops) {
  for (std::size_t i = 0; i + 4 <= ops.size(); i += 4) {
    auto op = static_cast<unsigned char>(ops[i]);
    auto a = static_cast<unsigned char>(ops[i + 1]);
    auto b = static_cast<unsigned char>(ops[i + 2]);
    auto c = static_cast<unsigned char>(ops[i + 3]);
    if (op % 3 == 0) {
      boardrec board = newboard(i / 4, a, b, c);
      bool taken = false;
      for (std::size_t k = 0; k < st.boardlist.size(); ++k) taken = taken || st.boardlist.phone(k) == board.phone.view();
      if (taken) continue;  // the dialogue refuses a phone already listed
      std::string lines = boardlines(board);
      st.boardlist.append(lines);
      st.changes.push_back(listchange{listchange::add, std::move(lines)});
    } else if (op % 3 == 1) {
      if (st.boardlist.empty()) continue;
      std::size_t at = (a * 256u + b) % st.boardlist.size();
      if (st.boardlist.phone(at) == builtinphone) continue;  // never deleted
      st.changes.push_back(listchange{listchange::remove, std::string(st.boardlist[at])});
      st.boardlist.erase(at);
    } else {
      auto key = static_cast<sortkey>('A' + a % 3);
      st.changes.push_back(listchange{listchange::sort, {}, key, (b & 1) != 0});
      st.sortpending = true;
      finishsort();
    }
    st.listchanged = true;
  }
}

std::size_t countequal(const boardtable& list, std::string_view board) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size(); ++i) n += list[i] == board ? 1 : 0;
  return n;
}

std::size_t countequal(const std::vector<std::string_view>& boards, std::string_view board) {
  std::size_t n = 0;
  for (std::string_view b : boards) n += b == board ? 1 : 0;
  return n;
}

bool hasduplicates(const boardtable& list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (countequal(list, list[i]) > 1) return true;
  return false;
}

bool hasphone(const boardtable& list, std::string_view phone) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list.phone(i) == phone) return true;
  return false;
}

// The save merged the run's changes into another node's list: checks what each promises.
void checkmerged(const boardtable& theirs, const boardtable& saved, const std::vector<listchange>& changes) {
  std::vector<std::string_view> added, removed;
  for (const listchange& c : changes) {
    if (c.what == listchange::add) added.push_back(c.board);
    if (c.what == listchange::remove) removed.push_back(c.board);
  }
  // Another node's boards stay unless this run deleted one like them.
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    if (countequal(removed, theirs[i]) == 0 && countequal(saved, theirs[i]) == 0) fault();
  }
  for (std::string_view gone : removed) {
    if (countequal(theirs, gone) + countequal(added, gone) <= countequal(removed, gone) &&
        countequal(saved, gone) != 0)
      fault();
  }
  for (std::string_view add : added) {
    if (countequal(removed, add) == 0 && !hasphone(saved, headof(add).phone)) fault();
  }
  if (!changes.empty() && changes.back().what == listchange::sort) {
    const listchange& last = changes.back();
    for (std::size_t i = 0; i + 1 < saved.size(); ++i) {
      boardhead x = saved.head(i), y = saved.head(i + 1);
      if (last.forward ? boardgreater(x, y, last.key) : boardgreater(y, x, last.key)) fault();
    }
  }
}

// The list as loadboards leaves it, without its wait for the coarse clock to pass a file written
// a moment ago (here: always), which would bound the fuzzer to a few hundred inputs a second.
// The save still sees another node's file as changed: its own look at a fresh file is never
// trusted.
void loadsettled() {
  boardstate& st = boards();
  st.files = &disk;
  platform::OpenResult r = platform::openfile(disk, boardfilename, platform::ReadOnly, platform::Share::DenyNone);
  if (!r.file.isopen() || !platform::identify(r.file, st.fileid)) fault();
  st.fileid.settled = true;
  readoutcome got = readboards(r.file);
  if (got.result != readoutcome::ok) fault();
  st.boardlist = std::move(got.list);
  st.listchanged = false;
  st.sortpending = false;
  st.changes.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto empty = platform::testing::MemoryFileSystem().liveimage();
  disk.restore(empty);
  std::vector<std::string_view> parts = split(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string first(parts[0]);
  if (parseboards(first).result != readoutcome::ok) first = std::string(builtinfile());
  writefile("DIALDEX.DAT", first);

  colorcodes::testing::testconsole console;
  boardstate& st = boards();
  try {
    loadsettled();
    edit(st, parts.size() > 1 ? parts[1] : std::string_view());
    std::optional<std::string> onfile = first;
    if (parts.size() > 2) {
      onfile.reset();
      disk.unlink("DIALDEX.DAT");
      if (parts[2] != "~") {
        onfile = std::string(parts[2]);
        writefile("DIALDEX.DAT", *onfile);
      }
    }
    std::vector<listchange> changes = st.changes;
    bool changed = st.listchanged;
    std::string shown = formatboards(st.boardlist);
    saveboards();

    std::optional<std::string> saved = readfile("DIALDEX.DAT");
    if (readfile("DIALDEX.TMP")) fault();
    if (!changed) {
      if (saved != onfile) fault();
      st.boardlist.clear();
      return 0;
    }
    if (!saved) fault();
    readoutcome back = parseboards(*saved);
    if (back.result != readoutcome::ok) fault();
    // What the run holds afterwards is what the file holds.
    if (formatboards(st.boardlist) != *saved) fault();
    readoutcome theirs = onfile ? parseboards(*onfile) : readoutcome{readoutcome::corrupt, 0, {}};
    if (theirs.result != readoutcome::ok || (*onfile == first && !hasduplicates(theirs.list))) {
      // Nothing to merge into, or the run's own edits replayed on the very list it read: the
      // list the caller saw is saved as it was. (Of two identical boards a replayed delete
      // takes the first, which a later sort may show in another place: merged as below.)
      if (*saved != shown) fault();
    } else {
      checkmerged(theirs.list, back.list, changes);
    }
  } catch (const colorcodes::testing::programend&) {
    fault();  // no file operation fails here
  }
  st.boardlist.clear();
  st.changes.clear();
  st.listchanged = false;
  st.sortpending = false;
  return 0;
}
