#include "doorkit/kitstate.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

namespace doorkit {

KitState kitstate;

void resetkitstate() { kitstate = KitState{}; }

platform::Console& kitconsole() {
  if (!kitstate.console) kitstate.console = &platform::systemconsole(true);
  return *kitstate.console;
}

platform::Clock& kitclock() {
  if (!kitstate.clock) kitstate.clock = &platform::systemclock();
  return *kitstate.clock;
}

platform::FileSystem& kitfiles() {
  if (!kitstate.files) {
    std::fprintf(stderr, "the door kit was started without its files\n");
    std::abort();
  }
  return *kitstate.files;
}

void enddoor(int code) {
  // Exit hooks may write or wait; whatever they run into finds `ending` set and does not
  // start the end again, and the platform's exit runs each hook only once.
  kitstate.ending = true;
  if (code == 0) code = kitstate.failedexit;
  kitconsole().flush();
  platform::exitprogram(code);
}

}  // namespace doorkit
