#include "boardlist/boardlist.h"

#include <cstdio>
#include <cstdlib>

#include <new>

namespace boardlist {

namespace {

// Lines as a save writes them: each value, then CR LF.
class lineput {
 public:
  explicit lineput(std::string& out) : out_(out) {}
  void text(std::string_view t) {
    out_ += t;
    out_ += "\r\n";
  }
  void number(unsigned v) {
    char digits[12];
    // Digits are filled in from the end backwards, so 2400 is stored as 0, 0, 4, 2 while p moves
    // left. Testing v after the first digit makes zero come out as "0", not an empty line.
    char* p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    text(std::string_view(p, static_cast<std::size_t>(digits + sizeof digits - p)));
  }
  void flag(bool v) { text(v ? "T" : "F"); }

 private:
  std::string& out_;
};

}  // namespace

std::string boardlines(const boardrec& b) {
  std::string out;
  out.reserve(256);
  lineput put(out);
  put.text(b.phone);
  put.text(b.name);
  put.number(b.speed);
  put.text(b.modemtype);
  put.text(b.filedby);
  put.flag(b.ext.has_value());
  if (!b.ext) return out;
  const boardext& ext = *b.ext;
  put.text(ext.shortname);
  put.number(ext.diskmb);
  put.number(ext.nodetotal);
  for (const auto& line : ext.comments) put.text(line);
  put.flag(!ext.nodes.empty());
  for (std::size_t i = 0; i < ext.nodes.size(); ++i) {
    put.text(ext.nodes[i].phone);
    put.number(ext.nodes[i].speed);
    put.text(ext.nodes[i].modemtype);
    // Each node is preceded by T and the last is followed by F: two nodes give T, node, T, node,
    // F, and none gives a single F.
    put.flag(i + 1 < ext.nodes.size());
  }
  return out;
}

boardtable::slot boardtable::makeslot(std::string_view lines) {
  // A board's lines past what a slot can count would need a file of a hundred gigabytes.
  if (lines.size() >= (uint64_t{1} << 37)) throw std::bad_alloc();
  boardhead h = headof(lines);
  slot s{};
  s.data = lines.data();
  s.size = lines.size();
  s.phonelen = h.phone.size();
  s.namelen = h.name.size();
  s.speed = h.speed;
  s.more = 1;
  return s;
}

boardhead boardtable::head(std::size_t i) const { return headof(slots_[i].lines()); }

void boardtable::append(std::string_view lines) {
  std::string& kept = own_.emplace_back();
  kept.reserve(lines.size() + 3);
  kept.append(lines);
  kept.append("T\r\n");
  // The view is taken after the last append, when the string's buffer can no longer move, and it
  // leaves out the flag just added.
  slots_.push_back(makeslot(std::string_view(kept).substr(0, lines.size())));
}

void boardtable::appendview(std::string_view lines, std::size_t phonelen, std::size_t namelen,
                            uint16_t speed, bool more) {
  if (lines.size() >= (uint64_t{1} << 37)) throw std::bad_alloc();
  slot s{};
  s.data = lines.data();
  s.size = lines.size();
  s.phonelen = phonelen;
  s.namelen = namelen;
  s.speed = speed;
  s.more = more;
  slots_.push_back(s);
}

// Later boards move down one index, while the erased board's bytes stay held.
void boardtable::erase(std::size_t i) { slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i)); }

void boardtable::clear() {
  slots_ = {};
  own_ = {};
  file_ = {};
}

void boardtable::reorder(std::vector<uint32_t>& order) {
  // Follows each cycle of the permutation once, marking what is done, so no second table is
  // needed.
  constexpr uint32_t done = UINT32_MAX;
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == done) continue;
    // The first slot of a cycle is overwritten at once but needed last. For boards A, B, C and
    // order 2, 0, 1, A is held, C goes to 0, B to 2, and A closes the cycle at 1, giving C, A, B.
    slot held = slots_[start];
    std::size_t at = start;
    for (;;) {
      std::size_t from = order[at];
      order[at] = done;
      if (from == start) {
        slots_[at] = held;
        break;
      }
      slots_[at] = slots_[from];
      at = from;
    }
  }
}

platform::FileSystem& boardfiles() {
  boardstate& st = boards();
  if (!st.files) {
    std::fprintf(stderr, "the board list was used without its files\n");
    std::abort();
  }
  return *st.files;
}

boardstate& boards() {
  // Never destroyed: the list lives until the process ends, and releasing it at exit would only
  // delay the caller's return to the host.
  alignas(boardstate) static unsigned char storage[sizeof(boardstate)];
  // Built on the first call; a plain byte array and a pointer have no destructor to run at exit.
  static boardstate* state = ::new (storage) boardstate();
  return *state;
}

}  // namespace boardlist
