// The three parallel record files of the voting door and the application they hold together.
//
// An application is the record at one slot of USERVOTE.DAT (548 bytes), WHOVOTED.DAT (1880
// bytes) and COMMENTS.DAT (590 bytes). The files are plain arrays of records without a header.
// Integers are 16-bit signed little-endian; a text field is a fixed-size byte array whose text
// ends at its first zero byte. Records are converted field by field at their offsets by
// decode/encode below; the structs are the in-memory form only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace voting {

inline constexpr std::size_t uservotesize = 548;
inline constexpr std::size_t whovotedsize = 1880;
inline constexpr std::size_t commentssize = 590;
inline constexpr std::size_t applicationsize = uservotesize + whovotedsize + commentssize;

inline constexpr int voterslots = 20;   // per list
inline constexpr int commentslots = 5;  // oldest first
inline constexpr std::size_t namewidth = 45;
inline constexpr std::size_t commentwidth = 71;  // at most 70 characters

// A text field of N bytes: at most N - 1 characters and a zero byte. Readers take the text up to
// the first zero byte (or all N bytes when there is none).
template <std::size_t N>
using textfield = std::array<char, N>;

// The characters of a field up to its first zero byte.
template <std::size_t N>
std::string_view textof(const textfield<N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field.data(), n);
}

// Stores at most N - 1 characters of `text` (stopping at a zero byte) and zeroes the rest of
// the field, as a new record has it.
template <std::size_t N>
void settext(textfield<N>& field, std::string_view text) {
  std::size_t n = 0;
  while (n + 1 < N && n < text.size() && text[n] != '\0') {
    field[n] = text[n];
    ++n;
  }
  for (; n < N; ++n) field[n] = '\0';
}

// USERVOTE.DAT: the applicant's answers and the two counts.
struct uservoterec {
  int16_t usernum = 0;          // 0    not used by TALLIX
  textfield<45> handle{};       // 2
  textfield<23> city{};         // 47
  textfield<4> areacode{};      // 70
  textfield<15> group{};        // 74
  textfield<30> userref1{};     // 89
  textfield<30> userref2{};     // 119
  textfield<30> boardref1{};    // 149
  textfield<30> boardref2{};    // 179
  textfield<32> wherefrom{};    // 209
  textfield<32> howoften{};     // 241
  textfield<15> computer{};     // 273
  textfield<15> modem{};        // 288
  textfield<15> harddisk{};     // 303
  textfield<30> games1{};       // 318
  textfield<30> games2{};       // 348
  textfield<30> utils1{};       // 378
  textfield<30> utils2{};       // 408
  int16_t issysop = 0;          // 438  1 when the applicant runs a board
  textfield<21> bbsname{};      // 440
  textfield<21> bbsphone{};     // 461
  textfield<21> bbsspeed{};     // 482
  textfield<21> bbsgroup{};     // 503
  textfield<20> bbsinfo{};      // 524
  int16_t yesvotes = 0;         // 544
  int16_t novotes = 0;          // 546
};

// WHOVOTED.DAT: two voter lists; a slot is free when its number is 0, filled from the front.
struct whovotedrec {
  std::array<int16_t, voterslots> yesnum{};               // 0
  std::array<textfield<namewidth>, voterslots> yesname{};  // 40
  std::array<int16_t, voterslots> nonum{};                // 940
  std::array<textfield<namewidth>, voterslots> noname{};   // 980
};

// COMMENTS.DAT: the last five comments, oldest in slot 0.
struct commentsrec {
  std::array<int16_t, commentslots> used{};                     // 0
  std::array<textfield<commentwidth>, commentslots> text{};     // 10
  std::array<textfield<namewidth>, commentslots> author{};      // 365
};

// One application: the three records of one slot.
struct application {
  uservoterec user;
  whovotedrec who;
  commentsrec notes;
};

// Field-by-field conversion between the file bytes and the in-memory records. decode keeps
// every byte of a text field as stored (also those behind the zero byte).
void decode(std::span<const unsigned char, uservotesize> bytes, uservoterec& rec);
void decode(std::span<const unsigned char, whovotedsize> bytes, whovotedrec& rec);
void decode(std::span<const unsigned char, commentssize> bytes, commentsrec& rec);
void encode(const uservoterec& rec, std::span<unsigned char, uservotesize> bytes);
void encode(const whovotedrec& rec, std::span<unsigned char, whovotedsize> bytes);
void encode(const commentsrec& rec, std::span<unsigned char, commentssize> bytes);

// The starting values of a new application: every voter number 0 and name "No One", every
// comment slot free with "None" as text and author, counts 0, every other byte 0. The caller
// fills in usernum, handle and the form fields.
void newapplication(application& app);

// The bytes of a uservote record that identify an application: everything before the two
// counts, which other nodes' votes change. Used to find an application again after its slot
// moved.
inline constexpr std::size_t identitysize = 544;

enum class voteside { yes, no };

// Records a voter in the first free slot of the chosen list. A full list is left as it is and
// the result is false (the vote itself still counts).
bool addvoter(whovotedrec& who, voteside side, int16_t voterno, std::string_view votername);

// Stores a comment with its author in the first free slot; when all five are in use the oldest
// is dropped, the other four move down one slot and the new one goes last.
void addcomment(commentsrec& notes, std::string_view text, std::string_view author);

}  // namespace voting
