/*
 * Reads up to four decimal integers from CONFIG.DAT's text and rewrites the first, the pending
 * count. One scanner finds every number, so reading and rewriting agree on which characters form
 * the count. An update reads the text within a size limit, swaps the count in memory and hands the
 * result to the file replacement; a failed read returns before anything is replaced.
 */
#include "votefiles/config.h"

#include <cerrno>
#include <limits>

#include "platform/boundedread.h"
#include "platform/decimal.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "votefiles/pack.h"

namespace voting {
namespace {

bool blankchar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One decimal integer after white space, as a text reader of the time took it. `start` and
// `end` bound the number's characters.
struct number {
  bool found = false;
  long value = 0;
  std::size_t start = 0, end = 0;
};

number scannumber(std::string_view text, std::size_t pos) {
  number n;
  while (pos < text.size() && blankchar(text[pos])) ++pos;
  // Taken before the sign, so that withcount replaces "-5" whole and leaves no stray minus.
  n.start = pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  platform::DecimalDigits d = platform::readdigits(text.substr(std::min(pos, text.size())));
  if (d.length == 0) return n;
  // The cap still lies outside 16 bits, so to16 saturates: 99999999 becomes 1000000 here, then
  // 32767.
  constexpr uint64_t cap = 1'000'000;  // far beyond 16 bits
  long value = static_cast<long>(std::min(d.value, cap));
  n.found = true;
  n.value = negative ? -value : value;
  n.end = pos + d.length;
  return n;
}

int16_t to16(long v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

}  // namespace

votingconfig parseconfig(std::string_view text) {
  votingconfig cfg;
  int16_t* values[] = {&cfg.pending, &cfg.yesneeded, &cfg.noneeded, &cfg.minlevel};
  std::size_t pos = 0;
  for (int16_t* value : values) {
    number n = scannumber(text, pos);
    // The first gap ends the reading: "5 x 7" sets pending to 5 and leaves the other fields at
    // their defaults.
    if (!n.found) break;
    *value = to16(n.value);
    pos = n.end;
  }
  return cfg;
}

std::optional<votingconfig> readconfigfile(platform::FileSystem& fs, std::string_view path) {
  std::string text;
  if (!platform::readbounded(fs, path, configmaxbytes, text, platform::NoFollow)) return std::nullopt;
  return parseconfig(text);
}

// Not narrowed to 16 bits as pending is: "40000" gives 40000 here but 32767 there.
std::optional<long> firstvalue(std::string_view text) {
  number n = scannumber(text, 0);
  if (!n.found) return std::nullopt;
  return n.value;
}

std::string withcount(std::string_view text, long count) {
  number n = scannumber(text, 0);
  std::string digits = std::to_string(count);
  // With no leading number nothing is overwritten: "abc" with count 3 becomes "3\r\nabc".
  if (!n.found) return digits + "\r\n" + std::string(text);
  std::string_view rest = text.substr(n.end);
  // A line end always follows the count, keeping the next value apart: "5 10" with count 4 becomes
  // "4\r\n 10", while "5\n10" keeps its bare newline.
  std::string_view lineend = "\r\n";
  if (rest.starts_with("\r\n")) {
    rest.remove_prefix(2);
  } else if (rest.starts_with("\n")) {
    lineend = "\n";
    rest.remove_prefix(1);
  }
  std::string out(text.substr(0, n.start));
  out += digits;
  out += lineend;
  out += rest;
  return out;
}

platform::FileResult updatecount(platform::FileSystem& fs, std::string_view path, long count) {
  std::string text;
  // Never read through a link a co-user put in CONFIG.DAT's place: its target would be
  // copied into the new, shared CONFIG.DAT.
  if (platform::FileResult read = platform::readbounded(fs, path, configmaxbytes, text, platform::NoFollow); !read)
    return read;
  platform::ReplaceOptions options;
  options.tempname = configtempname;
  return platform::replacefile(fs, path, withcount(text, count), options);
}

}  // namespace voting
