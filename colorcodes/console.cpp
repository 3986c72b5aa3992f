#include "colorcodes/console.h"

#include <cerrno>
#include <utility>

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
  // call, so long output looks once per block; the first write after a key always looks.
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

unsigned char fetchkey() {
  platform::Console& console = activeconsole();
  for (;;) {
    checkinterrupts(console, 0);
    if (state().gone) endprogram(0);
    int key = console.readbyte(-1);
    state().unchecked = ctrlccheckevery;
    if (key == 0x03) endprogram(breakexitcode);
    if (key >= 0) return static_cast<unsigned char>(key);
    if (key == platform::KeyClosed || console.closed()) callerisgone();
    // A signal or a spurious wake: the next round acts on the flags.
  }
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
