#include "colorcodes/console.h"

#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace colorcodes {
namespace {

struct consolestate {
  platform::Console* console = nullptr;
  std::function<void()> callergone;
  std::function<void(int)> endhook;
  bool gone = false;  // the caller-gone path is running: no second save, no further checks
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
void checkinterrupts(platform::Console& console) {
  if (state().gone) return;
  if (platform::takebreak()) endprogram(breakexitcode);
  if (console.takectrlc()) endprogram(breakexitcode);
  if (platform::endrequested()) callerisgone();
}

}  // namespace

void attachconsole(platform::Console& console) { state().console = &console; }

platform::Console& activeconsole() {
  consolestate& s = state();
  if (!s.console) s.console = &platform::systemconsole(false);
  return *s.console;
}

void putraw(std::string_view text) {
  if (text.empty()) return;
  platform::Console& console = activeconsole();
  checkinterrupts(console);
  console.write(text);
}

unsigned char fetchkey() {
  platform::Console& console = activeconsole();
  for (;;) {
    checkinterrupts(console);
    if (state().gone) endprogram(0);
    int key = console.readbyte(-1);
    if (key == 0x03) endprogram(breakexitcode);
    if (key >= 0) return static_cast<unsigned char>(key);
    if (key == platform::KeyClosed || console.closed()) callerisgone();
    // A signal or a spurious wake: the next round acts on the flags.
  }
}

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

void fileerror(int err) {
  int code = platform::doserror(err != 0 ? err : EIO);
  // Never let a failed file operation end as a success.
  endprogram(code > 0 && code <= 255 ? code : 100);
}

}  // namespace colorcodes
