/*
 * Prints an application's yes and no voters in two columns, then pauses.
 */
#include "voting/stats.h"

#include <string>

#include "doorkit/names.h"
#include "doorkit/output.h"

namespace voting {

void showstats(const application& app) {
  doorkit::clearscreen();
  doorkit::printcoded("\x01" "h\x01" "wStats on %s :", doorkit::shownname(textof(app.user.handle)).c_str());
  doorkit::emitcoded("\r\n\x01" "y Users that voted \"YES\"                Users that voted \"NO\"");
  // The literal is split before "b" because b is a hex digit and would otherwise join the \x01
  // escape.
  doorkit::emitcoded("\r\n------------------------              -----------------------\x01" "b");
  const whovotedrec& who = app.who;
  // Stops at the first row empty on both sides; a blank left cell keeps the no column aligned.
  for (int i = 0; i < voterslots && (who.yesnum[i] != 0 || who.nonum[i] != 0); ++i) {
    std::string left = who.yesnum[i] != 0 ? doorkit::shownname(textof(who.yesname[i])) : " ";
    doorkit::printcoded("\r\n%-35s   ", left.c_str());
    if (who.nonum[i] != 0) doorkit::printcoded("%-35s", doorkit::shownname(textof(who.noname[i])).c_str());
  }
  doorkit::emitcoded("\r\n\r\n");
  doorkit::pagepause();
}

}  // namespace voting
