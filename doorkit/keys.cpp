#include "doorkit/keys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/messages.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "doorkit/timers.h"
#include "platform/asciicase.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/termkeys.h"

namespace doorkit {
namespace {

constexpr unsigned char keyctrlp = 0x10;
constexpr unsigned char keyctrlu = 0x15;
constexpr unsigned char keyenter = '\r';
constexpr unsigned char keybackspace = 0x08;
constexpr int nokey = -1;

bool isdigitkey(unsigned char c) { return c >= '0' && c <= '9'; }
bool isletterkey(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isprintablekey(unsigned char c) { return c >= 32 && c <= 126; }

// The kit's code for a key the console read: a byte as it is; a terminal's editing and cursor
// keys as the local keyboard's codes, which the line editor acts on; any other named key as ESC,
// a key that answers no prompt and that the editor ignores.
int kitkeycode(int key) {
  switch (key) {
    case platform::KeyLeft: return keyleft;
    case platform::KeyRight: return keyright;
    case platform::KeyHome: return keyhome;
    case platform::KeyEnd: return keyend;
    case platform::KeyInsert: return keyinsert;
    case platform::KeyDelete: return keydelete;
    default: return key > 0xFF ? platform::keyescape : key;
  }
}

// One key from the console (or the key the key wait already took), waiting at most timeoutms.
// A caller who has gone ends the door here.
int takeinput(int64_t timeoutms) {
  if (kitstate.pendingkey >= 0) {
    int c = kitstate.pendingkey;
    kitstate.pendingkey = -1;
    return c;
  }
  int c = platform::readkey(kitconsole(), kitclock(), timeoutms);
  if (c == platform::KeyClosed) enddoor(0);
  if (c == platform::KeySignal) checksignals();
  return c >= 0 ? kitkeycode(c) : nokey;
}

void runpagedialogue() {
  if (kitstate.pagehook) {
    kitstate.pagehook();
  } else {
    pagenode();
  }
}

void runnodelist() {
  if (kitstate.listhook) {
    kitstate.listhook(1);
  } else {
    listnodes(1);
  }
}

// Dialogues run from the key reader so far; a key wait that sees this change was not idle.
unsigned dialoguesrun = 0;

// Dialogues under way from the key reader (a Ctrl-U inside a dialogue's own pause nests).
unsigned dialoguedepth = 0;

// Writes the dialogue below the current line and the line again below the dialogue. On a form
// screen the program draws the whole screen again instead, once the outermost dialogue ends;
// that redraw clears what the dialogue showed (the node list, "No other active nodes."), so
// the caller gets a pause to read it first.
template <typename Dialogue>
void interrupt(Dialogue dialogue) {
  ++dialoguesrun;
  bool saved = saveline();
  emitchar('\n');
  ++dialoguedepth;
  dialogue();
  if (dialoguedepth == 1 && kitstate.screenhook) {
    emitchar('\n');
    pagepause();
  }
  --dialoguedepth;
  emitchar('\n');
  if (dialoguedepth == 0 && kitstate.screenhook) {
    if (saved) --kitstate.nestdepth;  // the screen replaces the saved line
    kitstate.linesshown = 0;
    kitstate.screenhook();
    if (kitstate.promptredraw) kitstate.promptredraw();
  } else if (saved) {
    restoreline();
  }
  kitstate.linesshown = 0;
}

// Milliseconds the key wait may block before the next rule is due.
int64_t blockfor(int64_t now, int64_t start, bool warned) {
  int64_t until = start + int64_t{kitstate.idlelimit} * 1000;
  if (!warned) until = std::min(until, start + int64_t{kitstate.idlewarn} * 1000);
  int64_t wait = std::max<int64_t>(until - now, 0);
  // The time limit is counted in whole seconds of the system clock, whose phase is unknown:
  // in the last second, look again every tenth of a second.
  int64_t limit = secondstolimit();
  if (limit > 1) wait = std::min(wait, (limit - 1) * 1000);
  if (limit >= 0 && limit <= 1) wait = std::min<int64_t>(wait, 100);
  return wait;
}

// The bells once the wait has been idle for idlewarn seconds.
void idlewarning(int64_t elapsed, bool& warned) {
  if (warned || elapsed < int64_t{kitstate.idlewarn} * 1000) return;
  for (int i = 0; i < 5; ++i) emitchar('\a');
  warned = true;
}

// Ends the door once the wait has been idle for idlelimit seconds.
void idleend(int64_t elapsed) {
  if (elapsed < int64_t{kitstate.idlelimit} * 1000) return;
  kitstate.pagelines = 0;  // the door ends after this: no page pause may wait for a key first
  emitcoded("\r\nInactive too long.\r\n");
  enddoor(0);
}

bool acceptedbymode(unsigned char key, uint16_t mode) {
  if ((mode & digitsonly) && isprintablekey(key) && !isdigitkey(key)) return false;
  if ((mode & lettersonly) && isprintablekey(key) && !isletterkey(key)) return false;
  return key != '\n';
}

void newline() { emitchar('\n'); }

// Shared digit entry of pickkey and asknumber. Returns true when no further digit could fit.
bool typedigit(unsigned char key, unsigned max, unsigned& value, int& digits) {
  unsigned digit = key - '0';
  unsigned next = value * 10 + digit;
  if (next > max || (digit == 0 && digits == 0)) return false;
  value = next;
  ++digits;
  emitchar(key);
  return value * 10 > max;
}

}  // namespace

void answered() { kitconsole().answered(); }

unsigned char waitanswer(uint16_t mode) { return waitkey(mode); }

unsigned char extendedkey(unsigned char scancode) {
  switch (scancode) {
    case 0x47: return keyhome;
    case 0x48: return keyup;
    case 0x4B: return keyleft;
    case 0x4D: return keyright;
    case 0x4F: return keyend;
    case 0x50: return keyenter;
    case 0x52: return keyinsert;
    case 0x53: return keydelete;
    default: return 0;
  }
}

void putbackkey(unsigned char key) { kitstate.putback = key; }

void breakhit() { kitstate.aborted = 1; }

void resumeoutput() { kitstate.aborted = 0; }

void checksignals() {
  if (platform::takebreak()) breakhit();
  if (platform::endrequested() && !kitstate.ending) enddoor(0);
}

bool saveline() {
  KitState& k = kitstate;
  if (k.nestdepth >= k.savedlines.size()) return false;
  SavedLine& slot = k.savedlines[k.nestdepth];
  std::size_t n = std::min<std::size_t>(k.linetextlen, k.linetext.size());
  std::memcpy(slot.text.data(), k.linetext.data(), n);
  slot.text[n] = '\0';
  slot.attr = k.linestartattr;
  slot.endattr = k.shownattr;
  ++k.nestdepth;
  return true;
}

void restoreline() {
  KitState& k = kitstate;
  if (k.nestdepth == 0) return;
  --k.nestdepth;
  // Copied out first: writing the line may run a pause whose dialogue reuses the slot.
  SavedLine slot = k.savedlines[k.nestdepth];
  setcolour(slot.attr);
  emitcoded(slot.text.data());
  // The line carries its own colour sequences; after them the terminal shows what it showed
  // when the line was put aside, so later changes are worked out from that.
  if ((kitstate.termflags & termansi) && !kitstate.aborted) kitstate.shownattr = slot.endattr;
}

unsigned char pollkey() {
  checksignals();
  KitState& k = kitstate;
  unsigned char key = 0;
  if (k.putback >= 0) {
    key = static_cast<unsigned char>(k.putback);
    k.putback = -1;
  } else if (k.keyread != k.keywrite) {
    key = k.keyqueue[k.keyread & 0xFF];
    k.keyread = (k.keyread + 1) & 0xFF;
  } else {
    int c = takeinput(0);
    if (c == 0 && kitconsole().scancodes()) {
      int scan = takeinput(0);
      return extendedkey(scan >= 0 ? static_cast<unsigned char>(scan) : 0);
    }
    if (c > 0) key = static_cast<unsigned char>(c);
  }
  if (key == keyctrlp || key == keyup) {
    if (k.inpaging) return 0;
    if (k.nohostservices && k.pagingtold) return 0;  // said once: nothing to interrupt for
    k.inpaging = 1;
    interrupt(runpagedialogue);
    k.inpaging = 0;
    return 0;
  }
  if (key == keyctrlu) {
    interrupt(runnodelist);
    return 0;
  }
  if (key == keyctrlc) k.aborted = 1;
  if (k.aborted) key = keyctrlc;
  if (key == 0 && k.dvversion != 0) giveslice();
  return key;
}

// True when a key is already waiting in the kit (put back, queued, or taken by the wait).
bool keywaiting() {
  const KitState& k = kitstate;
  return k.putback >= 0 || k.keyread != k.keywrite || k.pendingkey >= 0;
}

unsigned char waitkey(uint16_t mode) {
  KitState& k = kitstate;
  kitconsole().setcursorcontrol((k.termflags & termansi) != 0);
  platform::Clock& clock = kitclock();
  k.linesshown = 0;
  k.aborted = 0;
  bool warned = false;
  int64_t start = clock.monotonicms();
  int64_t now = start;
  for (;;) {
    // One blocking wait per key: the console is not looked at first without waiting.
    if (!keywaiting()) {
      checksignals();
      int c = takeinput(blockfor(now, start, warned));
      if (c >= 0) k.pendingkey = c;
    }
    unsigned dialogues = dialoguesrun;
    unsigned char key = pollkey();
    now = clock.monotonicms();
    // The caller was busy in a dialogue (Ctrl-P, Ctrl-U): the idle count starts again.
    if (dialoguesrun != dialogues) {
      start = now;
      warned = false;
    }
    int64_t elapsed = std::max<int64_t>(now - start, 0);
    if (key == 0) {
      timelimit();
      idlewarning(elapsed, warned);
      watchstatus();
    } else if (acceptedbymode(key, mode)) {
      return (mode & upcase) ? platform::upperascii(key) : key;
    }
    idleend(elapsed);
  }
}

std::string readconsoleline(std::size_t maxlen) {
  platform::Clock& clock = kitclock();
  kitstate.linesshown = 0;
  std::string line;
  bool warned = false;
  int64_t start = clock.monotonicms();
  for (;;) {
    int64_t now = clock.monotonicms();
    int64_t elapsed = std::max<int64_t>(now - start, 0);
    timelimit();
    idlewarning(elapsed, warned);
    watchstatus();
    idleend(elapsed);
    switch (platform::readlinestep(kitconsole(), line, maxlen, blockfor(now, start, warned), clock)) {
      case platform::linestep::done:
        return line;
      case platform::linestep::key:
        start = clock.monotonicms();
        warned = false;
        break;
      case platform::linestep::timeout:
        break;
      case platform::linestep::closed:
        enddoor(0);
      case platform::linestep::signal:
        checksignals();
        break;
    }
  }
}

void watchstatus() {
  if (kitstate.statuswatch && !(platform::hoststatusword(kitstate.statusaddr) & 0x8000)) enddoor(0);
}

bool askyes(std::string_view question) {
  printcoded("\x01" "_" "\x01" "b" "\x01" "h" "%.*s (Y/n) ? " "\x01" "w",
             static_cast<int>(question.size()), question.data());
  for (;;) {
    unsigned char key = waitanswer(upcase);
    if (kitstate.aborted || key == 'N') {
      // Cleared before the answer is written, or the abort would swallow it.
      kitstate.aborted = 0;
      answered();
      emitcoded("No\r\n");
      return false;
    }
    if (key == 'Y' || key == keyenter) {
      answered();
      emitcoded("Yes\r\n");
      return true;
    }
  }
}

bool askno(std::string_view question) {
  printcoded("\x01" "_" "\x01" "b" "\x01" "h" "%.*s (y/N) ? " "\x01" "w",
             static_cast<int>(question.size()), question.data());
  for (;;) {
    unsigned char key = waitanswer(upcase);
    if (kitstate.aborted || key == 'N' || key == keyenter) {
      kitstate.aborted = 0;
      answered();
      emitcoded("No\r\n");
      return true;
    }
    if (key == 'Y') {
      answered();
      emitcoded("Yes\r\n");
      return false;
    }
  }
}

uint16_t pickkey(std::string_view keys, unsigned max) {
  std::string list;
  for (char c : keys) {
    if (c == '\0') break;
    list += platform::upperascii(c);
  }
  unsigned value = 0;
  int digits = 0;
  for (;;) {
    unsigned char key = waitanswer(upcase);
    if (max != 0 && key >= 128) continue;
    if (key != 0 && digits == 0 && list.find(static_cast<char>(key)) != std::string::npos) {
      emitchar(key);
      setcolour(attrnormal);
      newline();
      answered();
      return key;
    }
    if (key == keyenter && max != 0) {
      setcolour(attrnormal);
      newline();
      answered();
      return digits ? static_cast<uint16_t>(0x8000 + value) : 0;
    }
    if (key == keybackspace && digits > 0) {
      emitcoded("\b \b");
      value /= 10;
      --digits;
    } else if (max != 0 && isdigitkey(key)) {
      if (typedigit(key, max, value, digits)) {
        setcolour(attrnormal);
        newline();
        answered();
        return static_cast<uint16_t>(0x8000 + value);
      }
    }
  }
}

int asknumber(unsigned max) {
  unsigned value = 0;
  int digits = 0;
  for (;;) {
    unsigned char key = waitanswer(upcase);
    if (key >= 128) continue;
    if (key == 'Q') {
      emitchar('Q');
      newline();
      answered();
      return -1;
    }
    if (key == keyctrlc) {
      newline();
      answered();
      return -1;
    }
    if (key == keyenter) {
      newline();
      answered();
      return static_cast<int>(value);
    }
    if (key == keybackspace && digits > 0) {
      emitcoded("\b \b");
      value /= 10;
      --digits;
    } else if (isdigitkey(key) && typedigit(key, max, value, digits)) {
      newline();
      answered();
      return static_cast<int>(value);
    }
  }
}

}  // namespace doorkit
