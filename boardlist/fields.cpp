#include "boardlist/fields.h"

#include <algorithm>

#include "colorcodes/colorcodes.h"
#include "platform/decimal.h"

namespace boardlist {
namespace {

using colorcodes::putcoded;
using colorcodes::putraw;

constexpr unsigned char backspace = 0x08;
constexpr unsigned char enter = 0x0D;
constexpr std::size_t phonelength = 10;
constexpr int numberwidth = 5;

void ringbell() { putraw("\a"); }

// Characters from..from+count-1 (0-based) of a phone, blanks where the text is shorter.
std::string phonepart(std::string_view phone, std::size_t from, std::size_t count) {
  std::string part(count, ' ');
  for (std::size_t i = 0; i < count && from + i < phone.size(); ++i) part[i] = phone[from + i];
  return part;
}

// Screen column of the next-digit position p (1-11) inside the phone field: the dashes are
// stepped over.
uint8_t phoneoffset(int p) {
  if (p <= 3) return static_cast<uint8_t>(p - 1);
  if (p <= 6) return static_cast<uint8_t>(p);
  return static_cast<uint8_t>(p + 1);
}

void drawphone(std::string_view value) {
  showphone(value, 'K');
  colorcodes::cursorleft(12);
}

// The shared editing loop of text and number fields. accept says which keys are typed into
// the field; any other key but Backspace and Enter is dropped silently.
template <typename Accept>
std::string editfield(std::size_t max, Accept accept) {
  putcoded("~K");
  putraw(std::string(max, ' '));
  colorcodes::cursorleft(static_cast<uint8_t>(max));
  std::string text;
  for (;;) {
    unsigned char key = colorcodes::fetchkey();
    if (key == backspace) {
      if (text.empty()) {
        ringbell();
      } else {
        text.pop_back();
        putraw("\x08 \x08");
      }
    } else if (key == enter) {
      if (!text.empty()) break;
      ringbell();
    } else if (accept(key)) {
      if (text.size() < max) {
        text += static_cast<char>(key);
        putraw(text.substr(text.size() - 1));
      } else {
        ringbell();
      }
    }
  }
  putcoded("~B");
  return text;
}

}  // namespace

void showphone(std::string_view phone, char letter) {
  putcoded(std::string{'~', letter});
  putraw(phonepart(phone, 0, 3));
  putcoded("-");
  putraw(phonepart(phone, 3, 3));
  putcoded("-");
  putraw(phonepart(phone, 6, 4));
  putcoded("~B");
}

std::string inputphone() {
  std::string value(phonelength, ' ');
  int p = 1;  // where the next digit goes; 11 when the field is full
  drawphone(value);
  bool done = false;
  while (!done) {
    uint8_t offset = phoneoffset(p);
    if (p > 1) colorcodes::cursorright(offset);
    unsigned char key = colorcodes::fetchkey();
    if (p > 1) colorcodes::cursorleft(offset);
    if (key >= '0' && key <= '9') {
      if (p <= 10) {
        value[static_cast<std::size_t>(p - 1)] = static_cast<char>(key);
        ++p;
      } else {
        ringbell();
      }
    } else if (key == backspace) {
      if (p >= 2) {
        --p;
        value[static_cast<std::size_t>(p - 1)] = ' ';
      } else {
        ringbell();
      }
    } else if (key == enter) {
      done = p == 11;  // an incomplete number is not taken, and no bell says so
    } else {
      ringbell();
    }
    drawphone(value);
  }
  return value;
}

std::string inputtext(int max) {
  std::size_t width = static_cast<std::size_t>(std::clamp(max, 1, 255));
  return editfield(width, typedtextbyte);
}

std::string shownname(std::string_view name) {
  std::string shown;
  for (char c : name) {
    if (typedtextbyte(static_cast<unsigned char>(c))) shown += c;
  }
  return shown;
}

uint16_t inputnumber() {
  std::string digits =
      editfield(numberwidth, [](unsigned char key) { return key >= '0' && key <= '9'; });
  // Five digits fit; the result wraps modulo 65536.
  return static_cast<uint16_t>(platform::readdigits(digits).wrapped);
}

std::string padspaces(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string padcursor(std::string_view text, std::size_t width) {
  std::string out(text);
  if (text.size() < width) {
    out += colorcodes::esc;
    out += '[';
    out += std::to_string(width - text.size());
    out += 'C';
  }
  return out;
}

std::string numtext(int32_t number) { return std::to_string(number); }

}  // namespace boardlist
