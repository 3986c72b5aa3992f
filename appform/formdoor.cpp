#include "appform/formdoor.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <new>
#include <string>
#include <string_view>

#include "doorkit/cantopen.h"
#include "doorkit/commandline.h"
#include "doorkit/editor.h"
#include "doorkit/keys.h"
#include "doorkit/lockwait.h"
#include "doorkit/kitstate.h"
#include "doorkit/names.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "doorkit/textfiles.h"
#include "platform/eventlog.h"
#include "votefiles/config.h"
#include "votefiles/formlayout.h"
#include "votefiles/store.h"
#include "votefiles/sysopnote.h"

namespace appform {

formixrun formix;

namespace {

constexpr std::string_view titleline =
    "                       \x01" "n\x01" "h\x01" "rBallotine Info-Form v0.3          by "
    "\x01" "n\x01" "bTarnwick\r\n";

constexpr std::string_view answerno = "\x01" "h\x01" "rNo\x01" "n";

constexpr std::string_view notstored =
    "\r\n\x01" "h\x01" "wPlease notify the Sysop in your feedback that the file couldn't be "
    "opened.\r\n\x01" "p";

// Stores a text in a form field of the application, with zero bytes behind it.
void setfield(voting::formfield field, std::string_view text) {
  auto bytes = voting::fieldbytes(formix.app.user, field);
  std::size_t n = 0;
  for (; n + 1 < bytes.size() && n < text.size(); ++n) bytes[n] = text[n];
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), '\0');
}

// How far the caller has got with the form, so that it can be drawn again as it stands.
struct formprogress {
  std::size_t taken = 1;  // formplaces entries done; the handle is shown, not taken
  int sysopanswer = -1;   // "Are you a Sysop?": -1 not answered yet, 0 no, 1 yes
  int row = 1, col = 1;   // where the prompt under way starts
};
formprogress progress;

// Moves to where the next prompt starts, and remembers the place for a redraw.
void promptat(int row, int col) {
  progress.row = row;
  progress.col = col;
  voting::gotoxy(row, col);
}

// Columns the handle takes on the form (a longer one is shown whole).
constexpr std::size_t handlewidth = 22;

void showhandle() {
  const auto& handle = voting::placeof(voting::formfield::handle);
  voting::gotoxy(handle.row, handle.col);
  const std::string shown = doorkit::shownname(voting::textof(formix.app.user.handle));
  std::string text = "\x01" "h\x01" "w";
  text += std::string_view(shown.c_str());  // as far as a zero byte, were there one
  if (text.size() < 4 + handlewidth) text.resize(4 + handlewidth, ' ');
  text += "\x01" "n";
  doorkit::emitcoded(text);
}

// A field as its edit left it: the text on the whole bar.
void showtaken(const voting::formplace& place) {
  voting::gotoxy(place.row, place.col);
  std::string text(voting::fieldvalue(formix.app.user, place.field));
  text.resize(static_cast<std::size_t>(place.maxlen), ' ');
  doorkit::setcolour(doorkit::fieldbarcolour);
  doorkit::emitraw(text);
  doorkit::setcolour(doorkit::attrnormal);
}

void showbbsbox() {
  voting::gotoxy(voting::sysoprow, voting::sysopquestioncol);
  doorkit::emitcoded(std::string(voting::sysopquestionwidth, ' '));
  voting::drawbbsbox();
}

// The form as the caller last saw it, after a Ctrl-P or Ctrl-U dialogue wrote over it; the
// prompt under way then writes itself again at the cursor.
void redrawform() {
  doorkit::setcolour(doorkit::attrnormal);  // not the dialogue's colours on the cleared screen
  formscreen();
  if (progress.sysopanswer == 0) {
    voting::gotoxy(voting::sysoprow, voting::sysopanswercol);
    doorkit::emitcoded(answerno);
  } else if (progress.sysopanswer == 1) {
    showbbsbox();
  }
  showhandle();
  for (std::size_t i = 1; i < progress.taken; ++i) showtaken(voting::formplaces[i]);
  voting::gotoxy(progress.row, progress.col);
}

// Edits one field at its place on the form.
void takefield(voting::formfield field) {
  const auto& place = voting::placeof(field);
  promptat(place.row, place.col);
  std::array<char, doorkit::editmax + 1> line{};
  doorkit::editline(line, place.maxlen, doorkit::fieldbar);
  setfield(field, line.data());
  ++progress.taken;
}

// The key for "Are you a Sysop?": N, Y or Enter; anything else is ignored.
bool answerissysop() {
  promptat(voting::sysoprow, voting::sysopanswercol);
  for (;;) {
    unsigned char key = doorkit::waitkey(doorkit::upcase);
    if (key == 'Y' || key == 'N' || key == '\r') doorkit::answered();
    if (key == 'Y') return true;
    if (key == 'N' || key == '\r') {
      doorkit::emitcoded(answerno);
      return false;
    }
  }
}

constexpr std::string_view notifytext =
    "\r\n\x01" "n\x01" "h\x01" "wPlease notify the Sysop of the above error.\r\n";

// What the caller reads when CONFIG.DAT (or, before the form, any voting file) fails.
void notifysysop(const platform::FileResult& failure) {
  doorkit::cantdo(failure);
  doorkit::emitcoded(notifytext);
  doorkit::pagepause();
}

bool canstore() {
  voting::storeresult check = voting::checkappend(doorkit::kitfiles(), "");
  if (check.status == voting::storestatus::ok) return true;
  doorkit::kitstate.failedexit = notstoredexit;
  notifysysop(check.io);
  return false;
}

[[noreturn]] void runformix(std::span<const std::string_view> args) {
  doorkit::takenodedirectory("FORMIX", args);
  // Logged from here on: a usage error above touches no file.
  platform::openeventlog("formix", platform::eventlogname, voting::configname);
  doorkit::kitstart();
  voting::installsysopnotes();
  doorkit::enddoor(runform());
}

}  // namespace

void newapplication() {
  voting::newapplication(formix.app);
  formix.app.user.usernum = static_cast<int16_t>(doorkit::kitstate.callerno);
  voting::settext(formix.app.user.handle, doorkit::textof(doorkit::kitstate.callername));
}

void formscreen() {
  doorkit::clearscreen();
  doorkit::emitcoded(titleline);
  voting::drawform(voting::formvariant::sysopquestion);
}

void fillform() {
  progress = formprogress{};
  doorkit::hookscope redraw(doorkit::kitstate.screenhook, redrawform);
  showhandle();

  for (std::size_t i = 1; i < voting::firstbbsfield; ++i) takefield(voting::formplaces[i].field);

  auto& user = formix.app.user;
  user.issysop = answerissysop() ? 1 : 0;
  progress.sysopanswer = user.issysop;
  for (std::size_t i = voting::firstbbsfield; i < voting::formplaces.size(); ++i) {
    auto field = voting::formplaces[i].field;
    if (user.issysop == 1) {
      if (i == voting::firstbbsfield) showbbsbox();
      takefield(field);
    } else {
      setfield(field, "None");
    }
  }

  promptat(22, 1);
  doorkit::pagepause();
}

void logstored() {
  platform::logevent("application-stored", {{"application", voting::textof(formix.app.user.handle)},
                                            {"usernum", formix.app.user.usernum}});
}

constexpr std::string_view countfollowstext =
    "\r\n\x01" "n\x01" "h\x01" "wYour application is stored; the count of applications waiting will be "
    "brought up to date by the next run.\r\n";

constexpr std::string_view keptext =
    "\r\n\x01" "n\x01" "h\x01" "wAnother node held the voting files too long: your application has been kept, "
    "and the next run will add it to them.\r\n";

// Keeps the application in a spool file; false when even that failed (the caller has been told).
bool keepapplication() {
  voting::storeresult kept = voting::spoolapplication(doorkit::kitfiles(), "", formix.app);
  if (kept.status != voting::storestatus::ok) {
    doorkit::kitstate.failedexit = notstoredexit;
    doorkit::cantdo(kept.io);
    return false;
  }
  platform::logevent("application-kept", {{"application", voting::textof(formix.app.user.handle)},
                                          {"usernum", formix.app.user.usernum}});
  doorkit::kitstate.failedexit = keptexit;
  doorkit::emitcoded(keptext);
  doorkit::pagepause();
  return true;
}

storeoutcome appendapplication() {
  // The form is filled in: a wait for the lock that comes to nothing keeps the application
  // instead of ending the door.
  doorkit::installlockwaitreturning();
  voting::storeresult result = voting::appendapplication(doorkit::kitfiles(), "", formix.app);
  doorkit::installlockwait();
  switch (result.status) {
    case voting::storestatus::ok:
      logstored();
      return storeoutcome::stored;
    case voting::storestatus::countpending:
      logstored();
      // The application is on file (the journal holds the count): telling the caller of an
      // error would only make them apply twice.
      doorkit::emitcoded(countfollowstext);
      doorkit::pagepause();
      return storeoutcome::countmissing;
    case voting::storestatus::nolock:
      if (!keepapplication()) return storeoutcome::notstored;
      // A caller who hung up, or a host that ended the door, ends it as at any other wait.
      if (result.io.err == EINTR) doorkit::enddoor(0);
      return storeoutcome::kept;
    default:
      doorkit::kitstate.failedexit = notstoredexit;
      doorkit::cantdo(result.io);
      return storeoutcome::notstored;
  }
}

int runform() {
  if (!canstore()) return notstoredexit;
  doorkit::clearscreen();
  doorkit::printfile(std::string_view("WELCOME.TXT"));
  newapplication();
  formscreen();
  fillform();
  storeoutcome stored = appendapplication();
  if (stored == storeoutcome::notstored) {
    doorkit::emitcoded(notstored);
    doorkit::pagepause();
    return notstoredexit;
  }
  doorkit::emitcoded("\x01" "n");
  doorkit::clearscreen();
  doorkit::printfile(std::string_view("FINISH.TXT"));
  return stored == storeoutcome::kept ? keptexit : 0;
}

int formixmain(platform::FileSystem& files, std::span<const std::string_view> args) {
  doorkit::kitstate.files = &files;
  try {
    runformix(args);
  } catch (const std::bad_alloc&) {
    doorkit::emitraw("\r\nOut of memory.\r\n");
    doorkit::enddoor(1);
  }
}

}  // namespace appform
