#include "boardlist/boardfile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/bigbuffer.h"
#include "platform/decimal.h"
#include "platform/gatherwrite.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boardlist {

namespace {

constexpr std::string_view builtinbytes =
    "3025550198\r\n"
    "Gray Harbor BBS - 2 lines - Halvermund\r\n"
    "14400\r\n"
    "v32bis\r\n"
    "The Lamplit\r\n"
    "T\r\n"
    "Gray Harbor\r\n"
    "130\r\n"
    "2\r\n"
    "Excellent multi-node Halvermund BBS...  Offers chatting with\r\n"
    "other users, many files, good online games, and active\r\n"
    "message bases.  Member of Tidenet and K.V.Net.\r\n"
    "T\r\n"
    "3025550198\r\n"
    "14400\r\n"
    "Zoom 14.4 - v32bis\r\n"
    "T\r\n"
    "3025550177\r\n"
    "2400\r\n"
    "Hayes Compatible\r\n"
    "F\r\n"
    "F\r\n";

// Zero bytes kept after a file's bytes: the line-end search reads whole blocks, and a board's
// flag line can always be looked at (zeros are never a line end or a flag).
constexpr std::size_t padding = 64;

// Finds line ends 64 bytes at a time. Positions only move forward.
class newlines {
 public:
  newlines(const char* bytes, std::size_t size) : b_(bytes), n_(size) {}
  // The first LF at or after `pos`, or the end of the bytes.
  [[gnu::always_inline]] std::size_t next(std::size_t pos) {
    if (pos >= block_ + 64 || pos < block_) load(pos & ~std::size_t{63});
    uint64_t m = mask_ & (~uint64_t{0} << (pos - block_));
    while (!m) {
      if (block_ + 64 >= n_) return n_;
      load(block_ + 64);
      m = mask_;
    }
    return std::min(block_ + static_cast<std::size_t>(__builtin_ctzll(m)), n_);
  }

 private:
  void load(std::size_t at) {
    block_ = at;
    const char* p = b_ + at;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      m |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
           << (16 * i);
    }
    mask_ = m;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) m |= static_cast<uint64_t>(p[i] == '\n') << i;
    mask_ = m;
#endif
  }

  const char* b_;
  std::size_t n_;
  std::size_t block_ = ~std::size_t{0} - 64;
  uint64_t mask_ = 0;
};

// Checks that a board's lines are exactly what a save writes for them, so that the board can
// be kept as a view of them. Any other form is left to the full reader.
class formcheck {
 public:
  formcheck(const char* bytes, std::size_t size) : b_(bytes), n_(size), lines_(bytes, size) {}

  // The end of the board's lines starting at `pos` when they are in the saved form.
  bool board(std::size_t pos, std::size_t& end) {
    p_ = pos;
    if (!text(phonemax)) return false;
    phonelen = p_ - pos - 2;
    std::size_t name = p_;
    if (!text(namemax)) return false;
    namelen = p_ - name - 2;
    if (!number(65535)) return false;
    speed = static_cast<uint16_t>(value_);
    if (!text(modemmax) || !text(filedbymax)) return false;
    int ext = flag();
    if (ext < 0) return false;
    if (ext) {
      if (!text(shortnamemax) || !number(65535) || !number(255) || !text(commentmax) ||
          !text(commentmax) || !text(commentmax)) {
        return false;
      }
      for (int more = flag(); more; more = flag()) {
        if (more < 0 || !text(phonemax) || !number(65535) || !text(nodemodemmax)) return false;
      }
    }
    end = p_;
    return true;
  }

  // Of the last board that is in the saved form.
  std::size_t phonelen = 0, namelen = 0;
  uint16_t speed = 0;

 private:
  // A text of at most `max` characters, then CR LF.
  [[gnu::always_inline]] bool text(std::size_t max) {
    std::size_t lf = lines_.next(p_);
    if (lf >= n_ || lf == p_ || lf - p_ > max + 1 || b_[lf - 1] != '\r') return false;
    p_ = lf + 1;
    return true;
  }
  // Plain decimal up to `max`, no leading zero, then CR LF.
  [[gnu::always_inline]] bool number(unsigned max) {
    const char* p = b_ + p_;
    platform::DecimalDigits d = platform::readdigits({p, std::min<std::size_t>(6, n_ - p_)});
    std::size_t i = d.length;
    if (i == 0 || i == 6 || (p[0] == '0' && i > 1) || d.value > max) return false;
    if (p_ + i + 2 > n_ || p[i] != '\r' || p[i + 1] != '\n') return false;
    p_ += i + 2;
    value_ = static_cast<unsigned>(d.value);
    return true;
  }
  // 1 for "T", 0 for "F", each then CR LF; -1 otherwise.
  [[gnu::always_inline]] int flag() {
    if (p_ + 3 > n_ || b_[p_ + 1] != '\r' || b_[p_ + 2] != '\n') return -1;
    char c = b_[p_];
    if (c != 'T' && c != 'F') return -1;
    p_ += 3;
    return c == 'T';
  }

  const char* b_;
  std::size_t n_;
  std::size_t p_ = 0;
  unsigned value_ = 0;
  newlines lines_;
};

// Reads lines by the reading rules, whatever their form.
class linereader {
 public:
  linereader(const char* bytes, std::size_t size) : b_(bytes), n_(size) {}
  std::size_t pos() const { return p_; }
  void seek(std::size_t pos) { p_ = pos; }

  // The line's first `max` characters (without its line end); the rest of the line is skipped.
  std::string_view text(std::size_t max) {
    std::size_t avail = n_ - p_;
    std::size_t limit = std::min(avail, max + 1);
    const char* at = b_ + p_;
    auto* lf = static_cast<const char*>(std::memchr(at, '\n', limit));
    if (lf || limit <= max) {
      // The whole line fits, or the input ends within it.
      std::size_t length = lf ? static_cast<std::size_t>(lf - at) : limit;
      p_ += lf ? length + 1 : length;
      if (length > 0 && at[length - 1] == '\r') --length;
      return {at, length};
    }
    p_ += max;
    skipline();
    return {at, max};
  }

  // A decimal number (leading blanks and an optional sign allowed), kept modulo 2^32; the rest
  // of the line is skipped. A blank line or the end of input reads as 0. False when the line
  // holds something that is not a number.
  bool number(uint32_t& value) {
    value = 0;
    int c = peek();
    while (c == ' ' || c == '\t') c = advance();
    if (c < 0) return true;
    if (c == '\r' || c == '\n') {
      skipline();
      return true;
    }
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = advance();
    }
    if (c < '0' || c > '9') return false;
    platform::DecimalDigits d = platform::readdigits({b_ + p_, n_ - p_});
    value = d.wrapped;
    p_ += d.length;
    if (negative) value = 0u - value;
    skipline();
    return true;
  }

  // 1 for a line starting "T", 0 for "F", -1 for anything else or the end of input.
  int flag() {
    int c = peek();
    if (c < 0) return -1;
    skipline();
    return c == 'T' ? 1 : c == 'F' ? 0 : -1;
  }

 private:
  int peek() const { return p_ < n_ ? static_cast<unsigned char>(b_[p_]) : -1; }
  int advance() {
    ++p_;
    return peek();
  }
  void skipline() {
    auto* lf = static_cast<const char*>(std::memchr(b_ + p_, '\n', n_ - p_));
    p_ = lf ? static_cast<std::size_t>(lf - b_) + 1 : n_;
  }

  const char* b_;
  std::size_t n_;
  std::size_t p_ = 0;
};

template <std::size_t N>
void readtext(linereader& in, lptext<N>& to) {
  to = in.text(N);
}

bool number16(linereader& in, uint16_t& to) {
  uint32_t v = 0;
  if (!in.number(v)) return false;
  to = static_cast<uint16_t>(v);
  return true;
}

readoutcome::status readext(linereader& in, boardext& ext) {
  readtext(in, ext.shortname);
  if (!number16(in, ext.diskmb)) return readoutcome::badnumber;
  uint32_t total = 0;
  if (!in.number(total)) return readoutcome::badnumber;
  ext.nodetotal = static_cast<uint8_t>(total);
  for (auto& line : ext.comments) readtext(in, line);
  for (;;) {
    int more = in.flag();
    if (more < 0) return readoutcome::corrupt;
    if (!more) return readoutcome::ok;
    boardnode& node = ext.nodes.emplace_back();
    readtext(in, node.phone);
    if (!number16(in, node.speed)) return readoutcome::badnumber;
    readtext(in, node.modemtype);
  }
}

// One board by the reading rules, up to (not including) the flag line after it.
readoutcome::status readboard(linereader& in, boardrec& board) {
  readtext(in, board.phone);
  readtext(in, board.name);
  if (!number16(in, board.speed)) return readoutcome::badnumber;
  readtext(in, board.modemtype);
  readtext(in, board.filedby);
  int hasext = in.flag();
  if (hasext < 0) return readoutcome::corrupt;
  if (!hasext) return readoutcome::ok;
  return readext(in, board.ext.emplace());
}

}  // namespace

// A board's own lines are read by the same rules as the file: what the list shows of a board is
// what a reading of the file gives.
boardrec boardfields(std::string_view lines) {
  linereader in(lines.data(), lines.size());
  boardrec board;
  readboard(in, board);
  return board;
}

boardhead headof(std::string_view lines) {
  linereader in(lines.data(), lines.size());
  boardhead h;
  h.phone = in.text(lines.size());
  h.name = in.text(lines.size());
  uint32_t speed = 0;
  in.number(speed);
  h.speed = static_cast<uint16_t>(speed);
  h.modemtype = in.text(lines.size());
  h.filedby = in.text(lines.size());
  return h;
}

namespace {

// The list in `bytes` (followed by `padding` zero bytes), whose boards view into them.
readoutcome parse(const char* bytes, std::size_t size) {
  readoutcome out;
  // No board takes fewer than 18 bytes with the flag after it.
  out.list.reserve(size / 18 + 1);
  formcheck form(bytes, size);
  linereader in(bytes, size);
  for (;;) {
    std::size_t start = in.pos(), end = 0;
    if (form.board(start, end)) {
      // Most boards are followed by "T" and a line end.
      bool more = end + 3 <= size && std::memcmp(bytes + end, "T\r\n", 3) == 0;
      out.list.appendview(std::string_view(bytes + start, end - start), form.phonelen,
                          form.namelen, form.speed, more);
      if (more) {
        in.seek(end + 3);
        continue;
      }
      in.seek(end);
    } else {
      boardrec board;
      readoutcome::status s = readboard(in, board);
      if (s != readoutcome::ok) {
        out.result = s;
        break;
      }
      out.list.append(board);
    }
    int another = in.flag();
    if (another < 0) out.result = readoutcome::corrupt;
    if (another <= 0) break;
  }
  if (out.result != readoutcome::ok) out.list.clear();
  return out;
}

// The pieces a list is written in: each board's lines with the flag after it, in one piece
// where the flag already follows them in memory, and boards that lie one after the other in
// memory in one piece together. Only the table is read, never the boards' lines, which after
// a sort lie all over the file's bytes; the last board's flag is the one looked at.
template <typename Emit>
void forpieces(const boardtable& list, Emit&& emit) {
  if (list.empty()) {
    emit(builtinbytes);
    return;
  }
  static constexpr std::string_view more = "T\r\n", last = "F\r\n";
  std::string_view run;
  auto add = [&](std::string_view piece) {
    if (!run.empty() && run.data() + run.size() == piece.data()) {
      run = std::string_view(run.data(), run.size() + piece.size());
    } else {
      if (!run.empty()) emit(run);
      run = piece;
    }
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view lines = list[i];
    bool another = i + 1 < list.size();
    std::string_view flag = another ? more : last;
    if (another ? list.moreafter(i) : std::memcmp(lines.data() + lines.size(), last.data(), 3) == 0) {
      add(std::string_view(lines.data(), lines.size() + flag.size()));
    } else {
      add(lines);
      add(flag);
    }
  }
  emit(run);
}

}  // namespace

std::string_view builtinfile() { return builtinbytes; }

readoutcome parseboards(std::string_view bytes) {
  platform::bigbuffer buf(bytes.size() + padding);
  std::memcpy(buf.get(), bytes.data(), bytes.size());
  std::memset(buf.get() + bytes.size(), 0, padding);
  readoutcome out = parse(buf.get(), bytes.size());
  if (out.result == readoutcome::ok) out.list.holdfile(std::move(buf));
  return out;
}

readoutcome readboards(platform::File& file) {
  int64_t at = file.tell(), size = file.size();
  return readboards(file, size > at && at >= 0 ? size - at : 0);
}

readoutcome readboards(platform::File& file, int64_t expect) {
  std::size_t want = expect > 0 ? static_cast<std::size_t>(expect) : 0;
  // The file may grow while it is read: whatever is there is read, in a larger buffer if need be.
  std::size_t capacity = want + 1;
  platform::bigbuffer buf(capacity + padding);
  std::size_t got = 0;
  for (;;) {
    if (got == capacity) {
      std::size_t bigger = capacity + capacity / 2 + 4096;
      platform::bigbuffer more(bigger + padding);
      std::memcpy(more.get(), buf.get(), got);
      buf = std::move(more);
      capacity = bigger;
    }
    std::size_t n = 0;
    platform::FileResult r = file.read(
        std::span<unsigned char>(reinterpret_cast<unsigned char*>(buf.get()) + got, capacity - got), n);
    if (!r) {
      readoutcome failed;
      failed.result = readoutcome::ioerror;
      failed.err = r.err;
      return failed;
    }
    if (n == 0) break;
    got += n;
  }
  std::memset(buf.get() + got, 0, padding);
  readoutcome out = parse(buf.get(), got);
  if (out.result == readoutcome::ok) out.list.holdfile(std::move(buf));
  return out;
}

std::string formatboards(const boardtable& list) {
  std::string out;
  forpieces(list, [&](std::string_view piece) { out += piece; });
  return out;
}

platform::FileResult writeboards(platform::File& file, const boardtable& list) {
  // A batch of up to a thousand pieces, or a few megabytes, per system call; after each the
  // system is asked to start writing it to storage, so that the flush at the end has little
  // left to wait for. A list in file order is a handful of pieces in all.
  constexpr std::size_t batchbytes = 4 << 20;
  std::array<std::string_view, 1024> batch;
  std::size_t count = 0, bytes = 0, unflushed = 0;
  platform::FileResult err;
  auto flush = [&] {
    if (err && count > 0) {
      err = platform::writepieces(file, std::span(batch.data(), count));
      unflushed += bytes;
      if (unflushed >= batchbytes) {
        file.startwriteback();
        unflushed = 0;
      }
    }
    count = bytes = 0;
  };
  forpieces(list, [&](std::string_view piece) {
    while (!piece.empty()) {
      std::string_view part = piece.substr(0, batchbytes - bytes);
      batch[count++] = part;
      bytes += part.size();
      piece.remove_prefix(part.size());
      if (count == batch.size() || bytes == batchbytes) flush();
    }
  });
  flush();
  return err;
}

bool fileexists(std::string_view name) {
  if (name.empty()) return false;
  platform::OpenResult r = platform::openfile(boardfiles(), name, platform::ReadWrite, platform::Share::DenyNone);
  return r.file.isopen();
}

}  // namespace boardlist
