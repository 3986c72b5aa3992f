/*
 * Supplies the callbacks run during a file lock wait, installed as one of two sets that share a
 * base and differ in whether they end the door.
 */
#include "doorkit/lockwait.h"

#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "platform/lockfile.h"

namespace doorkit {

namespace {

// The shared base: gaveup and ended stay unset here.
platform::LockHooks lockwaithooks() {
  platform::LockHooks hooks;
  hooks.busy = [] {
    emitcoded("\r\n\x01" "h\x01" "yAnother node is busy with these files; please wait...\x01" "n\r\n");
    kitconsole().flush();
  };
  hooks.watchinput = true;
  hooks.leaving = [] { return kitstate.ending; };
  return hooks;
}

}  // namespace

void installlockwait() {
  platform::LockHooks hooks = lockwaithooks();
  hooks.gaveup = [] {
    emitcoded("\r\n\x01" "h\x01" "rAnother node has held these files too long; please try again later."
              "\x01" "n\r\n");
    enddoor(lockgaveupcode);
  };
  hooks.ended = [] { enddoor(0); };
  platform::setlockhooks(std::move(hooks));
}

// With no gaveup or ended hook to call enddoor, callers must handle a lock not obtained.
void installlockwaitreturning() { platform::setlockhooks(lockwaithooks()); }

}  // namespace doorkit
