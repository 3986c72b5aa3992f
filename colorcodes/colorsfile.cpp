#include "colorcodes/colorsfile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "colorcodes/console.h"
#include "colorcodes/fileerror.h"
#include "platform/boundedread.h"
#include "platform/decimal.h"
#include "platform/doserrors.h"
#include "platform/files.h"
#include "platform/replace.h"

namespace colorcodes {
namespace {

constexpr colourtable defaults = {{
    {9, 0}, {1, 0}, {13, 0}, {5, 0}, {5, 0}, {0, 7},
    {8, 7}, {10, 0}, {2, 0}, {140, 0}, {15, 1}, {7, 0},
}};

bool isblank(char c) { return c == ' ' || c == '\t'; }

// Reads one integer from line at pos, keeping its low 8 bits. A line that ends first gives 0.
// Returns false when what stands there is not a number.
bool readvalue(std::string_view line, std::size_t& pos, uint8_t& value) {
  while (pos < line.size() && isblank(line[pos])) ++pos;
  value = 0;
  if (pos == line.size()) return true;
  if (!readlowbyte(line, pos, value)) return false;
  if (pos < line.size() && !isblank(line[pos])) return false;
  return true;
}

}  // namespace

bool readlowbyte(std::string_view text, std::size_t& pos, uint8_t& value) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  platform::DecimalDigits d = platform::readdigits(text.substr(std::min(pos, text.size())));
  if (d.length == 0) return false;
  pos += d.length;
  unsigned low = d.wrapped & 0xFFu;  // the value modulo 256
  value = static_cast<uint8_t>(negative ? (256u - low) & 0xFFu : low);
  return true;
}

std::string defaultcolours() {
  std::string text;
  for (const colourslot& slot : defaults) {
    char line[16];
    std::snprintf(line, sizeof line, "%3u%3u\r\n", unsigned{slot.attr}, unsigned{slot.back});
    text += line;
  }
  return text;
}

int parsecolours(std::string_view text, colourtable& slots) {
  // A DOS end-of-file mark ends the text.
  if (std::size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::size_t at = 0;
  for (colourslot& slot : slots) {
    std::string_view line;
    if (at < text.size()) {
      std::size_t end = text.find_first_of("\r\n", at);
      if (end == std::string_view::npos) end = text.size();
      line = text.substr(at, end - at);
      at = end;
      if (at < text.size() && text[at] == '\r') ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    }
    std::size_t pos = 0;
    if (!readvalue(line, pos, slot.attr) || !readvalue(line, pos, slot.back)) return platform::dos::badnumeric;
  }
  return 0;
}

void writecolours(platform::FileSystem& fs) {
  // A COLORS.DAT that is a link to a shared file not made yet is created where the link leads,
  // and the link stays.
  // A failure is told as COLORS.DAT's, never under the name of the temporary file, which is
  // the door's own and gone again.
  std::string path = platform::finalpath(fs, colorsfilename);
  // The file is written without a lock, so only the temporaries no running Dialdex can own are
  // swept first.
  std::size_t slash = path.rfind('/');
  std::string_view dir = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
  const std::string stem = "." + path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string_view stems[] = {stem};
  platform::sweepstale(fs, dir, stems);
  if (platform::FileResult made = platform::replacefile(fs, path, defaultcolours()); !made)
    fileerror(colorsfilename, made.err, made.op);
}

namespace {

constexpr std::size_t colourprefixbytes = 65536;

// Reads the start of COLORS.DAT that holds its twelve lines. Only they are read: the lines
// after them are ignored, so a file of any size is read no further than colourprefixbytes. A
// file whose twelve lines do not end within that is damaged.
void readcolours(platform::FileSystem& fs, std::string& text) {
  bool whole = false;
  // Read where the sysop's link leads, and no further: a link found there is a co-user's. A
  // COLORS.DAT that is no link is read where it stands, in one open that does not follow one;
  // only when that fails is the name looked at (a link resolved, a missing file made).
  if (platform::OpenResult here = platform::openfile(fs, colorsfilename, platform::ReadOnly | platform::NoFollow,
                                                     platform::Share::DenyNone);
      here.file.isopen()) {
    if (platform::FileResult read = platform::readprefix(here.file, colourprefixbytes, text, &whole); !read)
      fileerror(colorsfilename, read.err, read.op);
  } else {
    std::string path = platform::finalpath(fs, colorsfilename);
    auto readfile = [&] {
      return platform::readprefix(fs, path, colourprefixbytes, text, &whole, platform::NoFollow);
    };
    if (platform::FileResult read = readfile(); !read) {
      if (!read.notfound()) fileerror(colorsfilename, read.err, read.op);
      flushoutput();  // what is on its way to the caller does not wait for the disk
      writecolours(fs);
      if (platform::FileResult again = readfile(); !again) fileerror(colorsfilename, again.err, again.op);
    }
  }
  if (whole) return;
  std::size_t ends = 0, at = 0;
  while (ends < colourtable{}.size() && (at = text.find_first_of("\r\n", at)) != std::string::npos) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++at;
    ++ends;
  }
  if (ends < colourtable{}.size() && text.find('\x1A') == std::string::npos)
    filefailure(colorsfilename, platform::dos::readfault);
}

}  // namespace

void loadcolours(platform::FileSystem& fs) {
  std::string text;
  readcolours(fs, text);
  if (int code = parsecolours(text, colourslots()); code != 0) filefailure(colorsfilename, code);
}

}  // namespace colorcodes
