// The host's drop files, read as a DOS program reads text files: CR LF arrives as LF, Ctrl-Z
// ends the file, and each read takes at most 80 characters into one line buffer that a read at
// the end of the file leaves as it was.
#include "doorkit/dropfiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/start.h"
#include "platform/asciicase.h"
#include "platform/decimal.h"
#include "platform/files.h"

namespace doorkit {
namespace {

// Reads the file as it goes, never further than the last line asked for, so a drop file of
// any size costs one buffer.
class DropReader {
 public:
  explicit DropReader(platform::File& file) : file_(file) {}

  // Reads the next line (at most 80 characters, the line feed included) into the buffer.
  // False at the end of the file, leaving the buffer as it was.
  bool next() {
    int c = get();
    if (c < 0) return false;
    std::size_t n = 0;
    for (;;) {
      line_[n++] = static_cast<char>(c);
      if (c == '\n' || n == 80) break;
      c = get();
      if (c < 0) break;
    }
    line_[n] = '\0';
    return true;
  }

  void empty() { line_[0] = '\0'; }
  // True once a read failed; the reader has stopped there, as at the end of the file.
  bool failed() const { return failed_; }
  const char* line() const { return line_.data(); }
  char* mutableline() { return line_.data(); }

 private:
  // The next byte as text mode reads it (CR LF as LF, nothing from Ctrl-Z on); -1 at the end.
  int get() {
    if (ended_) return -1;
    int c = peekraw();
    if (c >= 0) ++pos_;
    if (c < 0 || c == 0x1A) {
      ended_ = true;
      return -1;
    }
    if (c == '\r' && peekraw() == '\n') {
      ++pos_;
      return '\n';
    }
    return c;
  }

  // The byte at the read position, reading the next block when the buffer is used up; -1 at the
  // end of the file or on a read error (which failed() tells apart).
  int peekraw() {
    if (pos_ == len_) {
      std::size_t n = 0;
      if (!file_.read(buf_, n)) failed_ = true;
      if (failed_ || n == 0) return -1;
      pos_ = 0;
      len_ = n;
    }
    return buf_[pos_];
  }

  platform::File& file_;
  std::array<unsigned char, 4096> buf_{};
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::array<char, 81> line_{};
};

// The first N characters of the line, optionally cleaned.
template <std::size_t M>
void copyfirst(std::array<char, M>& field, const char* line, bool clean) {
  puttext(field, std::string_view(line, std::strlen(line)));
  if (clean) cleanline(field.data());
}

template <std::size_t M>
void copytail(std::array<char, M>& field, std::size_t max, const char* line, bool clean) {
  std::size_t n = std::min({max, M - 1, std::strlen(line)});
  std::memcpy(field.data(), line, n);
  field[n] = '\0';
  if (clean) cleanline(field.data());
}

// A directory line: relative to the node directory when it starts with a full stop.
void copypath(kittext<pathwidth>& field, const char* line) {
  if (line[0] == '.') {
    std::string joined(textof(kitstate.nodepath));
    joined += line;
    puttext(field, joined);
  } else {
    kittext<40> first{};
    puttext(first, std::string_view(line, std::strlen(line)));
    puttext(field, textof(first));
  }
  cleanline(field.data());
}

// Decimal as the C library reads it: blanks, a sign, digits; wraps rather than overflows.
uint32_t number(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  uint32_t value = platform::readdigits(s).wrapped;
  return negative ? 0u - value : value;
}

uint32_t cleanedhex(const char* line) {
  kittext<80> copy{};
  puttext(copy, std::string_view(line, std::strlen(line)));
  cleanline(copy.data());
  return hexvalue(copy.data());
}

}  // namespace

DropOutcome readxtrn(std::string_view path) {
  KitState& k = kitstate;
  platform::OpenResult opened = platform::openfile(kitfiles(), path, platform::ReadOnly, platform::Share::DenyNone);
  if (!opened.file.isopen()) return {DropResult::CantOpen};
  DropReader r(opened.file);
  auto line = [&r] { return r.line(); };

  r.next(); copyfirst(k.callername, line(), true);
  r.next(); copyfirst(k.boardname, line(), true);
  r.next(); copyfirst(k.opname, line(), true);
  r.next(); copyfirst(k.chatname, line(), true);
  r.next(); copypath(k.ctlpath, line());
  r.next(); copypath(k.datapath, line());
  r.next(); k.nodecount = static_cast<uint8_t>(number(line()));
  r.next(); k.nodeno = static_cast<uint8_t>(number(line()));
  r.next(); k.secsleft = static_cast<uint16_t>(number(line()));
  r.next(); k.termflags = line()[0] == 'Y'   ? termansi | termcolour
                          : line()[0] == 'M' ? termansi
                                             : 0;
  r.next(); k.pagelines = static_cast<int8_t>(number(line()));
  r.next(); k.line12num = static_cast<int32_t>(number(line()));
  r.next(); k.seclevel = static_cast<int8_t>(number(line()));
  r.next();  // line 14 is not used
  r.next(); copyfirst(k.line15text, line(), false);
  r.next(); k.line16char = line()[0];
  r.next(); k.callerno = static_cast<uint16_t>(number(line()));
  r.next(); copyfirst(k.line18text, line(), false);
  r.next(); k.statuswatch = static_cast<uint8_t>(number(line()));
  r.next(); k.line20num = static_cast<uint16_t>(number(line()));
  r.next(); k.line21hex = static_cast<uint16_t>(cleanedhex(line()));
  r.next(); k.line22num = static_cast<uint16_t>(number(line()));
  k.yesflags = 0;
  r.next(); if (platform::upperascii(line()[0]) == 'Y') k.yesflags |= 1;
  r.next(); if (platform::upperascii(line()[0]) == 'Y') k.yesflags |= 2;
  for (auto& info : k.infotext) {
    r.next();
    copyfirst(info, line(), true);
  }
  r.next(); k.statusaddr = number(line());
  k.progcount = r.next() ? static_cast<uint16_t>(number(line())) : 0;

  k.prognames.clear();
  if (k.progcount != 0) {
    try {
      k.prognames.reserve(k.progcount);
    } catch (const std::bad_alloc&) {
      return {DropResult::NoMemoryList, 0, static_cast<unsigned>(k.progcount * sizeof(std::string))};
    }
    for (unsigned i = 0; i < k.progcount; ++i) {
      r.next();
      int len = cleanline(r.mutableline());
      try {
        k.prognames.emplace_back(r.line(), static_cast<std::size_t>(len));
      } catch (const std::bad_alloc&) {
        return {DropResult::NoMemoryName, i, static_cast<unsigned>(len + 1)};
      }
    }
  }

  for (std::size_t t = 0; t < 4; ++t) {
    r.next();
    copytail(k.tailtext[t], tailtextmax[t], line(), false);
  }
  r.next(); k.tailhex = cleanedhex(line());
  r.empty();
  r.next(); copytail(k.tailtext[4], tailtextmax[4], line(), true);
  r.next(); copytail(k.tailtext[5], tailtextmax[5], line(), true);
  r.next(); copytail(k.tailtext[6], tailtextmax[6], line(), true);
  r.empty();
  r.next(); copytail(k.tailtext[7], tailtextmax[7], line(), false);
  r.next(); copytail(k.tailtext[8], tailtextmax[8], line(), false);
  if (r.failed()) return {DropResult::CantRead};
  return {};
}

DropResult readintrqtrx(std::string_view path) {
  {
    platform::OpenResult opened = platform::openfile(kitfiles(), path, platform::ReadOnly, platform::Share::DenyNone);
    if (!opened.file.isopen()) return DropResult::CantOpen;
    DropReader r(opened.file);
    if (r.next()) kitstate.statusaddr = number(r.line());
    if (r.failed()) return DropResult::CantRead;  // kept for the sysop to look at
  }
  platform::removefile(kitfiles(), path);
  return DropResult::Ok;
}

}  // namespace doorkit
