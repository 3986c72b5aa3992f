#include "voting/verdict.h"

#include <array>
#include <limits>

#include "doorkit/cantopen.h"
#include "doorkit/editor.h"
#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/messages.h"
#include "doorkit/names.h"
#include "doorkit/output.h"
#include "doorkit/textformat.h"
#include "platform/eventlog.h"
#include "votefiles/sysopnote.h"
#include "voting/entry.h"
#include "voting/loop.h"

namespace voting {

namespace {

// The Sysop gets word of every decision as two short messages.
constexpr uint16_t sysopuser = 1;

struct sidetexts {
  bool votedin;
  const char* error;
};

constexpr sidetexts yestexts{
    true, "\r\nERROR #2!  Please leave the Sysop a feedback with theerror #.\r\n"};
constexpr sidetexts notexts{
    false, "\r\nERROR #3!  Please leave the Sysop a feedback with theerror #.\r\n"};

constexpr std::string_view gonetext =
    "\r\n\x01" "h\x01" "rThis application was decided on another node; your vote was not counted."
    "\x01" "n\r\n";

// A member on line at two nodes at once may reach the same ballot on both; one vote counts.
constexpr std::string_view twicetext =
    "\r\n\x01" "h\x01" "rYou have voted on this application on another node; this vote was not "
    "counted.\x01" "n\r\n";

// True when the caller, not a sysop, is already among the voters of the application on file.
bool votedelsewhere(const application& current) {
  return !doorkit::issysop() && alreadyvoted(current);
}

int16_t& countof(application& app, voteside side) {
  return side == voteside::yes ? app.user.yesvotes : app.user.novotes;
}

int16_t neededfor(voteside side) {
  return side == voteside::yes ? tallix.settings.yesneeded : tallix.settings.noneeded;
}

// The sysop's two short messages of a decision, as one note that goes with the removal.
std::string decisionnote(const application& app, const sidetexts& texts) {
  const std::string handle = doorkit::shownname(textof(app.user.handle));
  std::string text =
      texts.votedin ? doorkit::formatted("\x01" "h\x01" "b%s has been voted in!\r\n", handle.c_str())
                    : doorkit::formatted("\x01" "h\x01" "b%s has been voted out!\r\n", handle.c_str());
  text += doorkit::formatted("\x01" "h\x01" "b  Votes : Yes - %d, No - %d\x01" "n\r\n", app.user.yesvotes,
                             app.user.novotes);
  return sysopnote(sysopuser, text);
}

// The sysop's log of a vote that was counted, and of the decision it made.
void logvote(const application& app, const castvote& vote, verdictend end) {
  std::string handle(textof(app.user.handle));
  std::string_view side = vote.side == voteside::yes ? "yes" : "no";
  if (vote.setvalue) {
    platform::logevent("count-set", {{"application", handle}, {"side", side}, {"value", vote.value}});
  } else {
    platform::logevent("vote", {{"application", handle}, {"choice", side}});
  }
  if (end != verdictend::decided) return;
  platform::logevent("decision", {{"application", handle},
                                  {"outcome", vote.side == voteside::yes ? "in" : "out"},
                                  {"yes", app.user.yesvotes},
                                  {"no", app.user.novotes}});
}

// The decision stays undone when its message could not reach the sysop.
constexpr std::string_view untoldtext =
    "\r\n\x01" "h\x01" "rThe Sysop could not be told of this decision, so it was not made: the "
    "application stays as it was.\x01" "n\r\n";

verdictend judge(votefiles& files, application& app, const castvote& vote,
                 const sidetexts& texts) {
  int16_t needed = neededfor(vote.side);
  // Another node may have changed the counts since the caller's screen was drawn: the comment
  // question goes by the application as it is on file now (read under the lock, nothing
  // written). The outcome is decided again below, on the counts as they are by then.
  changeresult now = files.changeapplication(app, [](application&) { return change::leave; });
  if (now.result.status == storestatus::gone) {
    doorkit::emitcoded(gonetext);
    doorkit::pagepause();
    return verdictend::gone;
  }
  // A file that fails now would fail the vote too: say so before the caller types a comment.
  if (now.result.status != storestatus::ok) {
    votingfilefailed(now.result.io);
    return verdictend::failed;
  }
  if (votedelsewhere(app)) {
    doorkit::emitcoded(twicetext);
    doorkit::pagepause();
    return verdictend::passed;
  }
  std::optional<std::string> comment;
  if (countafter(countof(app, vote.side), vote) < needed) comment = askcomment();

  voter who{doorkit::kitstate.callerno, std::string_view(doorkit::kitstate.callername.data()),
            comment ? &*comment : nullptr};
  verdictend end = verdictend::passed;
  bool twice = false;
  // A decision rewrites the record files, which takes a while when many applications are
  // pending: the caller sees the deciding key first.
  doorkit::kitconsole().flush();
  changeresult result = files.changeapplication(app, [&](application& current) {
    if (votedelsewhere(current)) {
      twice = true;
      end = verdictend::passed;
      return change::leave;
    }
    end = applyvote(current, vote, needed, who);
    switch (end) {
      case verdictend::decided:
        // The two messages are the decision's only trace once the application is gone: they go
        // into the removal's journal and reach the sysop exactly when the removal is made.
        files.notewithremoval(decisionnote(current, texts));
        return change::remove;
      case verdictend::recorded: return change::writeback;
      default: return change::leave;
    }
  });

  switch (result.result.status) {
    case storestatus::gone:
      doorkit::emitcoded(gonetext);
      doorkit::pagepause();
      return verdictend::gone;
    case storestatus::untold:
      // The sender has named the message file and its failure; the run ends as a failed one.
      tallix.filesfailed = true;
      doorkit::kitstate.failedexit = filesfailedexit;
      doorkit::emitcoded(untoldtext);
      doorkit::pagepause();
      return verdictend::failed;
    case storestatus::failed:
    case storestatus::nolock:
    case storestatus::end:
    case storestatus::countpending:  // appends only
      votingfilefailed(result.result.io);
      return verdictend::failed;
    case storestatus::ok:
      break;
  }
  if (!twice && (end == verdictend::decided || end == verdictend::recorded)) logvote(app, vote, end);
  if (twice) {
    doorkit::emitcoded(twicetext);
    doorkit::pagepause();
  } else if (end == verdictend::decided) {
    ++tallix.removed;
    tallix.mustpack = 1;
  } else if (end == verdictend::overrun) {
    doorkit::logshownerror(texts.error);
    doorkit::emitcoded(texts.error);
    doorkit::pagepause();
  }
  // The change stands, but a last step (the count in CONFIG.DAT, say) failed; the next run that
  // can open the files completes it.
  if (result.unfinished.status != storestatus::ok) votingfilefailed(result.unfinished.io);
  return end;
}

}  // namespace

int16_t countafter(int16_t before, const castvote& vote) {
  if (vote.setvalue) return vote.value;
  // A count already at the 16-bit limit (a damaged file) stays there: past every threshold.
  return before == std::numeric_limits<int16_t>::max() ? before : static_cast<int16_t>(before + 1);
}

verdictend applyvote(application& app, const castvote& vote, int16_t needed, const voter& who) {
  int16_t& count = countof(app, vote.side);
  int16_t after = countafter(count, vote);
  if (after > needed) return verdictend::overrun;
  count = after;
  if (after == needed) return verdictend::decided;
  if (who.comment) addcomment(app.notes, *who.comment, who.name);
  addvoter(app.who, vote.side, static_cast<int16_t>(who.number), who.name);
  return verdictend::recorded;
}

verdictend yesverdict(votefiles& files, application& app, const castvote& vote) {
  return judge(files, app, vote, yestexts);
}

verdictend noverdict(votefiles& files, application& app, const castvote& vote) {
  return judge(files, app, vote, notexts);
}

std::optional<std::string> askcomment() {
  doorkit::emitcoded("\x01" "n\x01" "h\x01" "yDo you wish to leave a comment (Y/n)? ");
  for (;;) {
    unsigned char key = doorkit::waitkey(doorkit::upcase);
    if (key == 'N' || key == 'Y' || key == '\r') doorkit::answered();
    if (key == 'N') {
      doorkit::emitcoded("No");
      return std::nullopt;
    }
    if (key == 'Y' || key == '\r') break;
  }
  doorkit::emitcoded("Yes");
  doorkit::emitcoded("\r\nComment: ");
  std::array<char, commentwidth> line{};
  doorkit::editline(line, commentwidth - 1, doorkit::fieldbar);
  return std::string(line.data());
}

}  // namespace voting
