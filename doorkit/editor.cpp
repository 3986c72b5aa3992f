#include "doorkit/editor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "platform/asciicase.h"

namespace doorkit {
namespace {

constexpr std::string_view eraserest = "\x1B[s\x1B[K\x1B[u";  // erase to end of line, cursor kept
constexpr unsigned char insertmarkbyte = 0xB0;
constexpr int insertmarkcolumn = 80;

bool ansi() { return (kitstate.termflags & termansi) != 0; }

void cursorleft(int n) { movecursor(n, 'D'); }

void cursorright(int n) { movecursor(n, 'C'); }

void blanks(int n) {
  for (int i = 0; i < n; ++i) emitchar(' ');
}

bool isblank(char c) { return c == ' '; }

// One call's working state.
struct Edit {
  std::array<char, 256> work{};
  int cur = 0;
  int end = 0;
  int max = 0;
  uint16_t mode = 0;
  bool insert = false;
  std::span<char> buffer;

  std::string_view text() const { return std::string_view(work.data(), static_cast<size_t>(end)); }

  // Opens a place at the cursor for one byte; at max the last byte drops off.
  void shiftright() {
    int n = end - cur;
    if (end < max) {
      std::memmove(&work[cur + 1], &work[cur], static_cast<size_t>(std::max(n, 0)));
      ++end;
    } else if (n > 1) {
      std::memmove(&work[cur + 1], &work[cur], static_cast<size_t>(n - 1));
    }
  }

  // Writes the shifted text from the cursor and goes back, so the byte typed next lands in
  // front of it.
  void redrawtail() {
    int n = end - cur;
    if (n <= 0) return;
    printraw("%.*s", n, &work[cur]);
    printraw("\x1B[%dD", n);
  }

  void put(unsigned char c) {
    work[cur++] = static_cast<char>(c);
    emitchar(c);
  }

  // Copies the working copy (up to `len`) into the caller's buffer, NUL-terminated.
  void finish(int len) {
    size_t n = std::min(static_cast<size_t>(len), buffer.size() - 1);
    std::memcpy(buffer.data(), work.data(), n);
    buffer[n] = '\0';
  }

  std::string_view buffertext() const {
    return std::string_view(buffer.data(), std::strlen(buffer.data()));
  }
};

// The edit under way, for what needs it from outside one key's handling: the redraw after a
// Ctrl-P/Ctrl-U dialogue and the end of a field bar's erase. Null between calls.
Edit* activeedit = nullptr;

// Clears what stands after the text on the field's line, the terminal cursor being right after
// `length` bytes of it. In a field bar the clearing stops at the bar's end (blanks in the bar's
// colour) and the insert mark, out at column 80, is taken away by itself, so that whatever the
// screen holds to the right of the field stays; elsewhere it is the rest of the line.
void clearrest(int length) {
  const Edit* e = activeedit;
  if (!e || !(e->mode & fieldbar)) {
    emitcoded(eraserest);
    return;
  }
  int rest = e->max - length;
  if (rest > 0) {
    blanks(rest);
    cursorleft(rest);
  }
}

// Takes the insert mark away from column 80 (see insertkey), the cursor staying where it is.
void eraseinsertmark(int cursor) {
  printcoded("\x1B[s\x1B[%dC", insertmarkcolumn - cursor);
  uint8_t before = kitstate.shownattr;
  setcolour(attrnormal);
  emitchar(' ');
  setcolour(before);
  emitcoded("\x1B[u");
}

void showinsertmark(int cursor) {
  printcoded("\x1B[s\x1B[%dC", insertmarkcolumn - cursor);
  uint8_t before = kitstate.shownattr;
  setcolour(static_cast<uint8_t>(before | attrblink | attrbright));
  emitchar(insertmarkbyte);
  setcolour(before);
  emitcoded("\x1B[u");
}

// The field written again from its start, where the cursor is: the bar, the text typed so far,
// the cursor at its place in it, the insert mark. Runs after a form screen was drawn again.
void redrawactiveedit() {
  Edit* e = activeedit;
  if (!e) return;
  if ((e->mode & fieldbar) && ansi()) {
    setcolour(fieldbarcolour);
    blanks(e->max);
    cursorleft(e->max);
  }
  emitraw(e->text());
  if (ansi()) {
    cursorleft(e->end - e->cur);
    if (e->insert) showinsertmark(e->cur);
  }
}

bool afterwordbreak(const Edit& e) {
  if (e.cur == 0) return true;
  char p = e.work[e.cur - 1];
  return p == ' ' || p == '-' || p == '.' || p == '_';
}

unsigned char autocapsed(const Edit& e, unsigned char c) {
  if (afterwordbreak(e)) {
    return platform::upperascii(c);
  } else if (c >= 'A' && c <= 'Z') {
    return static_cast<unsigned char>(c + 32);
  }
  return c;
}

// Word wrap at the maximum: returns the length kept on this line.
int wrapword(Edit& e, unsigned char key) {
  e.work[e.cur] = '\0';
  if (key == ' ') {
    e.finish(e.cur);
    if (dropbadcodes(e.buffer) != 0) redrawfield(e.buffertext(), e.cur, e.end, codesok);
    emitchar('\n');
    return e.cur;
  }
  std::string carry(1, static_cast<char>(key));
  int p = e.max - 1;
  while (p > 0 && !isblank(e.work[p])) carry.push_back(e.work[p--]);
  // A word that began before half the line (or fills it from its start) stays where it is.
  if (p < e.max / 2 || !isblank(e.work[p])) {
    puttext(kitstate.carrytext, carry.substr(0, 1));
    e.finish(e.cur);
    if (dropbadcodes(e.buffer) != 0) redrawfield(e.buffertext(), e.cur, e.end, codesok);
    emitchar('\n');
    return e.cur;
  }
  for (size_t i = 0; i < carry.size(); ++i) emitcoded("\b \b");
  std::reverse(carry.begin(), carry.end());
  puttext(kitstate.carrytext, carry);
  e.work[p] = '\0';
  e.finish(p);
  // The word and the blank before it are gone from the screen, so the field's text now ends
  // at p: that is where the redraw starts counting back from.
  if (dropbadcodes(e.buffer) != 0) redrawfield(e.buffertext(), p, p, e.mode & 0xFF);
  emitchar('\n');
  return p;
}

int enterkey(Edit& e) {
  e.finish(e.end);
  if (dropbadcodes(e.buffer) != 0 || e.insert) redrawfield(e.buffertext(), e.cur, e.end, codesok);
  if (e.insert && (e.mode & fieldbar) && ansi()) eraseinsertmark(e.cur);
  if (e.mode & fieldbar) setcolour(attrnormal);
  if (!(e.mode & stayonline)) {
    emitchar('\r');
    if (!(e.mode & codesok)) emitchar('\n');
  }
  return e.end;
}

// Centres the line and finishes it. With Ctrl-A codes the blanks in front (counted on the
// visible bytes) could push the line past max: the lead-in is cut so the line fits max.
int centrekey(Edit& e) {
  e.work[e.end] = '\0';
  int room = static_cast<int>(e.buffer.size()) - 1;
  int limit = std::min(e.max, room);
  int lead = (e.max - visiblelen(e.text())) / 2;
  lead = std::clamp(lead, 0, std::max(limit - e.end, 0));
  int textlen = std::min(e.end, limit - lead);
  std::memset(e.buffer.data(), ' ', static_cast<size_t>(lead));
  std::memcpy(e.buffer.data() + lead, e.work.data(), static_cast<size_t>(textlen));
  e.buffer[static_cast<size_t>(lead + textlen)] = '\0';
  e.end = lead + textlen;
  if (e.mode & codesok) {
    redrawfield(e.buffertext(), e.cur, e.end, codesok);
  } else {
    for (int i = 0; i < e.cur; ++i) emitchar('\b');
    emitcoded(e.buffertext());
    if (e.mode & fieldbar) setcolour(attrnormal);
  }
  emitchar('\n');
  return e.end;
}

// Removes n bytes at `from` and shows the text after them in their place, blanking the freed
// columns; the terminal cursor is at `from` and ends there.
void closegap(Edit& e, int from, int n) {
  int moved = e.end - (from + n);
  for (int i = 0; i < moved; ++i) {
    e.work[from + i] = e.work[from + n + i];
    emitchar(static_cast<unsigned char>(e.work[from + i]));
  }
  blanks(n);
  cursorleft(moved + n);
  e.end -= n;
}

void deletewordat(Edit& e) {
  if (!ansi() || e.cur >= e.end) return;
  int p = e.cur;
  while (p < e.end && !isblank(e.work[p])) ++p;
  while (p < e.end && isblank(e.work[p])) ++p;
  int n = p - e.cur;
  blanks(n);
  cursorleft(n);
  closegap(e, e.cur, n);
}

void deletewordbefore(Edit& e) {
  int p = e.cur;
  if (e.cur < e.end) {
    while (p > 0 && isblank(e.work[p - 1])) { --p; emitchar('\b'); }
    while (p > 0 && !isblank(e.work[p - 1])) { --p; emitchar('\b'); }
    int n = e.cur - p;
    if (n == 0) return;
    e.cur = p;
    closegap(e, p, n);
    return;
  }
  while (p > 0 && isblank(e.work[p - 1])) { --p; emitcoded("\b \b"); }
  while (p > 0 && !isblank(e.work[p - 1])) { --p; emitcoded("\b \b"); }
  e.cur = e.end = p;
}

void backspacekey(Edit& e) {
  if (e.cur == 0) return;
  --e.cur;
  --e.end;
  if (e.cur == e.end) {
    emitcoded("\b \b");
    return;
  }
  emitchar('\b');
  for (int i = e.cur; i < e.end; ++i) {
    e.work[i] = e.work[i + 1];
    emitchar(static_cast<unsigned char>(e.work[i]));
  }
  emitchar(' ');
  cursorleft(e.end - e.cur + 1);
}

void deletekey(Edit& e) {
  if (e.cur >= e.end) return;
  --e.end;
  for (int i = e.cur; i < e.end; ++i) {
    e.work[i] = e.work[i + 1];
    emitchar(static_cast<unsigned char>(e.work[i]));
  }
  emitchar(' ');
  cursorleft(e.end - e.cur + 1);
}

void tabkey(Edit& e) {
  int n = std::min(4 - e.cur % 4, e.max - e.cur);
  for (int i = 0; i < n; ++i) {
    if (e.insert) e.shiftright();
    e.put(' ');
    if (e.cur > e.end) e.end = e.cur;
  }
  if (e.insert) redrawfield(e.text(), e.cur, e.end, 0);
}

void insertkey(Edit& e) {
  if (!ansi()) return;
  if (e.insert) {
    e.insert = false;
    redrawfield(e.text(), e.cur, e.end, 0);
    if (e.mode & fieldbar) eraseinsertmark(e.cur);
    return;
  }
  if (e.cur >= e.end) return;
  e.insert = true;
  showinsertmark(e.cur);
}

void ctrlakey(Edit& e) {
  if (!(e.mode & codesok) || e.cur > e.max - 3) return;
  if (e.insert) {
    e.shiftright();
    e.redrawtail();
    if (e.cur == e.max - 1) e.insert = false;
  }
  e.put(static_cast<unsigned char>(ctrla));
}

void bellkey(Edit& e) {
  if (!(e.mode & codesok)) return;
  if (e.insert) {
    e.shiftright();
    if (e.cur == e.max - 1) e.insert = false;
  }
  if (e.cur < e.max) e.put('\a');
}

void typedkey(Edit& e, unsigned char key) {
  if (e.cur >= e.max || !typeablebyte(key)) return;
  if (e.mode & autocaps) key = autocapsed(e, key);
  if (e.insert) {
    e.shiftright();
    e.redrawtail();
    if (e.cur == e.max - 1) {
      emitcoded("  \b\b");
      e.insert = false;
    }
  }
  e.put(key);
}

void moveright(Edit& e) {
  if (e.cur < e.end && ansi()) {
    emitcoded("\x1B[C");
    ++e.cur;
  }
}

void moveleft(Edit& e) {
  if (e.cur > 0 && ansi()) {
    emitcoded("\x1B[D");
    --e.cur;
  }
}

// Acts on one key. Returns the line's length when the key finished the line, else -1.
int actonkey(Edit& e, unsigned char key) {
  switch (key) {
    case '\r':
      return enterkey(e);
    case ctrlkey('A'):
      ctrlakey(e);
      break;
    case keyhome:
      if (ansi() && e.cur > 0) {
        cursorleft(e.cur);
        e.cur = 0;
      }
      break;
    case ctrlkey('D'):
      deletewordat(e);
      break;
    case keyend:
      if (ansi() && e.cur < e.end) {
        cursorright(e.end - e.cur);
        e.cur = e.end;
      }
      break;
    case keyright:
      moveright(e);
      break;
    case ctrlkey('G'):
      bellkey(e);
      break;
    case ctrlkey('H'):
      backspacekey(e);
      break;
    case ctrlkey('I'):
      tabkey(e);
      break;
    case ctrlkey('N'):
      if (ansi() && e.cur < e.end) {
        int p = e.cur;
        while (p < e.end && !isblank(e.work[p])) ++p;
        while (p < e.end && isblank(e.work[p])) ++p;
        cursorright(p - e.cur);
        e.cur = p;
      }
      break;
    case ctrlkey('R'):
      redrawfield(e.text(), e.cur, e.end, 0);
      break;
    case ctrlkey('V'):
      return centrekey(e);
    case ctrlkey('W'):
      deletewordbefore(e);
      break;
    case ctrlkey('X'):
      blanks(e.end - e.cur);
      for (int i = 0; i < e.end; ++i) emitcoded("\b \b");
      e.cur = e.end = 0;
      break;
    case ctrlkey('Y'):
      if (ansi()) {
        if (e.mode & fieldbar) {
          blanks(e.max - e.cur);
          cursorleft(e.max - e.cur);
        } else {
          emitcoded(eraserest);
        }
        e.end = e.cur;
      }
      break;
    case ctrlkey('['):
      break;  // ESC, or a key the editor has no use for
    case ctrlkey('\\'):
      if (ansi() && e.cur > 0) {
        int p = e.cur;
        while (p > 0 && isblank(e.work[p - 1])) --p;
        while (p > 0 && !isblank(e.work[p - 1])) --p;
        cursorleft(e.cur - p);
        e.cur = p;
      }
      break;
    case keyleft:
      moveleft(e);
      break;
    case keyinsert:
      insertkey(e);
      break;
    case keydelete:
      deletekey(e);
      break;
    default:
      if ((e.mode & wordwrap) && e.cur == e.max && key >= 32 && !e.insert) return wrapword(e, key);
      typedkey(e, key);
      break;
  }
  return -1;
}

}  // namespace

uint16_t editline(std::span<char> buffer, int max, uint16_t mode) {
  if (buffer.empty()) return 0;
  Edit e;
  e.buffer = buffer;
  e.mode = mode;
  e.max = std::clamp(max, 0, std::min(editmax, static_cast<int>(buffer.size()) - 1));
  // A dialogue's own edit (the Ctrl-P message) runs inside this one: the outer one comes back.
  struct activescope {
    Edit* before = activeedit;
    explicit activescope(Edit& e) { activeedit = &e; }
    ~activescope() { activeedit = before; }
  } active(e);
  hookscope redraw(kitstate.promptredraw, redrawactiveedit);

  if ((mode & fieldbar) && ansi()) {
    setcolour(fieldbarcolour);
    blanks(e.max);
    cursorleft(e.max);
  }

  std::string start(textof(kitstate.carrytext));
  kitstate.carrytext[0] = '\0';
  if (mode & keeptext) {
    size_t n = 0;
    while (n < buffer.size() && buffer[n] != '\0') ++n;
    start.append(buffer.data(), n);
  }
  if (start.size() > static_cast<size_t>(e.max)) start.resize(static_cast<size_t>(e.max));
  std::memcpy(e.work.data(), start.data(), start.size());
  e.cur = e.end = static_cast<int>(start.size());
  emitraw(start);
  if ((mode & keeptext) && !(mode & fieldbar) && ansi()) emitcoded(eraserest);

  for (;;) {
    int done = actonkey(e, waitkey(mode));
    if (done >= 0) return static_cast<uint16_t>(done);
    if (e.cur > e.end) e.end = e.cur;
    if ((mode & quitempty) && e.end == 0) {
      buffer[0] = '\0';
      return 0;
    }
  }
}

void redrawfield(std::string_view text, int cursor, int length, unsigned flags) {
  length = std::max(length, 0);
  std::string copy(text.substr(0, std::min(text.size(), static_cast<size_t>(length))));
  copy.resize(static_cast<size_t>(length), ' ');
  for (int i = 0; i < cursor; ++i) emitchar('\b');
  if (flags & codesok) emitcoded(copy);
  else emitraw(copy);
  if (ansi()) {
    clearrest(length);
    if (cursor < length) cursorleft(length - cursor);
  } else if (length < 79) {
    blanks(79 - length);
    for (int i = length; i < 79; ++i) emitchar('\b');
  }
}

bool iskeptcode(unsigned char code) {
  code = platform::upperascii(code);
  return code != 0 && std::string_view("-01234567BCGHIKLMNPRWY_").find(static_cast<char>(code)) !=
                          std::string_view::npos;
}

uint8_t dropbadcodes(std::span<char> text) {
  size_t limit = std::min<size_t>(text.size(), 81);
  size_t len = 0;
  while (len < limit && text[len] != '\0') ++len;
  uint8_t count = 0;
  size_t in = 0, out = 0;
  while (in < len) {
    char c = text[in];
    if (c != ctrla) {
      text[out++] = text[in++];
      continue;
    }
    ++count;
    if (in + 1 < len && iskeptcode(static_cast<unsigned char>(text[in + 1]))) {
      text[out++] = text[in++];
      text[out++] = text[in++];
    } else {
      in += (in + 1 < len) ? 2 : 1;
    }
  }
  if (out < len) {
    // Move whatever followed the walked part (only when the text had no NUL within 81 bytes).
    size_t tail = 0;
    while (len + tail < text.size() && text[len + tail] != '\0') ++tail;
    std::memmove(text.data() + out, text.data() + len, tail);
    if (out + tail < text.size()) text[out + tail] = '\0';
  }
  return count;
}

}  // namespace doorkit
