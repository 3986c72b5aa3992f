#include "colorcodes/console.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/idlelimit.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/termkeys.h"

namespace colorcodes {
namespace {

constexpr std::size_t ctrlccheckevery = 512;

struct consolestate {
  platform::Console* console = nullptr;
  platform::Clock* clock = nullptr;  // times the idle rules and key sequences
  std::function<void()> callergone;
  std::function<void(int)> endhook;
  bool gone = false;  // the caller-gone path is running: no second save, no further checks
  bool quit = false;  // the caller's own quit is running, as sure of its way out as `gone`
  // Bytes written since the input was last looked at for a Ctrl-C. Looking costs a system
  // call, so long output looks once per block; a key read takes in what is waiting, and what
  // it took in is looked at then, at no cost.
  std::size_t unchecked = ctrlccheckevery;
};

consolestate& state() {
  static consolestate s;
  return s;
}

// Ends the program with `code` after the save hook has run (once, however many ways out are
// taken on the way).
[[noreturn]] void endsaved(int code) {
  consolestate& s = state();
  if (!s.gone) {
    s.gone = true;
    if (s.callergone) {
      auto hook = s.callergone;
      hook();
    }
  }
  endprogram(code);
}

[[noreturn]] void callerisgone() { endsaved(0); }

// Ctrl-C or Ctrl-Break: the end at once, with what the caller confirmed kept.
[[noreturn]] void breakend() { endsaved(breakexitcode); }

// Acts on what the signal handlers recorded and on a Ctrl-C typed ahead of the output.
void checkinterrupts(platform::Console& console, std::size_t writing) {
  consolestate& s = state();
  if (s.gone) return;
  if (platform::takebreak()) breakend();
  if (s.unchecked >= ctrlccheckevery) {
    s.unchecked = 0;
    if (console.takectrlc()) breakend();
  }
  s.unchecked += writing;
  if (platform::endrequested()) callerisgone();
}

}  // namespace

void attachconsole(platform::Console& console, platform::Clock& clock) {
  state().console = &console;
  state().clock = &clock;
  state().unchecked = ctrlccheckevery;
}

platform::Console& activeconsole() {
  consolestate& s = state();
  if (!s.console) s.console = &platform::systemconsole(false);
  return *s.console;
}

platform::Clock& activeclock() {
  consolestate& s = state();
  if (!s.clock) s.clock = &platform::systemclock();
  return *s.clock;
}

void putraw(std::string_view text) {
  if (text.empty()) return;
  platform::Console& console = activeconsole();
  checkinterrupts(console, text.size());
  console.write(text);
}

namespace {

// One key from the caller (platform/termkeys.h), waiting at most timeoutms (negative: no
// limit); -1 when none came. Ctrl-C ends the program, a caller who has gone runs the
// caller-gone path.
int readkey(platform::Console& console, int64_t timeoutms) {
  consolestate& s = state();
  for (;;) {
    checkinterrupts(console, 0);
    if (s.gone) endprogram(0);
    int key = platform::readkey(console, activeclock(), timeoutms);
    s.unchecked = 0;  // the read took in what was there: the buffer is looked at below
    if (key == 0x03 || console.takebufferedctrlc()) breakend();
    if (key >= 0) return key;
    if (key == platform::KeyClosed || console.closed()) callerisgone();
    if (key == platform::KeyTimeout && timeoutms >= 0) return -1;
    // A signal or a spurious wake: the next round acts on the flags.
  }
}

// The end of a caller idle for the idle limit.
[[noreturn]] void idleend() {
  putraw("\r\nInactive too long.\r\n");
  endsaved(0);
}

}  // namespace

// The bells come at half the idle limit; the end at the limit.
unsigned char fetchkey() {
  platform::Console& console = activeconsole();
  console.setcursorcontrol(true);  // Dialdex's callers have ANSI
  platform::Clock& clock = activeclock();
  const int64_t limit = platform::idlelimitseconds() * 1000;
  const int64_t warnat = limit / 2;
  int64_t start = clock.monotonicms();
  bool warned = false;
  for (;;) {
    int64_t idle = std::max<int64_t>(clock.monotonicms() - start, 0);
    if (idle >= limit) idleend();
    if (!warned && idle >= warnat) {
      putraw("\a\a\a\a\a");
      warned = true;
    }
    int key = readkey(console, (warned ? limit : warnat) - idle);
    if (key < 0) continue;
    // Dialdex has no use for a terminal's named keys (Backspace comes as 08h), but a caller
    // who presses one is not idle.
    if (key <= 0xFF) return static_cast<unsigned char>(key);
    start = clock.monotonicms();
    warned = false;
  }
}

unsigned char fetchanswer() {
  unsigned char key = fetchkey();
  activeconsole().answered();
  return key;
}

void flushoutput() { activeconsole().flush(); }

void setcallergone(std::function<void()> hook) {
  consolestate& s = state();
  s.callergone = std::move(hook);
  s.gone = false;
  s.quit = false;
}

bool leaving() { return state().gone && !state().quit; }

void beginquit() {
  state().gone = true;
  state().quit = true;
}

bool quitting() { return state().quit; }

void setendhook(std::function<void(int)> hook) { state().endhook = std::move(hook); }

void endprogram(int code) {
  consolestate& s = state();
  if (s.endhook) {
    auto hook = s.endhook;
    hook(code);
  }
  if (s.console) s.console->flush();
  platform::exitprogram(code);
}

}  // namespace colorcodes
