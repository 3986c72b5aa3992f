#include "doorkit/timers.h"

#include <algorithm>

#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "platform/signals.h"

namespace doorkit {
namespace {

constexpr int64_t tickms = 55;

// Seconds since the door started, as a signed 32-bit difference of the system clock.
int32_t elapsedseconds() {
  uint32_t now = static_cast<uint32_t>(kitclock().wallseconds());
  return static_cast<int32_t>(now - static_cast<uint32_t>(kitstate.doorstart));
}

}  // namespace

void timelimit() {
  if (issysop()) return;
  if (elapsedseconds() > int32_t{kitstate.secsleft}) {
    kitstate.pagelines = 0;  // the door ends after this: no page pause may wait for a key first
    emitcoded("\x01" "_" "\n" "\x01" "r" "\x01" "h" "Time's up.\n");
    enddoor(0);
  }
}

int64_t secondstolimit() {
  if (issysop()) return -1;
  return std::max<int64_t>(int64_t{kitstate.secsleft} + 1 - elapsedseconds(), 0);
}

void delayms(uint16_t ms) {
  platform::Clock& clock = kitclock();
  kitconsole().flush();
  // A break from before the wait still counts as a break, but does not cut this wait short.
  if (platform::takebreak()) breakhit();
  const int64_t ticks = ms <= 10 ? 0 : (std::min<int64_t>(ms, 30000) - 10) / tickms;
  int64_t reference = clock.ticks();
  int64_t counted = 0;
  for (;;) {
    if (platform::takebreak()) {
      breakhit();
      return;
    }
    if (platform::endrequested() && !kitstate.ending) enddoor(0);
    int64_t boundary = (reference + 1) * tickms;
    int64_t now = clock.monotonicms();
    if (boundary > now) clock.sleepms(boundary - now);
    int64_t count = clock.ticks();
    int64_t difference = count - reference;
    if (difference == 0) continue;
    reference = count;
    if (difference < 0) continue;
    // A jump of about seven seconds at once (a suspended process) ends the wait.
    if (difference >= 127) return;
    counted += difference;
    if (counted > ticks) return;
  }
}

void giveslice() {}

void stuffkey(unsigned char key) {
  KitState& k = kitstate;
  k.keyqueue[k.keywrite & 0xFF] = key;
  k.keywrite = (k.keywrite + 1) & 0xFF;
}

}  // namespace doorkit
