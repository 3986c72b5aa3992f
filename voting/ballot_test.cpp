#include "platform/posixfs.h"
#include "voting/ballot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "platform/fakes.h"
#include "voting/entry.h"
#include "voting/stats.h"

namespace voting {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real

// The screens on a terminal without ANSI, where the Ctrl-A codes send nothing and only the
// layout is left to compare.
class PlainTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::resetkitstate();
    doorkit::kitstate.files = &posix;
    doorkit::kitstate.console = &console_;
    doorkit::kitstate.clock = &clock_;
    doorkit::kitstate.termflags = 0;
    doorkit::kitstate.pagelines = 24;
    doorkit::kitstate.secsleft = 3600;
    doorkit::kitstate.doorstart = static_cast<int32_t>(clock_.wallseconds());
    doorkit::kitstate.idlewarn = 60;
    doorkit::kitstate.idlelimit = 120;
    doorkit::kitstate.callerno = 9;
    tallix.settings = votingconfig{1, 3, 2, 10};
    newapplication(app_);
    settext(app_.user.handle, "Zed");
    app_.user.yesvotes = 1;
  }
  void TearDown() override { doorkit::resetkitstate(); }

  void comment(int slot, const char* text, const char* author) {
    app_.notes.used[slot] = 1;
    settext(app_.notes.text[slot], text);
    settext(app_.notes.author[slot], author);
  }
  // Pads as printf's %-30s does: a longer text is kept whole, never cut.
  static std::string pad(std::string s, std::size_t width) {
    s.resize(std::max(width, s.size()), ' ');
    return s;
  }

  doorkit::testing::ExitGuard exitguard_;  // a test the door ends fails instead of passing unchecked
  platform::FakeClock clock_;
  platform::FakeConsole console_{&clock_, false};
  application app_;
  votefiles files_{posix, "no-such-dir"};  // an abstain or a pass never touches the files
};

const std::string title = std::string(28, ' ') + "Ballotine v0.3" + std::string(15, ' ') + "by Tarnwick\r\n";
// The prompt is 12 characters long with its trailing space, and is wiped by 12 rounds of
// backspace, space, backspace.
const std::string pause = "[Hit a key] " + [] {
  std::string s;
  for (int i = 0; i < 12; ++i) s += "\b \b";
  return s;
}();

// The arguments are the counts as %2d prints them, so a single digit needs its leading space.
std::string counts(const char* yes, const char* no) {
  return "\f" + title + "\r\n\r\n" + std::string(24, ' ') + "Votes needed : " + " 3" +
         std::string(8, ' ') + " 2" + "\r\n" + std::string(25, ' ') + "Votes - Yes : " + yes +
         "   No : " + no + "\r\n" + "\r\n\r\n" + std::string(28, ' ') + "Last Five Comments :";
}

TEST_F(PlainTerminal, MemberBallotShowsCommentsOldestFirstAndKeepsTheLayout) {
  comment(0, "first", "Ann");
  comment(1, "second", "Bob");
  // The x is not among the keys offered and must leave no trace in the output; only the A is
  // echoed.
  console_.type("xA");
  EXPECT_EQ(ballot(files_, app_), verdictend::passed);
  std::string want = counts(" 1", " 0");
  want += "\r\n   first\r\n" + std::string(43, ' ') + "- " + pad("Ann", 30);
  want += "\r\n   second\r\n" + std::string(43, ' ') + "- " + pad("Bob", 30);
  // Three free comment slots, two line ends each.
  want += "\r\n\r\n\r\n\r\n\r\n\r\n";
  want += "\r\n\r\n" + std::string(29, ' ') + "Yea, Nay, Abstain" + "\r\n\r\nChoice : A\n";
  EXPECT_EQ(console_.takeoutput(), want);
  EXPECT_EQ(app_.user.yesvotes, 1);
}

// Ctrl-C typed ahead cuts the application's drawing, or the counts, short; the pause that comes
// next still takes a key of its own, so the question is on the screen in full before a key
// counts as the vote.
TEST_F(PlainTerminal, CtrlCNeverHidesTheBallotsQuestion) {
  const std::string question = std::string(29, ' ') + "Yea, Nay, Abstain" + "\r\n\r\nChoice : A\n";
  console_.type(" ");
  showapplication(app_);  // the form and its pause, ended by a key
  console_.takeoutput();
  console_.type("\x03" " " "a");  // Ctrl-C cuts the drawing short; a key ends its pause
  showapplication(app_);
  EXPECT_EQ(ballot(files_, app_), verdictend::passed);
  std::string out = console_.takeoutput();
  EXPECT_TRUE(out.ends_with(counts(" 1", " 0") + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + question))
      << ::testing::PrintToString(out);

  doorkit::kitstate.pagelines = 4;
  console_.type("\x03" " " "a");  // Ctrl-C cuts the counts short; a key ends the page's pause
  EXPECT_EQ(ballot(files_, app_), verdictend::passed);
  out = console_.takeoutput();
  EXPECT_EQ(out.find("Votes - Yes"), std::string::npos) << "the counts were cut short";
  // On a four-line screen the question itself meets a page's pause; it is asked in full all
  // the same, and the vote is the key after it.
  std::size_t asked = out.find(std::string(29, ' ') + "Yea, Nay, Abstain\r\n");
  EXPECT_NE(asked, std::string::npos) << ::testing::PrintToString(out);
  EXPECT_TRUE(out.ends_with("\r\nChoice : A\n")) << ::testing::PrintToString(out);
}

TEST_F(PlainTerminal, SysopSeesStatsThenTheBallotAgainAndQuitsWithoutChange) {
  doorkit::kitstate.seclevel = 95;
  app_.who.yesnum = {11, 12, 13};
  settext(app_.who.yesname[0], "Ann");
  settext(app_.who.yesname[1], "Bob");
  settext(app_.who.yesname[2], "Cy");
  app_.who.nonum[0] = 14;
  settext(app_.who.noname[0], "Di");
  application before = app_;
  // S opens the stats, the space answers their pause and Q leaves the second ballot screen.
  console_.type("S Q");
  EXPECT_EQ(ballot(files_, app_), verdictend::passed);

  // All five comment slots are free here, which makes ten line ends.
  std::string empty = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  std::string choice = "\r\n\r\n" + std::string(23, ' ') + "Yea, Nay, Show Stats, or Quit" +
                       "\r\n\r\nChoice : ";
  std::string stats = "\fStats on Zed :\r\n Users that voted \"YES\"                Users that voted \"NO\""
                      "\r\n------------------------              -----------------------";
  stats += "\r\n" + pad("Ann", 35) + "   " + pad("Di", 35);
  // A row without a no voter ends after the three-space gap, with no padding behind it.
  stats += "\r\n" + pad("Bob", 35) + "   ";
  stats += "\r\n" + pad("Cy", 35) + "   ";
  stats += "\r\n\r\n" + pause;
  std::string screen = counts(" 1", " 0") + empty + choice;
  EXPECT_EQ(console_.takeoutput(), screen + "S\n" + stats + screen + "Q\n");
  EXPECT_EQ(app_.user.yesvotes, before.user.yesvotes);
  EXPECT_EQ(app_.who.yesnum, before.who.yesnum);
}

TEST_F(PlainTerminal, StatsListNoVotersWhoseYesSlotIsFree) {
  app_.who.nonum = {21, 22};
  settext(app_.who.noname[0], "Ed");
  settext(app_.who.noname[1], "Flo");
  console_.type(" ");
  showstats(app_);
  std::string out = console_.takeoutput();
  // The free yes slot is still padded to 35 columns, which keeps Ed and Flo under their own
  // heading.
  std::string rows = "\r\n" + pad(" ", 35) + "   " + pad("Ed", 35) + "\r\n" + pad(" ", 35) +
                     "   " + pad("Flo", 35) + "\r\n\r\n";
  EXPECT_NE(out.find(rows), std::string::npos) << out;
}

// Names on file (the applicant's handle, the voters, a commenter) may hold Ctrl-A codes and
// terminal sequences; on the voter's screen none of them acts.
TEST_F(PlainTerminal, NamesOnFileShowWithoutTheirCodes) {
  doorkit::kitstate.seclevel = 95;
  // Holds a Ctrl-A code and a terminal title sequence. The literal is broken before Eve because E
  // is a hex digit and would be taken into \x07.
  const char* hostile = "\x01" "l\x1b]0;x\x07" "Eve";
  settext(app_.user.handle, hostile);
  app_.who.yesnum[0] = 11;
  settext(app_.who.yesname[0], hostile);
  app_.who.nonum[0] = 12;
  settext(app_.who.noname[0], hostile);
  comment(0, "fine", hostile);
  // The first space answers the form's pause; the rest is one trip through the stats and out.
  console_.type(" S Q");
  showapplication(app_);
  EXPECT_EQ(ballot(files_, app_), verdictend::passed);
  std::string out = console_.takeoutput();
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  // One form feed per screen: the application, the ballot, the stats, the ballot again.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 4) << out;
  // Only the control bytes 01h, 1Bh and 07h are gone from the name; the printable characters
  // around them remain as plain text.
  EXPECT_NE(out.find("Stats on l]0;xEve :"), std::string::npos);
  EXPECT_NE(out.find("- l]0;xEve"), std::string::npos);
}

}  // namespace
}  // namespace voting
