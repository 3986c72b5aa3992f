// The board list: boards, their extended descriptions and nodes, held in memory for the run.
//
// The list keeps every board as its lines in DIALDEX.DAT's own form (see boardfile.h): exactly
// the bytes a save writes for it. Boards read from a file that already holds them that way are
// views into the file's bytes, read once; only boards a caller added, and boards whose lines
// the reader had to mend (a long line cut, a LF-only line end), own bytes of their own. So a
// long list costs little more memory than its file, and a save writes unchanged boards through.
//
// `boardrec` is one board taken apart into its fields, for the screens and the add dialogue.
// Every text is length-prefixed with a fixed maximum, so no field can ever hold or show more
// than its definition allows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bigbuffer.h"
#include "platform/fileidentity.h"

namespace boardlist {

// A length byte followed by up to N characters.
template <std::size_t N>
struct lptext {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t capacity = N;

  uint8_t len = 0;
  std::array<char, N> chars{};

  lptext() = default;
  lptext(std::string_view s) { assign(s); }  // NOLINT: texts convert like strings
  lptext& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  // Keeps the first N characters of s.
  void assign(std::string_view s) {
    len = static_cast<uint8_t>(std::min(s.size(), N));
    std::memcpy(chars.data(), s.data(), len);
  }
  std::string_view view() const { return {chars.data(), len}; }
  operator std::string_view() const { return view(); }  // NOLINT
  bool operator==(const lptext& other) const { return view() == other.view(); }
};

// Maximum sizes of the stored texts.
inline constexpr std::size_t phonemax = 10;
inline constexpr std::size_t namemax = 50;
inline constexpr std::size_t modemmax = 6;
inline constexpr std::size_t filedbymax = 40;
inline constexpr std::size_t shortnamemax = 30;
inline constexpr std::size_t commentmax = 60;
inline constexpr std::size_t nodemodemmax = 32;

// One node (line) of a board.
struct boardnode {
  lptext<phonemax> phone;
  uint16_t speed = 0;
  lptext<nodemodemmax> modemtype;
  bool operator==(const boardnode&) const = default;
};

// A board's extended description.
struct boardext {
  lptext<shortnamemax> shortname;
  uint16_t diskmb = 0;  // 0: capacity not given
  uint8_t nodetotal = 0;
  std::array<lptext<commentmax>, 3> comments;
  std::vector<boardnode> nodes;  // in node order
  bool operator==(const boardext&) const = default;
};

// One board, field by field.
struct boardrec {
  lptext<phonemax> phone;
  lptext<namemax> name;
  uint16_t speed = 0;
  lptext<modemmax> modemtype;
  lptext<filedbymax> filedby;
  std::optional<boardext> ext;
  bool operator==(const boardrec&) const = default;
};

// The fields a listing line and the sort need, read off a board's lines without copying.
struct boardhead {
  std::string_view phone, name;
  uint16_t speed = 0;
  std::string_view modemtype, filedby;
};

// A board's lines for its fields, and its fields for its lines.
std::string boardlines(const boardrec& board);
boardrec boardfields(std::string_view lines);
boardhead headof(std::string_view lines);

// The list's boards in list order, each as its lines (no flag line after it). Three bytes can
// always be read past the end of every board's lines: the flag that followed it in the file,
// or "T\r\n" kept behind a board's own bytes, so a save can take both in one piece.
class boardtable {
 public:
  boardtable() = default;
  boardtable(boardtable&&) noexcept = default;
  boardtable& operator=(boardtable&&) noexcept = default;

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  std::string_view operator[](std::size_t i) const { return slots_[i].lines(); }
  boardhead head(std::size_t i) const;
  // The board's phone and name and its speed, as the sort reads them.
  std::string_view phone(std::size_t i) const { return slots_[i].phone(); }
  std::string_view name(std::size_t i) const { return slots_[i].name(); }
  uint16_t speed(std::size_t i) const { return slots_[i].speed; }
  // True when "T" and a line end follow the board's lines in memory, so that a save can write
  // both from there without looking at them.
  bool moreafter(std::size_t i) const { return slots_[i].more; }

  // Adds a board at the end; its lines are copied.
  void append(std::string_view lines);
  void append(const boardrec& board) { append(boardlines(board)); }
  // Adds a board at the end whose lines stay where they are: inside the bytes this table
  // holds (see holdfile), with three readable bytes after them. The reader that found them
  // gives the lengths of the first two lines, the speed, and whether "T" and a line end follow.
  void appendview(std::string_view lines, std::size_t phonelen, std::size_t namelen, uint16_t speed,
                  bool more);
  void erase(std::size_t i);
  void clear();
  // Room for this many boards, so that a long list read is not copied as it grows. Memory not
  // used by boards is never touched, so it costs no more than address space.
  void reserve(std::size_t boards) { slots_.reserve(boards); }
  // Puts the boards in a new order: board j becomes the one that was at order[j]. `order` is
  // used up (a permutation of 0 .. size()-1).
  void reorder(std::vector<uint32_t>& order);
  // Keeps a file's bytes for the boards that view into them.
  void holdfile(platform::bigbuffer bytes) { file_ = std::move(bytes); }

 private:
  struct slot {
    const char* data;
    uint64_t size : 37;      // of the lines
    uint64_t phonelen : 4;   // the phone is the first line
    uint64_t namelen : 6;    // the name the second
    uint64_t speed : 16;
    uint64_t more : 1;       // see moreafter
    std::string_view lines() const { return {data, static_cast<std::size_t>(size)}; }
    std::string_view phone() const { return {data, static_cast<std::size_t>(phonelen)}; }
    std::string_view name() const {
      return {data + phonelen + 2, static_cast<std::size_t>(namelen)};
    }
  };
  static_assert(sizeof(slot) == 16);
  static slot makeslot(std::string_view lines);

  platform::bigbuffer file_;
  std::deque<std::string> own_;  // never moves what it holds
  std::vector<slot> slots_;
};

// The phone number of the built-in board, which can never be deleted.
inline constexpr std::string_view builtinphone = "3025550198";

// Sort keys as the caller picks them.
enum class sortkey : char { number = 'A', name = 'B', speed = 'C' };

// One confirmed change of this run, kept so that it can be applied again at save time to the
// file as other nodes may have left it. `board` is the board's lines.
struct listchange {
  enum kind { add, remove, sort } what = add;
  std::string board;              // add, remove
  sortkey key = sortkey::number;  // sort
  bool forward = true;            // sort
};

// The run's board list.
struct boardstate {
  boardtable boardlist;             // the boards in list order
  bool listchanged = false;         // set by a completed add, delete or sort
  std::vector<listchange> changes;  // this run's confirmed changes, in order
  // The last of `changes` is a sort not yet done to `boardlist` (a long list is sorted after
  // the caller has been told so); a save does it first.
  bool sortpending = false;
  // DIALDEX.DAT as this run last read or wrote it, so that a save can tell whether another
  // node has replaced it since.
  platform::fileidentity fileid;
  // The files the list lives in: set before the list is loaded.
  platform::FileSystem* files = nullptr;
};

// The one board list of the run.
boardstate& boards();
// Its files (boards().files).
platform::FileSystem& boardfiles();

}  // namespace boardlist
