// The text of a drop file as lines, and the checks every reader makes of a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dropformats/dropinfo.h"

namespace dropformats {

// The first `most` lines of a drop file. Lines end with CR LF, LF or a lone CR; a DOS
// end-of-file mark (Ctrl-Z) ends the text.
class droplines {
 public:
  droplines(std::string_view text, std::size_t most);
  std::size_t count() const { return lines_.size(); }
  // Line n, counted from 1 (n <= count()).
  std::string_view line(int n) const { return lines_[static_cast<std::size_t>(n - 1)]; }

 private:
  std::vector<std::string_view> lines_;
};

// Each check returns false with `fault` set when line n of `lines` is not what it should be.

// At least `needed` lines.
bool haslines(const droplines& lines, std::size_t needed, dropfault& fault);
// A decimal number from `low` to `high`, blanks around it allowed and nothing else.
bool numberline(const droplines& lines, int n, int64_t low, int64_t high, int64_t& value,
                dropfault& fault);
// A text (blanks around it dropped) holding no control byte, at most `most` characters.
bool textline(const droplines& lines, int n, std::size_t most, std::string& text, dropfault& fault);

// The longest text line a reader takes (a name line, the board's name).
inline constexpr std::size_t textmost = 80;

}  // namespace dropformats
