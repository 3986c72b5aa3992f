#include "boardlist/boardfile.h"

#include <algorithm>
#include <cstring>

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

constexpr std::size_t chunksize = 1 << 16;

// Bytes kept in view ahead of the read position: a line of any field fits whole, and a text's
// fixed-size copy stays inside the buffer.
constexpr std::size_t lookahead = 512;

// Offset of the first LF among the first `limit` bytes at p, or `limit` when there is none. The
// bytes are taken eight at a time, so up to seven bytes after the limit are looked at (never
// counted); the caller keeps them readable.
inline std::size_t findnewline(const unsigned char* p, std::size_t limit) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  constexpr uint64_t lfs = ones * '\n';
  for (std::size_t at = 0; at < limit; at += 8) {
    uint64_t w;
    std::memcpy(&w, p + at, 8);
    uint64_t x = w ^ lfs;
    // Exact for the lowest LF of the word: bytes below it cannot borrow.
    uint64_t found = (x - ones) & ~x & highs;
    if (found) {
      uint64_t lowest = found & (0 - found);
      std::size_t hit = at + static_cast<std::size_t>(__builtin_ctzll(lowest) / 8);
      return std::min(hit, limit);
    }
  }
  return limit;
}

// Lines of a file or of bytes in memory, read in chunks so that no line, however long, is held
// whole. Every byte that passes is added to the hash.
class linereader {
 public:
  explicit linereader(std::string_view bytes) : mem_(bytes) {}
  explicit linereader(platform::File& file) : file_(&file) {}

  int error() const { return err_; }
  const contenthash& hash() const { return hash_; }

  // Copies the line's first N characters (without its CR LF) to `out`, which holds N; returns
  // how many there are. The rest of the line is skipped.
  template <std::size_t N>
  std::size_t text(char* out) {
    static_assert(N < lookahead - 8);
    ensure();
    const unsigned char* p = buf_.get() + pos_;
    std::size_t avail = end_ - pos_;
    // All N bytes may be copied at once: the buffer always holds them, and those past the
    // line's end are not counted.
    std::memcpy(out, p, N);
    std::size_t lf = findnewline(p, std::min(avail, N + 1));
    if (lf <= N) {
      // The whole line fits (avail <= N only at the end of input, where it ends the line).
      std::size_t length = lf;
      pos_ += lf < avail ? lf + 1 : lf;
      if (length > 0 && p[length - 1] == '\r') --length;
      return length;
    }
    pos_ += N;
    skipline();
    return N;
  }

  // A decimal number (leading blanks and an optional sign allowed), kept modulo 2^32; the rest
  // of the line is skipped. A blank line or the end of input reads as 0. False when the line
  // holds something that is not a number.
  bool number(uint32_t& value) {
    value = 0;
    ensure();
    // Most number lines are a few digits and a line end, all in view.
    if (end_ - pos_ >= lookahead) {
      const unsigned char* p = buf_.get() + pos_;
      uint32_t v = 0;
      std::size_t i = 0;
      while (i < 10 && static_cast<unsigned>(p[i] - '0') < 10) v = v * 10 + (p[i++] - '0');
      if (i > 0 && i < 10) {
        std::size_t end = p[i] == '\n' ? i + 1 : p[i] == '\r' && p[i + 1] == '\n' ? i + 2 : 0;
        if (end) {
          value = v;
          pos_ += end;
          return true;
        }
      }
    }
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
    while (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      c = advance();
    }
    if (negative) value = 0u - value;
    skipline();
    return true;
  }

  // 1 for a line starting "T", 0 for "F", -1 for anything else or the end of input.
  int readflag() {
    int c = peek();
    if (c < 0) return -1;
    if (end_ - pos_ >= 3 && buf_[pos_ + 1] == '\r' && buf_[pos_ + 2] == '\n') {
      pos_ += 3;
    } else {
      skipline();
    }
    return c == 'T' ? 1 : c == 'F' ? 0 : -1;
  }

  // Reads to the end, so that the hash covers the whole file.
  void drain() {
    pos_ = end_;
    while (refill()) pos_ = end_;
  }

 private:
  int peek() { return pos_ < end_ || refill() ? buf_[pos_] : -1; }
  int advance() {
    ++pos_;
    return peek();
  }
  void skipline() {
    // Most lines end right here.
    if (end_ - pos_ >= 2 && buf_[pos_] == '\r' && buf_[pos_ + 1] == '\n') {
      pos_ += 2;
      return;
    }
    while (pos_ < end_ || refill()) {
      auto* at = buf_.get() + pos_;
      auto* nl = static_cast<const unsigned char*>(std::memchr(at, '\n', end_ - pos_));
      if (nl) {
        pos_ += static_cast<std::size_t>(nl - at) + 1;
        return;
      }
      pos_ = end_;
    }
  }
  // Keeps at least `lookahead` bytes in view unless the input ends sooner.
  void ensure() {
    if (end_ - pos_ < lookahead) refill();
  }
  // Moves the unread bytes to the front and reads more behind them; false when nothing more
  // came (end of input or an error).
  bool refill() {
    if (done_) return false;
    if (!buf_) {
      // Zeroed once: the fixed-size copies of texts may take bytes past the end of input.
      buf_.reset(new unsigned char[capacity + lookahead]());
    }
    std::size_t keep = end_ - pos_;
    std::memmove(buf_.get(), buf_.get() + pos_, keep);
    pos_ = 0;
    end_ = keep;
    bool got = false;
    while (!done_ && end_ < lookahead) {
      std::size_t room = capacity - end_;
      long n = 0;
      if (file_) {
        std::size_t got = 0;
        platform::FileResult r = file_->read(std::span<unsigned char>(buf_.get() + end_, room), got);
        n = r ? static_cast<long>(got) : -1;
        if (!r) err_ = r.err;
      } else {
        n = static_cast<long>(std::min(room, mem_.size()));
        std::memcpy(buf_.get() + end_, mem_.data(), static_cast<std::size_t>(n));
        mem_.remove_prefix(static_cast<std::size_t>(n));
      }
      if (n <= 0) {
        done_ = true;
        break;
      }
      hash_.add(buf_.get() + end_, static_cast<std::size_t>(n));
      end_ += static_cast<std::size_t>(n);
      got = true;
    }
    // Past the end of input the buffer reads as zeros, never as a line end.
    if (done_) std::memset(buf_.get() + end_, 0, capacity + lookahead - end_);
    return got;
  }

  static constexpr std::size_t capacity = chunksize + lookahead;

  std::string_view mem_;
  platform::File* file_ = nullptr;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool done_ = false;
  int err_ = 0;
  contenthash hash_;
};

template <std::size_t N>
void readtext(linereader& in, lptext<N>& to) {
  to.len = static_cast<uint8_t>(in.template text<N>(to.chars.data()));
}

// Builds the list line by line; stops at the first damaged flag or bad number.
class listparser {
 public:
  // With `keep` false, each board is let go once read: the input is only checked.
  listparser(linereader& in, bool keep) : in_(in), keep_(keep) {}

  readoutcome run() {
    readoutcome out;
    out.result = parse(out.list);
    if (out.result == readoutcome::ok) in_.drain();
    if (in_.error()) {
      out.result = readoutcome::ioerror;
      out.err = in_.error();
    }
    if (out.result != readoutcome::ok || !keep_) out.list.reset();
    out.length = in_.hash().length();
    out.hash = in_.hash().value();
    return out;
  }

 private:
  readoutcome::status parse(std::unique_ptr<boardrec>& list) {
    std::unique_ptr<boardrec>* tail = &list;
    for (;;) {
      *tail = std::make_unique<boardrec>();
      boardrec& board = **tail;
      readtext(in_, board.phone);
      readtext(in_, board.name);
      if (!number16(board.speed)) return readoutcome::badnumber;
      readtext(in_, board.modemtype);
      readtext(in_, board.filedby);
      int hasext = in_.readflag();
      if (hasext < 0) return readoutcome::corrupt;
      if (hasext) {
        readoutcome::status s = parseext(board);
        if (s != readoutcome::ok) return s;
      }
      int another = in_.readflag();
      if (another < 0) return readoutcome::corrupt;
      if (!another) return readoutcome::ok;
      if (keep_) {
        tail = &board.next;
      } else {
        tail->reset();
      }
    }
  }

  readoutcome::status parseext(boardrec& board) {
    board.ext = std::make_unique<boardext>();
    boardext& ext = *board.ext;
    readtext(in_, ext.shortname);
    if (!number16(ext.diskmb)) return readoutcome::badnumber;
    uint32_t total = 0;
    if (!in_.number(total)) return readoutcome::badnumber;
    ext.nodetotal = static_cast<uint8_t>(total);
    for (auto& line : ext.comments) readtext(in_, line);
    int hasnodes = in_.readflag();
    if (hasnodes < 0) return readoutcome::corrupt;
    std::unique_ptr<boardnode>* tail = &ext.nodes;
    while (hasnodes) {
      *tail = std::make_unique<boardnode>();
      boardnode& node = **tail;
      readtext(in_, node.phone);
      if (!number16(node.speed)) return readoutcome::badnumber;
      readtext(in_, node.modemtype);
      hasnodes = in_.readflag();
      if (hasnodes < 0) return readoutcome::corrupt;
      tail = &node.next;
    }
    return readoutcome::ok;
  }

  bool number16(uint16_t& to) {
    uint32_t v = 0;
    if (!in_.number(v)) return false;
    to = static_cast<uint16_t>(v);
    return true;
  }

  linereader& in_;
  bool keep_;
};

// Collects the file's bytes in a buffer and hands it, when full, to a file or a string.
class boardwriter {
 public:
  explicit boardwriter(platform::File* file, std::string* out)
      : file_(file), out_(out), buf_(new char[writesize + room]) {}

  void list(const boardrec* first) {
    if (!first) {
      std::string_view builtin = builtinfile();
      std::memcpy(buf_.get(), builtin.data(), builtin.size());
      size_ = builtin.size();
      return;
    }
    // The bytes are put through a local cursor, which the compiler can keep in a register: a
    // store through a char pointer could otherwise change any member.
    char* at = buf_.get() + size_;
    for (const boardrec* b = first; b; b = b->next.get()) {
      if (b != first) at = flag(at, true);
      at = board(at, *b);
    }
    at = flag(at, false);
    size_ = static_cast<std::size_t>(at - buf_.get());
  }

  // 0 or the errno of the first failed write.
  int finish() {
    flush();
    return err_;
  }
  const contenthash& hash() const { return hash_; }

 private:
  // Room left past `writesize` for the part of a board between two checks for a full buffer
  // (its lines up to the first node, or one node), with each text's whole array, and for the
  // built-in list.
  static constexpr std::size_t room = 1024;
  static constexpr std::size_t writesize = 1 << 18;
  static_assert(builtinbytes.size() <= room);

  // A stored text: its whole array is copied (a copy of fixed size is the fastest) and only
  // its length counted, so the bytes after the text are overwritten by the line end.
  template <std::size_t N>
  static char* text(char* at, const lptext<N>& t) {
    std::memcpy(at, t.chars.data(), N);
    return endline(at + t.len);
  }
  static char* number(char* at, unsigned v) {
    char digits[12];
    char* p = digits + sizeof digits;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    auto n = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(at, p, n);
    return endline(at + n);
  }
  static char* flag(char* at, bool v) {
    *at = v ? 'T' : 'F';
    return endline(at + 1);
  }
  static char* endline(char* at) {
    at[0] = '\r';
    at[1] = '\n';
    return at + 2;
  }

  // Makes sure a part of a board fits behind `at`; gives the place to go on at.
  char* makeroom(char* at) {
    if (static_cast<std::size_t>(at - buf_.get()) < writesize) return at;
    size_ = static_cast<std::size_t>(at - buf_.get());
    flush();
    return buf_.get();
  }

  char* board(char* at, const boardrec& b) {
    at = makeroom(at);
    at = text(at, b.phone);
    at = text(at, b.name);
    at = number(at, b.speed);
    at = text(at, b.modemtype);
    at = text(at, b.filedby);
    at = flag(at, b.ext != nullptr);
    if (!b.ext) return at;
    const boardext& ext = *b.ext;
    at = text(at, ext.shortname);
    at = number(at, ext.diskmb);
    at = number(at, ext.nodetotal);
    for (const auto& line : ext.comments) at = text(at, line);
    at = flag(at, ext.nodes != nullptr);
    for (const boardnode* n = ext.nodes.get(); n; n = n->next.get()) {
      at = makeroom(at);
      at = text(at, n->phone);
      at = number(at, n->speed);
      at = text(at, n->modemtype);
      at = flag(at, n->next != nullptr);
    }
    return at;
  }

  void flush() {
    emit(std::string_view(buf_.get(), size_));
    size_ = 0;
  }
  void emit(std::string_view bytes) {
    if (bytes.empty()) return;
    hash_.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (out_) out_->append(bytes);
    if (file_ && err_ == 0) {
      if (platform::FileResult r = file_->write(bytes); !r) err_ = r.err;
    }
    // Let the system write each megabyte out while the rest is formatted, so that the final
    // flush of a long list has little left to wait for.
    unflushed_ += bytes.size();
    if (file_ && unflushed_ >= writebackstep) {
      file_->startwriteback();
      unflushed_ = 0;
    }
  }
  static constexpr std::size_t writebackstep = 1 << 20;

  platform::File* file_;
  std::string* out_;
  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  std::size_t unflushed_ = 0;
  int err_ = 0;
  contenthash hash_;
};

uint64_t load64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t mix(uint64_t h, uint64_t w) {
  h ^= w;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

}  // namespace

std::string_view builtinfile() { return builtinbytes; }

void contenthash::block(const unsigned char* p) {
  for (int i = 0; i < 4; ++i) lanes_[i] = mix(lanes_[i], load64(p + 8 * i));
}

void contenthash::add(const unsigned char* data, std::size_t size) {
  length_ += size;
  if (pendingsize_) {
    std::size_t take = std::min(size, sizeof pending_ - pendingsize_);
    std::memcpy(pending_ + pendingsize_, data, take);
    pendingsize_ += take;
    data += take;
    size -= take;
    if (pendingsize_ < sizeof pending_) return;
    block(pending_);
    pendingsize_ = 0;
  }
  while (size >= sizeof pending_) {
    block(data);
    data += sizeof pending_;
    size -= sizeof pending_;
  }
  std::memcpy(pending_, data, size);
  pendingsize_ = size;
}

uint64_t contenthash::value() const {
  unsigned char tail[32] = {};
  std::memcpy(tail, pending_, pendingsize_);
  uint64_t h = length_;
  for (int i = 0; i < 4; ++i) h = mix(h, lanes_[i]);
  for (int i = 0; i < 4; ++i) h = mix(h, load64(tail + 8 * i));
  return mix(h, pendingsize_);
}

readoutcome readboards(platform::File& file) {
  linereader in(file);
  return listparser(in, true).run();
}

readoutcome checkboards(platform::File& file) {
  linereader in(file);
  return listparser(in, false).run();
}

readoutcome parseboards(std::string_view bytes) {
  linereader in(bytes);
  return listparser(in, true).run();
}

int hashfile(platform::File& file, uint64_t& length, uint64_t& hash) {
  linereader in(file);
  in.drain();
  length = in.hash().length();
  hash = in.hash().value();
  return in.error();
}

std::string formatboards(const boardrec* list) {
  std::string out;
  boardwriter w(nullptr, &out);
  w.list(list);
  w.finish();
  return out;
}

int writeboards(platform::File& file, const boardrec* list, uint64_t* length, uint64_t* hash) {
  boardwriter w(&file, nullptr);
  w.list(list);
  int err = w.finish();
  if (length) *length = w.hash().length();
  if (hash) *hash = w.hash().value();
  return err;
}

bool fileexists(std::string_view name) {
  if (name.empty()) return false;
  platform::OpenResult r = platform::openfile(name, platform::ReadWrite, platform::Share::DenyNone);
  return r.file.isopen();
}

}  // namespace boardlist
