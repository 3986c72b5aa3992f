/*
 * Cuts a drop file's text into lines and turns single lines into checked numbers and texts. The
 * lines are views, so the text given to droplines must outlive it. haslines has to pass first,
 * because line(n) does no bounds check; after that the two value checks can run in any order. Both
 * write their output as the last step, so a fault leaves it as it was.
 */
#include "dropformats/droplines.h"

#include <string>

#include "platform/decimal.h"

namespace dropformats {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool fail(dropfault& fault, int line, std::string what) {
  fault = {line, std::move(what)};
  return false;
}

}  // namespace

droplines::droplines(std::string_view text, std::size_t most) {
  if (std::size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::size_t at = 0;
  while (at < text.size() && lines_.size() < most) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines_.push_back(text.substr(at, end - at));
    at = end;
    // CR is tried before LF, so CR LF is one ending, while LF CR is two with an empty line
    // between. Empty lines are kept, which keeps the line numbers true.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
}

bool haslines(const droplines& lines, std::size_t needed, dropfault& fault) {
  if (lines.count() >= needed) return true;
  return fail(fault, 0, std::to_string(needed) + " lines needed, " + std::to_string(lines.count()) +
                            " found");
}

bool numberline(const droplines& lines, int n, int64_t low, int64_t high, int64_t& value,
                dropfault& fault) {
  std::string_view s = trimmed(lines.line(n));
  bool negative = !s.empty() && s.front() == '-';
  if (negative || (!s.empty() && s.front() == '+')) s.remove_prefix(1);
  // Ten digits hold 4294967295, the highest limit the readers pass, and cannot overflow int64_t.
  // An eleven-digit value is therefore "not a number", not "out of range".
  if (s.empty() || s.size() > 10) return fail(fault, n, "not a number");
  platform::DecimalDigits d = platform::readdigits(s);
  if (d.length != s.size()) return fail(fault, n, "not a number");
  auto v = static_cast<int64_t>(d.value);  // ten digits at most
  if (negative) v = -v;
  if (v < low || v > high) {
    return fail(fault, n, "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
  }
  value = v;
  return true;
}

bool textline(const droplines& lines, int n, std::size_t most, std::string& text, dropfault& fault) {
  std::string_view s = trimmed(lines.line(n));
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // letters of code page 437 would be refused.
    if (u < 0x20 || u == 0x7F) return fail(fault, n, "holds a control byte");
  }
  if (s.size() > most) return fail(fault, n, "longer than " + std::to_string(most) + " characters");
  text.assign(s);
  return true;
}

}  // namespace dropformats
