#include "voting/loop.h"

#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "votefiles/store.h"
#include "voting/ballot.h"
#include "voting/entry.h"

namespace voting {

namespace {

bool inlist(const std::array<int16_t, voterslots>& numbers, int16_t bound, uint16_t who) {
  // The bound is a setting and may exceed the 20 slots, so both limits are needed.
  for (int i = 0; i < bound && i < voterslots; ++i) {
    // Numbers are stored signed: caller 40000 is held as -25536 and matches only after the cast.
    if (static_cast<uint16_t>(numbers[i]) == who) return true;
  }
  return false;
}

}  // namespace

bool alreadyvoted(const application& app) {
  uint16_t who = doorkit::kitstate.callerno;
  return inlist(app.who.yesnum, tallix.settings.yesneeded, who) ||
         inlist(app.who.nonum, tallix.settings.noneeded, who);
}

void votingloop() {
  votefiles files(doorkit::kitfiles());
  application app;
  storeresult read;
  // The files are put in order and the first application read under one hold of the lock.
  bool reading = tallix.settings.pending > 0;
  storeresult opened = reading ? files.openfiles(app, read) : files.openfiles();
  if (opened.status != storestatus::ok) {
    votingfilefailed(opened.io);
    return;
  }
  int visited = 0;
  bool shown = false;
  while (visited < tallix.settings.pending) {
    if (visited > 0) read = files.readapplication(app);
    if (read.status == storestatus::end) break;
    if (read.status != storestatus::ok) {
      votingfilefailed(read.io);
      break;
    }
    ++visited;
    if (!doorkit::issysop() && alreadyvoted(app)) continue;
    shown = true;
    showapplication(app);
    ballot(files, app);
  }
  if (!shown && doorkit::issysop()) {
    doorkit::emitcoded("\r\n\x01" "h\x01" "wNo applications at this time.\x01" "n\r\n");
    doorkit::pagepause();
  }
  // Each decision already left the files complete; the line tells the caller the run changed them.
  if (tallix.mustpack == 1) doorkit::emitcoded("\r\n\x01" "h\x01" "rUpdating Records...\x01" "n");
}

}  // namespace voting
