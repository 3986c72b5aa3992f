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
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "boardlist/commands.h"
#include "boardlist/sort.h"
#include "colorcodes/testconsole.h"

namespace fs = std::filesystem;
using namespace boardlist;

namespace {

[[noreturn]] void fault() { __builtin_trap(); }

// A directory of its own on tmpfs where there is one (flushing costs nothing there), the current
// directory while an input runs: Dialdex opens its files by bare name. It is removed at a normal
// exit; after a crash it stays, with the crash input in it.
// Enters the work directory for one input; the destructor goes back, so that libFuzzer finds
// its corpus and artifacts where it was started.
class inworkdir {
 public:
  inworkdir() {
    static char dir[256];  // no destructor: still there when the exit handler runs
    back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir[0] == '\0') {
      std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
      std::snprintf(dir, sizeof dir, "%s/fuzz-boards-XXXXXX", base.c_str());
      if (!mkdtemp(dir)) std::abort();
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
      });
    }
    if (back_ < 0 || chdir(dir) != 0) std::abort();
  }
  ~inworkdir() {
    if (fchdir(back_) != 0) std::abort();
    ::close(back_);
  }
  inworkdir(const inworkdir&) = delete;
  inworkdir& operator=(const inworkdir&) = delete;

 private:
  int back_ = -1;
};

std::optional<std::string> readfile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writefile(const char* name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
std::unique_ptr<boardrec> newboard(std::size_t index, unsigned char a, unsigned char b, unsigned char c) {
  auto board = std::make_unique<boardrec>();
  char phone[16];
  std::snprintf(phone, sizeof phone, "9%03zu%06u", index % 1000, (a * 65536u + b * 256u + c) % 1000000u);
  board->phone = phone;
  board->name = "Board " + std::to_string(a);
  board->speed = static_cast<uint16_t>(b * 256 + c);
  board->modemtype = "v32";
  board->filedby = "Fuzz Caller";
  if (a & 1) {
    board->ext = std::make_unique<boardext>();
    board->ext->shortname = "Short";
    board->ext->nodetotal = static_cast<uint8_t>(c % 3 + 1);
    std::unique_ptr<boardnode>* tail = &board->ext->nodes;
    for (int n = 0; n < board->ext->nodetotal; ++n) {
      *tail = std::make_unique<boardnode>();
      (*tail)->phone = phone;
      (*tail)->speed = board->speed;
      (*tail)->modemtype = "Modem";
      tail = &(*tail)->next;
    }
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
      std::unique_ptr<boardrec> board = newboard(i / 4, a, b, c);
      std::unique_ptr<boardrec>* tail = &st.boardlist;
      bool taken = false;
      for (; *tail; tail = &(*tail)->next) taken = taken || (*tail)->phone.view() == board->phone.view();
      if (taken) continue;  // the dialogue refuses a phone already listed
      st.changes.push_back(listchange{listchange::add, copyboard(*board)});
      *tail = std::move(board);
    } else if (op % 3 == 1) {
      std::size_t count = countboards(st.boardlist.get());
      if (count == 0) continue;
      std::unique_ptr<boardrec>* slot = &st.boardlist;
      for (std::size_t k = (a * 256u + b) % count; k > 0; --k) slot = &(*slot)->next;
      if ((*slot)->phone.view() == builtinphone) continue;  // never deleted
      st.changes.push_back(listchange{listchange::remove, copyboard(**slot)});
      std::unique_ptr<boardrec> doomed = std::move(*slot);
      *slot = std::move(doomed->next);
      freeboard(std::move(doomed));
    } else {
      auto key = static_cast<sortkey>('A' + a % 3);
      bool forward = b & 1;
      sortlist(st.boardlist, key, forward);
      st.changes.push_back(listchange{listchange::sort, nullptr, key, forward});
    }
    st.listchanged = true;
  }
}

std::size_t countequal(const boardrec* list, const boardrec& board) {
  std::size_t n = 0;
  for (; list; list = list->next.get()) n += sameboard(*list, board) ? 1 : 0;
  return n;
}

std::size_t countequal(const std::vector<const boardrec*>& boards, const boardrec& board) {
  std::size_t n = 0;
  for (const boardrec* b : boards) n += sameboard(*b, board) ? 1 : 0;
  return n;
}

bool haspone(const boardrec* list, std::string_view phone) {
  for (; list; list = list->next.get())
    if (list->phone.view() == phone) return true;
  return false;
}

// The save merged the run's changes into another node's list: checks what each promises.
void checkmerged(const boardrec* theirs, const boardrec* saved, const std::vector<listchange>& changes) {
  std::vector<const boardrec*> added, removed;
  for (const listchange& c : changes) {
    if (c.what == listchange::add) added.push_back(c.board.get());
    if (c.what == listchange::remove) removed.push_back(c.board.get());
  }
  // Another node's boards stay unless this run deleted one like them.
  for (const boardrec* b = theirs; b; b = b->next.get()) {
    if (countequal(removed, *b) == 0 && countequal(saved, *b) == 0) fault();
  }
  for (const boardrec* gone : removed) {
    if (countequal(theirs, *gone) + countequal(added, *gone) <= countequal(removed, *gone) &&
        countequal(saved, *gone) != 0)
      fault();
  }
  for (const boardrec* add : added) {
    if (countequal(removed, *add) == 0 && !haspone(saved, add->phone.view())) fault();
  }
  if (!changes.empty() && changes.back().what == listchange::sort) {
    const listchange& last = changes.back();
    for (const boardrec* b = saved; b && b->next; b = b->next.get()) {
      bool outoforder = last.forward ? boardgreater(*b, *b->next, last.key) : boardgreater(*b->next, *b, last.key);
      if (outoforder) fault();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inworkdir here;
  for (const char* name : {"DIALDEX.DAT", "DIALDEX.TMP"}) std::remove(name);
  std::vector<std::string_view> parts = split(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string first(parts[0]);
  if (parseboards(first).result != readoutcome::ok) first = std::string(builtinfile());
  writefile("DIALDEX.DAT", first);

  colorcodes::testing::testconsole console;
  boardstate& st = boards();
  try {
    loadboards();
    edit(st, parts.size() > 1 ? parts[1] : std::string_view());
    std::optional<std::string> onfile = first;
    if (parts.size() > 2) {
      onfile.reset();
      std::remove("DIALDEX.DAT");
      if (parts[2] != "~") {
        onfile = std::string(parts[2]);
        writefile("DIALDEX.DAT", *onfile);
      }
    }
    std::vector<listchange> changes = std::move(st.changes);
    st.changes.clear();
    for (const listchange& c : changes)
      st.changes.push_back(listchange{c.what, c.board ? copyboard(*c.board) : nullptr, c.key, c.forward});
    bool changed = st.listchanged;
    std::string shown = formatboards(st.boardlist.get());
    saveboards();

    std::optional<std::string> saved = readfile("DIALDEX.DAT");
    if (readfile("DIALDEX.TMP")) fault();
    if (!changed) {
      if (saved != onfile) fault();
      st.boardlist.reset();
      return 0;
    }
    if (!saved) fault();
    readoutcome back = parseboards(*saved);
    if (back.result != readoutcome::ok) fault();
    // What the run holds afterwards is what the file holds.
    if (formatboards(st.boardlist.get()) != *saved) fault();
    readoutcome theirs = onfile ? parseboards(*onfile) : readoutcome{readoutcome::corrupt, 0, nullptr, 0, 0};
    if (theirs.result == readoutcome::ok && *onfile != first) {
      checkmerged(theirs.list.get(), back.list.get(), changes);
    } else {
      // Nothing to merge into: the list the caller saw is saved as it was.
      if (*saved != shown) fault();
    }
  } catch (const colorcodes::testing::programend&) {
    fault();  // no file operation fails here
  }
  st.boardlist.reset();
  st.changes.clear();
  st.listchanged = false;
  return 0;
}
