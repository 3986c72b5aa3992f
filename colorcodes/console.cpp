#include "colorcodes/console.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"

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
  int putback = -1;  // a byte read past the end of a key sequence, read next
};

constexpr unsigned char escape = 0x1B;
// A terminal's cursor key is taken as one when its bytes come within this long after the ESC.
constexpr int64_t sequencewindowms = 500;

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
  state().putback = -1;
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

// One byte from the caller, waiting at most timeoutms (negative: no limit); -1 when none came.
// Ctrl-C ends the program, a caller who has gone runs the caller-gone path.
int readkeybyte(platform::Console& console, int64_t timeoutms) {
  consolestate& s = state();
  if (s.putback >= 0) {
    int c = s.putback;
    s.putback = -1;
    return c;
  }
  for (;;) {
    checkinterrupts(console, 0);
    if (s.gone) endprogram(0);
    int key = console.readbyte(timeoutms);
    s.unchecked = 0;  // the read took in what was there: the buffer is looked at below
    if (key == 0x03 || console.takebufferedctrlc()) endprogram(breakexitcode);
    if (key >= 0) return key;
    if (key == platform::KeyClosed || console.closed()) callerisgone();
    if (key == platform::KeyTimeout && timeoutms >= 0) return -1;
    // A signal or a spurious wake: the next round acts on the flags.
  }
}

// After an ESC: true when a cursor or function key's sequence (ESC "[" parameters and a final
// byte, or ESC "O" and one byte) followed and has been read past. A byte that turned out not
// to belong to one is kept as the next key.
bool skippedsequence(platform::Console& console) {
  int64_t deadline = platform::systemclock().monotonicms() + sequencewindowms;
  auto left = [deadline] { return std::max<int64_t>(deadline - platform::systemclock().monotonicms(), 0); };
  int c = readkeybyte(console, left());
  if (c != '[' && c != 'O') {
    state().putback = c;
    return false;
  }
  if (c == 'O') {
    readkeybyte(console, left());
    return true;
  }
  for (;;) {
    c = readkeybyte(console, left());
    if (c < 0 || (c >= 0x40 && c <= 0x7E)) return true;
    if (!((c >= '0' && c <= '9') || c == ';')) {
      state().putback = c;
      return true;
    }
  }
}

}  // namespace

unsigned char fetchkey() {
  platform::Console& console = activeconsole();
  for (;;) {
    int key = readkeybyte(console, -1);
    if (key == escape && skippedsequence(console)) continue;
    return static_cast<unsigned char>(key);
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
