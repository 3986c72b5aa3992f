#include "doorkit/output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "doorkit/cantopen.h"
#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "platform/asciicase.h"
#include "platform/controlsequence.h"
#include "platform/signals.h"

namespace doorkit {
namespace {

constexpr unsigned char linefeed = '\n';
constexpr unsigned char formfeed = 0x0C;
constexpr unsigned char backspace = 0x08;

// ANSI colour digit for each PC colour number.
constexpr char ansidigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The sequences of one colour change, collected and then written as one piece.
struct Sequences {
  char bytes[24];
  std::size_t len = 0;
  void add(std::string_view seq) {
    for (char c : seq) bytes[len++] = c;
  }
  void addcolour(char kind, int pccolour) {
    const char seq[] = {'\x1b', '[', kind, ansidigit[pccolour & 7], 'm'};
    add(std::string_view(seq, sizeof seq));
  }
};

uint8_t monochrome(uint8_t a) {
  if (a & 0x07) a |= 0x07;
  if (a & 0x70) a |= 0x70;
  if ((a & 0x07) && (a & 0x70)) a &= static_cast<uint8_t>(~0x07);
  return a;
}

// Bytes that only go on the current line: anything but line feed, form feed and backspace,
// and in coded text also Ctrl-A and NUL.
bool plainbyte(char c, bool coded) {
  if (c == '\n' || c == '\f' || c == '\b') return false;
  return !coded || (c != ctrla && c != '\0');
}

// Length of the run of plain bytes at the start of text.
std::size_t plainrun(std::string_view text, bool coded) {
  std::size_t n = 0;
  while (n < text.size() && plainbyte(text[n], coded)) ++n;
  return n;
}

// emitchar for a run of plain bytes, handed to the console in one piece. Plain bytes leave the
// line count alone, so the pause test after each of them gives what it gives after the first.
void emitplain(std::string_view run) {
  KitState& k = kitstate;
  if (run.empty()) return;
  if (k.pagelines >= 2 && k.linesshown == k.pagelines - 1) {
    emitchar(static_cast<unsigned char>(run.front()));
    run.remove_prefix(1);
    if (run.empty()) return;
  }
  kitconsole().write(run);
  if (k.linetextlen == 0) k.linestartattr = k.shownattr;
  while (!run.empty()) {
    // A full record starts over, keeping the start colour it had.
    if (k.linetextlen >= k.linetext.size()) k.linetextlen = 0;
    std::size_t n = std::min(run.size(), k.linetext.size() - k.linetextlen);
    std::memcpy(k.linetext.data() + k.linetextlen, run.data(), n);
    k.linetextlen = static_cast<uint16_t>(k.linetextlen + n);
    run.remove_prefix(n);
  }
}

// True when dropping the last byte of the line record shows the same line, once it is written
// again, as the backspace does on screen (with the byte that overwrites it next): the byte is
// text, and the cell it went over was blank as far as the rest of the record goes. Otherwise,
// after cursor moves that left text under it or at the end of a sequence, the backspace itself
// is recorded.
bool backspacetakesback(std::string_view line) {
  constexpr int width = 80;
  if (line.empty() || static_cast<unsigned char>(line.back()) < 32) return false;
  std::array<char, width> cells;
  cells.fill(' ');
  int col = 0;
  int saved = 0;
  std::string_view before = line.substr(0, line.size() - 1);
  for (std::size_t i = 0; i < before.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(before[i]);
    if (c == 0x1B) {
      std::size_t j = i + 1;
      if (j >= before.size() || before[j] != '[') return false;
      int n = 0;
      bool param = false;
      bool several = false;  // only colour sequences take more than one number here
      for (++j; j < before.size() && ((before[j] >= '0' && before[j] <= '9') || before[j] == ';'); ++j) {
        if (before[j] == ';') {
          several = true;
          continue;
        }
        n = std::min(n * 10 + (before[j] - '0'), 999);
        param = true;
      }
      if (j >= before.size()) return false;  // the byte ends a sequence
      if (several && before[j] != 'm') return false;
      int moves = param && n > 0 ? n : 1;
      switch (before[j]) {
        case 'm': break;
        case 'C': col = std::min(col + moves, width - 1); break;
        case 'D': col = std::max(col - moves, 0); break;
        case 'K':
          if (param && n != 0) return false;
          std::fill(cells.begin() + col, cells.end(), ' ');
          break;
        case 's': saved = col; break;
        case 'u': col = saved; break;
        default: return false;
      }
      i = j;
    } else if (c == '\b') {
      col = std::max(col - 1, 0);
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\t') {
      return false;
    } else if (c >= 32) {
      if (col >= width - 1) return false;  // the right margin: the cursor stays
      cells[static_cast<std::size_t>(col++)] = static_cast<char>(c);
    }
  }
  return col < width - 1 && cells[static_cast<std::size_t>(col)] == ' ';
}

__attribute__((format(printf, 2, 0)))
void vformatinto(char (&buf)[1024], const char* format, va_list args) {
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) buf[0] = '\0';
}

void pausefor(bool betweenscreens);

}  // namespace

void emitchar(unsigned char c) {
  KitState& k = kitstate;
  kitconsole().put(c);
  if (c == linefeed) {
    k.linesshown = static_cast<int8_t>(k.linesshown + 1);
    k.linetextlen = 0;
    k.atpagetop = 0;
  } else if (c == formfeed) {
    k.linesshown = 0;
    k.linetextlen = 0;
    k.atpagetop = 1;
  } else if (c == backspace && k.linetextlen == 0) {
    // Nothing on the line to go back over.
  } else if (c == backspace &&
             backspacetakesback(std::string_view(k.linetext.data(), k.linetextlen))) {
    --k.linetextlen;
  } else {
    if (k.linetextlen == 0) k.linestartattr = k.shownattr;
    if (k.linetextlen >= k.linetext.size()) k.linetextlen = 0;
    k.linetext[k.linetextlen++] = static_cast<char>(c);
  }
  // Screens of fewer than two lines get no pause: the pause's own prompt would pause again.
  if (k.pagelines >= 2 && k.linesshown == k.pagelines - 1) {
    k.linesshown = 0;
    pausefor(false);
  }
}

void emitcoded(std::string_view text) {
  // A Ctrl-C typed while output runs takes effect here, as DOS's check on output did.
  checksignals();
  if (!kitstate.aborted && kitconsole().takectrlc()) breakhit();
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    if (platform::takebreak()) breakhit();
    if (kitstate.aborted) return;
    if (std::size_t run = plainrun(text.substr(i), true); run > 0) {
      emitplain(text.substr(i, run));
      i += run;
    } else if (text[i] == ctrla) {
      if (i + 1 >= text.size() || text[i + 1] == '\0') return;
      applycode(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      emitchar(static_cast<unsigned char>(text[i++]));
    }
  }
}

void emitraw(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t run = plainrun(text.substr(i), false); run > 0) {
      emitplain(text.substr(i, run));
      i += run;
    } else {
      emitchar(static_cast<unsigned char>(text[i++]));
    }
  }
}

void printcoded(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  vformatinto(buf, format, args);
  va_end(args);
  emitcoded(buf);
}

void printerror(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  vformatinto(buf, format, args);
  va_end(args);
  emitcoded(buf);
  logshownerror(buf);
}

void printraw(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  vformatinto(buf, format, args);
  va_end(args);
  emitraw(buf);
}

int visiblelen(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] == ctrla) {
      if (i + 1 >= text.size() || text[i + 1] == '\0') break;
      ++i;
    } else {
      ++n;
    }
  }
  return n;
}

namespace {
constexpr std::string_view pauseprompt = "\x01" "_" "\x01" "r" "\x01" "h" "[Hit a key] ";
void writepauseprompt() { emitcoded(pauseprompt); }

// "[Hit a key]" and its key. Inside a text (a page break, a pause code) a Ctrl-C there stops
// the text: the output up to the next key wait is dropped. Between screens it ends only the
// pause, so that the next screen, and the question on it, is drawn whole before a key counts.
void pausefor(bool betweenscreens) {
  uint8_t saved = kitstate.shownattr;
  kitstate.linesshown = 0;
  emitcoded(pauseprompt);
  hookscope redraw(kitstate.promptredraw, writepauseprompt);
  waitanswer(0);
  answered();
  if (betweenscreens) resumeoutput();
  for (int i = visiblelen(pauseprompt); i > 0; --i) emitcoded("\b \b");
  setcolour(saved);
}

}  // namespace

void pagepause() { pausefor(true); }

void movecursor(int n, char direction) {
  if (n <= 0) return;
  emitcoded(platform::ControlSequence(n, direction).text());
}

void setcolour(uint8_t a) {
  KitState& k = kitstate;
  if (!(k.termflags & termansi)) return;
  if (!(k.termflags & termcolour)) a = monochrome(a);
  if (a == k.shownattr) return;
  // The sequences bypass the abort test: they are recorded in the line like any other bytes,
  // but dropping them would leave shownattr saying something the terminal does not show.
  Sequences seq;
  bool losesbright = !(a & attrbright) && (k.shownattr & attrbright);
  bool losesblink = !(a & attrblink) && (k.shownattr & attrblink);
  if (losesbright || losesblink || a == attrnormal) {
    seq.add("\x1b[0m");
    if (a == attrnormal) {
      emitplain(std::string_view(seq.bytes, seq.len));
      k.shownattr = attrnormal;
      return;
    }
  }
  uint8_t from = seq.len ? attrnormal : k.shownattr;
  if ((a & attrblink) && !(from & attrblink)) seq.add("\x1b[5m");
  if ((a & attrbright) && !(from & attrbright)) seq.add("\x1b[1m");
  if ((a & 0x07) != (from & 0x07)) seq.addcolour('3', a & 0x07);
  int bg = (a >> 4) & 0x07;
  int shownbg = (from >> 4) & 0x07;
  if (bg == 0 && shownbg != 0) {
    seq.add("\x1b[40m");
  } else if (bg != shownbg) {
    seq.addcolour('4', bg);
  }
  emitplain(std::string_view(seq.bytes, seq.len));
  k.shownattr = a;
}

void clearscreen() {
  if (kitstate.termflags & termansi) {
    // Not every terminal homes the cursor on a clear: the home is sent with it.
    emitcoded("\x1b[2J\x1b[H");
  } else {
    emitchar(formfeed);
  }
  kitstate.atpagetop = 1;
  kitstate.linesshown = 0;
}

void applycode(unsigned char b) {
  KitState& k = kitstate;
  if (b >= 127) {
    unsigned n = b - 127u;
    if (k.termflags & termansi) {
      printcoded("\x1b[%uC", n);
    } else {
      for (unsigned i = 0; i < n; ++i) emitchar(' ');
    }
    return;
  }
  uint8_t s = k.shownattr;
  auto foreground = [s](int colour) { return static_cast<uint8_t>((s & 0xF8) | colour); };
  auto background = [s](int colour) { return static_cast<uint8_t>((s & 0x8F) | (colour << 4)); };
  switch (platform::upperascii(b)) {
    case 'N': setcolour(attrnormal); break;
    case '-': if (s & 0xF8) setcolour(attrnormal); break;
    case '_': if (s & 0xF0) setcolour(attrnormal); break;
    case 'H': setcolour(s | attrbright); break;
    case 'I': setcolour(s | attrblink); break;
    case 'K': setcolour(foreground(0)); break;
    case 'B': setcolour(foreground(1)); break;
    case 'G': setcolour(foreground(2)); break;
    case 'C': setcolour(foreground(3)); break;
    case 'R': setcolour(foreground(4)); break;
    case 'M': setcolour(foreground(5)); break;
    case 'Y': setcolour(foreground(6)); break;
    case 'W': setcolour(foreground(7)); break;
    case '0': setcolour(background(0)); break;
    case '1': setcolour(background(4)); break;
    case '2': setcolour(background(2)); break;
    case '3': setcolour(background(6)); break;
    case '4': setcolour(background(1)); break;
    case '5': setcolour(background(5)); break;
    case '6': setcolour(background(3)); break;
    case '7': setcolour(background(7)); break;
    case 'L': clearscreen(); break;
    case 'P': pausefor(false); break;
    default: break;
  }
}

void hotkeymenu(std::string_view text) {
  bool ansi = kitstate.termflags & termansi;
  setcolour(kitstate.menucolour);
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] == '~' && i + 1 < text.size() && text[i + 1] != '\0') {
      if (!ansi) emitchar('(');
      setcolour(kitstate.hotcolour);
      emitchar(static_cast<unsigned char>(text[++i]));
      if (!ansi) emitchar(')');
      setcolour(kitstate.menucolour);
    } else {
      emitchar(static_cast<unsigned char>(text[i]));
    }
  }
  setcolour(attrnormal);
}

}  // namespace doorkit
