#include "platform/eventlog.h"
#include "voting/ballot.h"

#include <limits>
#include <string>

#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/names.h"
#include "doorkit/output.h"
#include "platform/decimal.h"
#include "votefiles/formlayout.h"
#include "voting/entry.h"
#include "voting/stats.h"

namespace voting {

namespace {

std::string text(std::string_view view) { return std::string(view); }

void showcounts(const application& app) {
  doorkit::clearscreen();
  doorkit::emitcoded(titleline);
  doorkit::printcoded("\r\n\r\n\x01" "h\x01" "w                        Votes needed : \x01" "y%2d        \x01" "y%2d",
                      tallix.settings.yesneeded, tallix.settings.noneeded);
  doorkit::printcoded("\r\n\x01" "w                         Votes - Yes : \x01" "g%2d   \x01" "wNo : \x01" "g%2d\r\n",
                      app.user.yesvotes, app.user.novotes);
  doorkit::emitcoded("\r\n\r\n\x01" "w                            Last Five Comments :");
  for (int i = 0; i < commentslots; ++i) {
    // A free slot still sends two line ends, as many as a used one, so the prompt below stays on
    // the same row however many comments there are.
    if (app.notes.used[i] != 0) {
      // The literals are broken after \x01 because a hex escape takes in every hex digit that
      // follows: written in one piece, \x01b would be the single character 1Bh.
      doorkit::printcoded("\r\n\x01" "b   %s", text(textof(app.notes.text[i])).c_str());
      doorkit::printcoded("\r\n\x01" "r%43s- %-30s", " ", doorkit::shownname(textof(app.notes.author[i])).c_str());
    } else {
      doorkit::emitcoded("\r\n\r\n");
    }
  }
}

// The sysop's line, read with the console's own echoing line input under the usual idle rules.
std::string readnewvalue() { return doorkit::readconsoleline(3); }

// The sysop's Y or N: the count an ordinary vote would give, or the value typed.
castvote sysopvote(const application& app, voteside side) {
  int16_t count = side == voteside::yes ? app.user.yesvotes : app.user.novotes;
  int16_t needed = side == voteside::yes ? tallix.settings.yesneeded : tallix.settings.noneeded;
  // With one yes vote on file the prompt offers [2]; an empty line then casts an ordinary vote,
  // with the flag false and the value unused.
  doorkit::printcoded("\r\n\x01" "h\x01" "yNew Value [%d]: ", count + 1);
  std::string line = readnewvalue();
  if (line.empty()) return castvote{side, false, 0};
  return castvote{side, true, newvalue(line, needed)};
}

}  // namespace

int16_t newvalue(std::string_view line, int16_t needed) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at + 1 < line.size() && line[at] == '+' && line[at + 1] != '-') ++at;
  // A minus sign gives 0, as does a number past int's range.
  bool negative = at < line.size() && line[at] == '-';
  platform::DecimalDigits d = platform::readdigits(line.substr(negative ? at + 1 : at));
  int value = 0;
  if (!negative && d.value <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
    value = static_cast<int>(d.value);
  if (value > needed) value = needed;
  return static_cast<int16_t>(value);
}

namespace {

// The application on screen, for drawing it again after a Ctrl-P or Ctrl-U dialogue.
const application* shown = nullptr;

// The applicant's handle in bright white, in at least the columns the form gives it.
void showhandle(std::string_view handle) {
  constexpr std::string_view blanks = "                      ";
  std::string name = doorkit::shownname(handle);
  doorkit::emitcoded("\x01" "h\x01" "w");
  doorkit::emitcoded(name);
  if (name.size() < blanks.size()) doorkit::emitcoded(blanks.substr(name.size()));
}

// The form with the application's answers, the cursor left where the pause goes.
void drawapplication(const application& app) {
  doorkit::clearscreen();
  doorkit::emitcoded(titleline);
  drawform(formvariant::plain);
  doorkit::emitcoded("\r\n\x01" "i\x01" "rNotice\x01" "n\x01" "h\x01" "b: Screen will clear.  Examine application before hitting a key.\r\n");
  bool board = app.user.issysop == 1;
  if (board) drawbbsbox();
  std::size_t count = board ? formplaces.size() : firstbbsfield;
  for (std::size_t i = 0; i < count; ++i) {
    const formplace& place = formplaces[i];
    gotoxy(place.row, place.col);
    std::string_view value = fieldvalue(app.user, place.field);
    if (place.field == formfield::handle) {
      showhandle(value);
    } else {
      doorkit::emitcoded(value);
    }
  }
  gotoxy(23, 1);
}

// After a dialogue, whose colours would otherwise fill the cleared screen.
void drawshown() {
  if (!shown) return;
  doorkit::setcolour(doorkit::attrnormal);
  drawapplication(*shown);
}

}  // namespace

void showapplication(const application& app) {
  drawapplication(app);
  // Set before the hook is installed, so that a redraw during the pause finds the application. The
  // hook object lives until the function returns, past the line that clears the pointer, and
  // drawshown does nothing on null.
  shown = &app;
  doorkit::hookscope redraw(doorkit::kitstate.screenhook, drawshown);
  doorkit::pagepause();
  shown = nullptr;
}

verdictend ballot(votefiles& files, application& app) {
  for (;;) {
    showcounts(app);
    // The counts may have been cut short with Ctrl-C; the choice is always asked in full.
    doorkit::resumeoutput();
    if (!doorkit::issysop()) {
      doorkit::emitcoded("\r\n\r\n\x01" "n\x01" "b                             Y\x01" "hea, \x01" "n\x01" "bN\x01" "hay, \x01" "n\x01" "bA\x01" "hbstain");
      doorkit::emitcoded("\r\n\r\n\x01" "yChoice : ");
      switch (doorkit::pickkey("YNA", 0)) {
        case 'Y': return yesverdict(files, app, castvote{voteside::yes, false, 0});
        case 'N': return noverdict(files, app, castvote{voteside::no, false, 0});
        default:
          platform::logevent("vote", {{"application", textof(app.user.handle)}, {"choice", "abstain"}});
          return verdictend::passed;
      }
    }
    doorkit::emitcoded("\r\n\r\n\x01" "n\x01" "b                       Y\x01" "hea, \x01" "n\x01" "bN\x01" "hay, \x01" "n\x01" "bS\x01" "hhow Stats, or \x01" "n\x01" "bQ\x01" "huit");
    doorkit::emitcoded("\r\n\r\n\x01" "yChoice : ");
    switch (doorkit::pickkey("YNSQ", 0)) {
      case 'S':
        showstats(app);
        continue;
      case 'Y': return yesverdict(files, app, sysopvote(app, voteside::yes));
      case 'N': return noverdict(files, app, sysopvote(app, voteside::no));
      default: return verdictend::passed;
    }
  }
}

}  // namespace voting
