#include "colorcodes/colorcodes.h"

#include <string>

#include "platform/controlsequence.h"

namespace colorcodes {
namespace {

constexpr std::string_view codeerror = "Color Code Error!\a\a";

// Appends the interpretation of text to out: tilde codes become colour sequences.
void interpret(std::string_view text, std::string& out) {
  const colourtable& slots = colourslots();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '~') {
      out += c;
      continue;
    }
    // A "~" at the very end has no letter: it counts as an invalid one.
    if (i + 1 < text.size() && text[i + 1] >= 'A' && text[i + 1] < 'A' + slotcount) {
      const colourslot& slot = slots[static_cast<std::size_t>(text[i + 1] - 'A')];
      out += ansisequence(slot.attr, slot.back);
    } else {
      out += codeerror;
    }
    ++i;  // the letter is consumed, valid or not
  }
}

}  // namespace

colourtable& colourslots() {
  static colourtable slots{};
  return slots;
}

void colourinit() { colourslots().fill(colourslot{140, 0}); }

void crlf() { putraw("\r\n"); }

void putrawln(std::string_view text) {
  putraw(text);
  crlf();
}

void putcoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  interpret(text, out);
  putraw(out);
}

void putcodedln(std::string_view text) {
  // One pass and one write; a tilde at the end of the text is an invalid code of its own and
  // never takes the line end for its letter.
  std::string out;
  out.reserve(text.size() + 18);
  interpret(text, out);
  out += "\r\n";
  putraw(out);
}

std::string ansisequence(uint8_t attr, uint8_t back) {
  std::string s;
  s += esc;
  s += "[0;";
  if (attr >= 128) s += "5;";
  if (attr % 16 > 7) s += "1;";
  s += '3';
  s += ansidigits[attr % 8];
  s += ";4";
  s += ansidigits[back % 8];
  s += 'm';
  return s;
}

void ansicolour(uint8_t attr, uint8_t back) { putraw(ansisequence(attr, back)); }

void ansiclear() {
  std::string s;
  s += esc;
  s += "[2J";
  // Not every terminal homes the cursor on a clear: the home is sent with it.
  s += esc;
  s += "[H";
  putraw(s);
}

void cursorto(uint8_t col, uint8_t row) { putraw(platform::ControlSequence(row, col, 'H').text()); }

void cursorright(uint8_t n) { putraw(platform::ControlSequence(n, 'C').text()); }

void cursorleft(uint8_t n) { putraw(platform::ControlSequence(n, 'D').text()); }

}  // namespace colorcodes
