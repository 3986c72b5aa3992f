#include "colorcodes/console.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/termkeys.h"

namespace colorcodes {
namespace {

constexpr std::size_t ctrlccheckevery = 512;

struct consolestate {
  platform::Console* console = nullptr;
  std::function<void()> callergone;
  std::function<void(int)> endhook;
  bool gone = false;  // the caller-gone path is running: no second save, no further checks
  // Bytes written since the input was last looked at for a Ctrl-C. Looking costs a system
  // call, so long output looks once per block; a key read takes in what is waiting, and what
  // it took in is looked at then, at no cost.
  std::size_t unchecked = ctrlccheckevery;
};

consolestate& state() {
  static consolestate s;
  return s;
}

[[noreturn]] void callerisgone() {
  consolestate& s = state();
  if (!s.gone) {
    s.gone = true;
    if (s.callergone) {
      auto hook = s.callergone;
      hook();
    }
  }
  endprogram(0);
}

// Acts on what the signal handlers recorded and on a Ctrl-C typed ahead of the output.
void checkinterrupts(platform::Console& console, std::size_t writing) {
  consolestate& s = state();
  if (s.gone) return;
  if (platform::takebreak()) endprogram(breakexitcode);
  if (s.unchecked >= ctrlccheckevery) {
    s.unchecked = 0;
    if (console.takectrlc()) endprogram(breakexitcode);
  }
  s.unchecked += writing;
  if (platform::endrequested()) callerisgone();
}

}  // namespace

void attachconsole(platform::Console& console) {
  state().console = &console;
  state().unchecked = ctrlccheckevery;
}

platform::Console& activeconsole() {
  consolestate& s = state();
  if (!s.console) s.console = &platform::systemconsole(false);
  return *s.console;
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
    int key = platform::readkey(console, platform::systemclock(), timeoutms);
    s.unchecked = 0;  // the read took in what was there: the buffer is looked at below
    if (key == 0x03 || console.takebufferedctrlc()) endprogram(breakexitcode);
    if (key >= 0) return key;
    if (key == platform::KeyClosed || console.closed()) callerisgone();
    if (key == platform::KeyTimeout && timeoutms >= 0) return -1;
    // A signal or a spurious wake: the next round acts on the flags.
  }
}

}  // namespace

unsigned char fetchkey() {
  platform::Console& console = activeconsole();
  for (;;) {
    // Dialdex has no use for a terminal's named keys; Backspace comes as 08h.
    int key = readkey(console, -1);
    if (key <= 0xFF) return static_cast<unsigned char>(key);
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
}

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
