// The board list: boards, their extended descriptions and nodes, held in memory for the run.
//
// Every text is length-prefixed with a fixed maximum, so no field can ever hold or show more
// than its definition allows. Records are owned through their `next` links; chains are
// released iteratively, so a list of any length can be freed without deep recursion.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

// Records are carved out of large blocks instead of one heap allocation each, which makes a long
// list quicker to load and smaller. A freed record's place is reused by the next record of the
// same kind. (Under the address sanitizer every record is an allocation of its own, so that
// misuse stays visible.)
enum class recordkind { board, ext, node };
void* allocrecord(recordkind kind, std::size_t size);
void freerecord(recordkind kind, void* p) noexcept;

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
  static void* operator new(std::size_t size) { return allocrecord(recordkind::node, size); }
  static void operator delete(void* p) noexcept { freerecord(recordkind::node, p); }

  lptext<phonemax> phone;
  uint16_t speed = 0;
  lptext<nodemodemmax> modemtype;
  std::unique_ptr<boardnode> next;

  boardnode() = default;
  boardnode(const boardnode&) = delete;
  boardnode& operator=(const boardnode&) = delete;
  ~boardnode() {
    auto rest = std::move(next);
    while (rest) rest = std::move(rest->next);
  }
};

// A board's extended description.
struct boardext {
  static void* operator new(std::size_t size) { return allocrecord(recordkind::ext, size); }
  static void operator delete(void* p) noexcept { freerecord(recordkind::ext, p); }

  lptext<shortnamemax> shortname;
  uint16_t diskmb = 0;  // 0: capacity not given
  uint8_t nodetotal = 0;
  std::array<lptext<commentmax>, 3> comments;
  std::unique_ptr<boardnode> nodes;
};

// One listed board.
struct boardrec {
  static void* operator new(std::size_t size) { return allocrecord(recordkind::board, size); }
  static void operator delete(void* p) noexcept { freerecord(recordkind::board, p); }

  lptext<phonemax> phone;
  lptext<namemax> name;
  uint16_t speed = 0;
  lptext<modemmax> modemtype;
  lptext<filedbymax> filedby;
  std::unique_ptr<boardext> ext;
  std::unique_ptr<boardrec> next;

  boardrec() = default;
  boardrec(const boardrec&) = delete;
  boardrec& operator=(const boardrec&) = delete;
  ~boardrec() {
    auto rest = std::move(next);
    while (rest) rest = std::move(rest->next);
  }
};

// The phone number of the built-in board, which can never be deleted.
inline constexpr std::string_view builtinphone = "3025550198";

// Sort keys as the caller picks them.
enum class sortkey : char { number = 'A', name = 'B', speed = 'C' };

// One confirmed change of this run, kept so that it can be applied again at save time to the
// file as other nodes may have left it. `board` is a detached copy (no `next`).
struct listchange {
  enum kind { add, remove, sort } what = add;
  std::unique_ptr<boardrec> board;  // add, remove
  sortkey key = sortkey::number;    // sort
  bool forward = true;              // sort
};

// The run's board list.
struct boardstate {
  std::unique_ptr<boardrec> boardlist;  // first board
  bool listchanged = false;             // set by a completed add, delete or sort
  std::vector<listchange> changes;      // this run's confirmed changes, in order
  // Length and content hash of DIALDEX.DAT as this run last read or wrote it, so that a save
  // can tell whether another node has replaced the file since.
  uint64_t filelength = 0;
  uint64_t filehash = 0;
};

// The one board list of the run.
boardstate& boards();

// Releases a board already unlinked from the list (its `next` is none), with its extended
// description and nodes.
void freeboard(std::unique_ptr<boardrec> board);

// A copy of one board with its extended description and nodes, without `next`.
std::unique_ptr<boardrec> copyboard(const boardrec& board);
// Same fields, same extended description, same node chain (`next` of the boards is ignored).
bool sameboard(const boardrec& a, const boardrec& b);

// Number of boards on a list.
std::size_t countboards(const boardrec* list);

}  // namespace boardlist
