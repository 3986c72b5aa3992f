/*
 * Checks the voting rules on applications built in memory, without opening any voting file. Tables
 * drive the tests of applyvote and newvalue: each row gives the input and the expected result, and
 * SCOPED_TRACE names the row that fails. The alreadyvoted test instead sets the shared kitstate
 * and tallix settings that the function reads, and puts both back at its end.
 */
#include "voting/verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/kitstate.h"
#include "voting/ballot.h"
#include "voting/entry.h"
#include "voting/loop.h"

namespace voting {
namespace {

// The counts are set after newapplication, so they stand whatever it initialises.
application withcounts(int16_t yes, int16_t no) {
  application app;
  newapplication(app);
  app.user.yesvotes = yes;
  app.user.novotes = no;
  return app;
}

TEST(ApplyVote, JudgesTheCountAgainstItsThreshold) {
  struct Case {
    const char* what;
    int16_t yes, no;
    castvote vote;
    int16_t needed;
    verdictend end;
    int16_t yesafter, noafter;
    bool listed;  // the voter went into the list
  };
  // A plain vote adds one: "lowered threshold" makes 4 into 5, past 2, so the count stays 4. A
  // sysop's value replaces the count: "sysop sets lower" turns 4 into 1, below 5, and is recorded.
  // A deciding vote changes the count but lists neither voter nor comment.
  const Case cases[] = {
      {"yes below", 1, 0, {voteside::yes, false, 0}, 3, verdictend::recorded, 2, 0, true},
      {"yes reaches", 2, 0, {voteside::yes, false, 0}, 3, verdictend::decided, 3, 0, false},
      {"no reaches, yes ignored", 9, 1, {voteside::no, false, 0}, 2, verdictend::decided, 9, 2, false},
      {"threshold 0", 0, 0, {voteside::yes, false, 0}, 0, verdictend::overrun, 0, 0, false},
      {"lowered threshold", 0, 4, {voteside::no, false, 0}, 2, verdictend::overrun, 0, 4, false},
      {"sysop sets lower", 4, 0, {voteside::yes, true, 1}, 5, verdictend::recorded, 1, 0, true},
      {"sysop sets the threshold", 7, 0, {voteside::yes, true, 3}, 3, verdictend::decided, 3, 0, false},
      {"sysop sets 0", 0, 2, {voteside::no, true, 0}, 5, verdictend::recorded, 0, 0, true},
      // A damaged count at the 16-bit limit is past any threshold; one more must not wrap it.
      {"yes at the limit", 32767, 0, {voteside::yes, false, 0}, 20, verdictend::overrun, 32767, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    application app = withcounts(c.yes, c.no);
    application before = app;
    std::string comment = "fine by me";
    voter who{7, "Ann", &comment};
    EXPECT_EQ(applyvote(app, c.vote, c.needed, who), c.end);
    EXPECT_EQ(app.user.yesvotes, c.yesafter);
    EXPECT_EQ(app.user.novotes, c.noafter);
    const auto& numbers = c.vote.side == voteside::yes ? app.who.yesnum : app.who.nonum;
    // The lists start out empty, so a recorded voter and comment land in slot 0.
    EXPECT_EQ(numbers[0] == 7, c.listed);
    EXPECT_EQ(app.notes.used[0] == 1, c.listed);
    if (c.end == verdictend::overrun) {
      EXPECT_EQ(app.who.yesnum, before.who.yesnum);
      EXPECT_EQ(app.who.nonum, before.who.nonum);
    }
  }
}

TEST(ApplyVote, CommentIsOptionalAndAFullListStillCounts) {
  application app = withcounts(0, 0);
  // Nonzero numbers fill every yes slot, so voter 7 finds no room: the count still rises to 1 and
  // the last slot keeps its number.
  for (int i = 0; i < voterslots; ++i) app.who.yesnum[i] = static_cast<int16_t>(100 + i);
  voter who{7, "Ann", nullptr};
  EXPECT_EQ(applyvote(app, {voteside::yes, false, 0}, 20, who), verdictend::recorded);
  EXPECT_EQ(app.user.yesvotes, 1);
  EXPECT_EQ(app.who.yesnum[voterslots - 1], 100 + voterslots - 1);
  EXPECT_EQ(app.notes.used, (std::array<int16_t, commentslots>{}));
}

// The result is clamped to 0..needed: "99" gives 5 and "-3" gives 0. Text without a leading number
// gives 0, and so does a number too large for int, while the largest int is still clamped to 5.
TEST(NewValue, TakesTheLeadingNumberWithinZeroAndTheThreshold) {
  struct Case {
    const char* line;
    int16_t needed, value;
  } const cases[] = {
      {"99", 5, 5}, {"-3", 5, 0}, {"3", 5, 3}, {"  2", 5, 2}, {"+4", 5, 4},
      {"x", 5, 0},  {"2x", 5, 2}, {"5", 5, 5}, {"1", 0, 0},
      // A sign after the plus, and numbers at and past int's range.
      {"+-5", 5, 0}, {"2147483647", 5, 5}, {"2147483648", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(newvalue(c.line, c.needed), c.value);
  }
}

// Only the first yesneeded yes slots and the first noneeded no slots count. With 3 and 2, yes
// index 2 and no index 1 are found, but yes index 3 and no index 2 are not.
TEST(AlreadyVoted, LooksOnlyWithinTheThresholds) {
  doorkit::resetkitstate();
  doorkit::kitstate.callerno = 7;
  tallix.settings.yesneeded = 3;
  tallix.settings.noneeded = 2;
  application app = withcounts(0, 0);
  EXPECT_FALSE(alreadyvoted(app));
  app.who.yesnum[2] = 7;
  EXPECT_TRUE(alreadyvoted(app));
  app.who.yesnum[2] = 0;
  app.who.yesnum[3] = 7;  // beyond yesneeded
  app.who.nonum[2] = 7;   // beyond noneeded
  EXPECT_FALSE(alreadyvoted(app));
  app.who.nonum[1] = 7;
  EXPECT_TRUE(alreadyvoted(app));
  // A user number above 32767 is stored as a negative 16-bit value.
  doorkit::kitstate.callerno = 40000;
  // 40000 - 65536 is -25536, the same sixteen bits as 40000.
  app.who.nonum[0] = static_cast<int16_t>(40000 - 65536);
  EXPECT_TRUE(alreadyvoted(app));
  // Both globals outlive the test, so they are reset to keep caller 40000 and these thresholds out
  // of later ones.
  doorkit::resetkitstate();
  tallix = tallixrun{};
}

}  // namespace
}  // namespace voting
