/*
 * Converts application records between file bytes and memory, and fills them with starting values,
 * voters and comments. decode wraps the bytes in a reader and encode in a writer, and both hand it
 * to the same field list, which visits the fields in file order. The position moves on by each
 * field's size, so a field's offset follows from what stands before it in the list.
 */
#include "votefiles/records.h"

#include <cstring>
#include <type_traits>

namespace voting {
namespace {

// Reads fields in file order from a record's bytes.
class reader {
 public:
  explicit reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  int16_t integer() {
    // Low byte first: the bytes 2C 01 give 0x012C, which is 300, and FF FF becomes -1 through the
    // signed cast.
    auto value = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return static_cast<int16_t>(value);
  }
  template <std::size_t N>
  void text(textfield<N>& field) {
    // Takes N bytes whatever they hold, so what lies behind the zero byte survives a decode and
    // encode.
    std::memcpy(field.data(), bytes_.subspan(pos_, N).data(), N);
    pos_ += N;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t pos_ = 0;
};

// Writes fields in file order into a record's bytes.
class writer {
 public:
  explicit writer(std::span<unsigned char> bytes) : bytes_(bytes) {}
  void integer(int16_t value) {
    auto bits = static_cast<uint16_t>(value);
    bytes_[pos_] = static_cast<unsigned char>(bits & 0xFF);
    bytes_[pos_ + 1] = static_cast<unsigned char>(bits >> 8);
    pos_ += 2;
  }
  template <std::size_t N>
  void text(const textfield<N>& field) {
    std::memcpy(bytes_.subspan(pos_, N).data(), field.data(), N);
    pos_ += N;
  }

 private:
  std::span<unsigned char> bytes_;
  std::size_t pos_ = 0;
};

// One field list per record type, shared by decode and encode so the two cannot disagree.
template <typename Io, typename Rec>
void uservotefields(Io& io, Rec& r) {
  auto integer = [&io](auto& v) {
    // The reader's integer takes no argument and the writer's takes one, so only the matching
    // branch may be compiled. When encoding, the record is const as well and could not be assigned
    // to.
    if constexpr (std::is_same_v<Io, reader>) v = io.integer(); else io.integer(v);
  };
  integer(r.usernum);
  io.text(r.handle);
  io.text(r.city);
  io.text(r.areacode);
  io.text(r.group);
  io.text(r.userref1);
  io.text(r.userref2);
  io.text(r.boardref1);
  io.text(r.boardref2);
  io.text(r.wherefrom);
  io.text(r.howoften);
  io.text(r.computer);
  io.text(r.modem);
  io.text(r.harddisk);
  io.text(r.games1);
  io.text(r.games2);
  io.text(r.utils1);
  io.text(r.utils2);
  integer(r.issysop);
  io.text(r.bbsname);
  io.text(r.bbsphone);
  io.text(r.bbsspeed);
  io.text(r.bbsgroup);
  io.text(r.bbsinfo);
  // The counts stay last: the fields before them make up the 544 bytes of identitysize, which must
  // not change with a vote.
  integer(r.yesvotes);
  integer(r.novotes);
}

template <typename Io, typename Rec>
void whovotedfields(Io& io, Rec& r) {
  auto integer = [&io](auto& v) {
    if constexpr (std::is_same_v<Io, reader>) v = io.integer(); else io.integer(v);
  };
  for (auto& n : r.yesnum) integer(n);
  for (auto& s : r.yesname) io.text(s);
  // 20 numbers of 2 bytes and 20 names of 45 make 940, the offset at which this second list
  // starts.
  for (auto& n : r.nonum) integer(n);
  for (auto& s : r.noname) io.text(s);
}

template <typename Io, typename Rec>
void commentsfields(Io& io, Rec& r) {
  auto integer = [&io](auto& v) {
    if constexpr (std::is_same_v<Io, reader>) v = io.integer(); else io.integer(v);
  };
  for (auto& n : r.used) integer(n);
  for (auto& s : r.text) io.text(s);
  for (auto& s : r.author) io.text(s);
}

}  // namespace

void decode(std::span<const unsigned char, uservotesize> bytes, uservoterec& rec) {
  reader io(bytes);
  uservotefields(io, rec);
}
void decode(std::span<const unsigned char, whovotedsize> bytes, whovotedrec& rec) {
  reader io(bytes);
  whovotedfields(io, rec);
}
void decode(std::span<const unsigned char, commentssize> bytes, commentsrec& rec) {
  reader io(bytes);
  commentsfields(io, rec);
}
void encode(const uservoterec& rec, std::span<unsigned char, uservotesize> bytes) {
  writer io(bytes);
  uservotefields(io, rec);
}
void encode(const whovotedrec& rec, std::span<unsigned char, whovotedsize> bytes) {
  writer io(bytes);
  whovotedfields(io, rec);
}
void encode(const commentsrec& rec, std::span<unsigned char, commentssize> bytes) {
  writer io(bytes);
  commentsfields(io, rec);
}

void newapplication(application& app) {
  app = application{};
  // The names are only filler: addvoter goes by the number, which is 0 here.
  for (auto& name : app.who.yesname) settext(name, "No One");
  for (auto& name : app.who.noname) settext(name, "No One");
  for (auto& text : app.notes.text) settext(text, "None");
  for (auto& author : app.notes.author) settext(author, "None");
}

// Only a number of 0 is looked for, so the same voter added twice takes two slots, and a voterno
// of 0 stores the name but leaves the slot free. The counts in uservoterec are not touched.
bool addvoter(whovotedrec& who, voteside side, int16_t voterno, std::string_view votername) {
  auto& nums = side == voteside::yes ? who.yesnum : who.nonum;
  auto& names = side == voteside::yes ? who.yesname : who.noname;
  for (int i = 0; i < voterslots; ++i) {
    if (nums[i] == 0) {
      nums[i] = voterno;
      settext(names[i], votername);
      return true;
    }
  }
  return false;
}

void addcomment(commentsrec& notes, std::string_view text, std::string_view author) {
  int slot = 0;
  while (slot < commentslots && notes.used[slot] != 0) ++slot;
  if (slot == commentslots) {
    // Goes upwards so that each slot is copied down before it is overwritten; slot 4 can then take
    // the new comment.
    for (int i = 1; i < commentslots; ++i) {
      notes.used[i - 1] = notes.used[i];
      notes.text[i - 1] = notes.text[i];
      notes.author[i - 1] = notes.author[i];
    }
    slot = commentslots - 1;
  }
  notes.used[slot] = 1;
  settext(notes.text[slot], text);
  settext(notes.author[slot], author);
}

}  // namespace voting
