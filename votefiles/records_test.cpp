/*
 * Checks the fixed byte layout of the three vote records and the helpers that fill them. The
 * layout tests encode a record into a zeroed array and compare bytes at literal offsets, so a
 * shift made alike in encode and decode still fails; decoding the same array then checks the way
 * back. Further tests cover text cutting, starting values and full lists. Each test builds its own
 * records, so their order does not matter.
 */
#include "votefiles/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace voting {
namespace {

template <std::size_t N>
std::string bytesat(const std::array<unsigned char, N>& b, std::size_t off, std::size_t len) {
  return std::string(reinterpret_cast<const char*>(b.data()) + off, len);
}

// Low byte first, whatever the machine's own order. The cast restores the sign: FE FF gives
// 0xFFFE, which is -2.
int16_t int16at(std::span<const unsigned char> b, std::size_t off) {
  return static_cast<int16_t>(b[off] | (b[off + 1] << 8));
}

TEST(Records, UservoteFieldsSitAtTheirOffsets) {
  uservoterec u;
  u.usernum = 258;
  settext(u.handle, "Handle");
  settext(u.city, "City");
  settext(u.areacode, "555");
  settext(u.group, "Grp");
  settext(u.wherefrom, "Where");
  settext(u.howoften, "Often");
  settext(u.computer, "Comp");
  settext(u.utils2, "U2");
  u.issysop = 1;
  settext(u.bbsname, "Board");
  settext(u.bbsinfo, "Info");
  u.yesvotes = 3;
  u.novotes = -2;
  std::array<unsigned char, uservotesize> b{};
  encode(u, b);
  struct { std::size_t off; std::string text; } texts[] = {
      {2, "Handle"}, {47, "City"}, {70, "555"}, {74, "Grp"}, {209, "Where"}, {241, "Often"},
      {273, "Comp"}, {408, "U2"}, {440, "Board"}, {524, "Info"}};
  for (const auto& t : texts) {
    // One byte more than the text is compared, so a missing terminator fails too.
    EXPECT_EQ(bytesat(b, t.off, t.text.size() + 1), t.text + '\0') << "offset " << t.off;
  }
  // 258 is 0x0102, so the low byte 2 comes first.
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(int16at(b, 438), 1);
  EXPECT_EQ(int16at(b, 544), 3);
  EXPECT_EQ(b[546], 0xFE);
  EXPECT_EQ(b[547], 0xFF);

  uservoterec back;
  decode(b, back);
  EXPECT_EQ(textof(back.handle), "Handle");
  EXPECT_EQ(textof(back.bbsinfo), "Info");
  EXPECT_EQ(back.novotes, -2);
  EXPECT_EQ(back.usernum, 258);
}

TEST(Records, WhovotedAndCommentsListsSitAtTheirOffsets) {
  whovotedrec w;
  w.yesnum[0] = 7;
  w.yesnum[19] = 9;
  settext(w.yesname[1], "Second");
  w.nonum[0] = 11;
  settext(w.noname[19], "Last");
  std::array<unsigned char, whovotedsize> wb{};
  encode(w, wb);
  EXPECT_EQ(int16at(wb, 0), 7);
  EXPECT_EQ(int16at(wb, 38), 9);
  // Names are 45 bytes apart and start behind 20 two-byte numbers, so entry 1 is at 85. The
  // explicit length keeps the zero byte, where a plain literal would end.
  EXPECT_EQ(bytesat(wb, 40 + 45, 7), std::string("Second\0", 7));
  EXPECT_EQ(int16at(wb, 940), 11);
  EXPECT_EQ(bytesat(wb, 980 + 19 * 45, 5), std::string("Last\0", 5));

  commentsrec c;
  c.used[4] = 1;
  settext(c.text[4], "Fine");
  settext(c.author[0], "Ann");
  std::array<unsigned char, commentssize> cb{};
  encode(c, cb);
  EXPECT_EQ(int16at(cb, 8), 1);
  // Five two-byte flags come first, then texts of 71 bytes each: 10 + 5 * 71 = 365 is where the
  // authors begin.
  EXPECT_EQ(bytesat(cb, 10 + 4 * 71, 5), std::string("Fine\0", 5));
  EXPECT_EQ(bytesat(cb, 365, 4), std::string("Ann\0", 4));

  whovotedrec wback;
  decode(wb, wback);
  EXPECT_EQ(wback.yesnum[19], 9);
  EXPECT_EQ(textof(wback.noname[19]), "Last");
}

TEST(Records, BytesBehindTheTextSurviveARoundTrip) {
  std::array<unsigned char, uservotesize> b{};
  // The pattern has no zero within the handle (bytes 2 to 46), so the one set at byte 5 alone ends
  // it, leaving bytes 2 to 4 as its three characters.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
  b[5] = 0;  // handle ends early; the bytes behind it are kept as they are
  uservoterec u;
  decode(b, u);
  EXPECT_EQ(textof(u.handle).size(), 3u);
  // A separate zeroed target: a nonzero byte that decode or encode dropped would show up as 0.
  std::array<unsigned char, uservotesize> again{};
  encode(u, again);
  EXPECT_EQ(again, b);
}

TEST(Records, TextsAreCutToTheFieldAndZeroFilled) {
  textfield<4> f;
  f.fill('x');
  settext(f, "abcdef");
  EXPECT_EQ(textof(f), "abc");
  EXPECT_EQ(f[3], '\0');
  // Setting a shorter text over "abc" must clear the old b and c, not just end the text.
  settext(f, "a");
  EXPECT_EQ(f[1], '\0');
  EXPECT_EQ(f[2], '\0');
  f = {'w', 'x', 'y', 'z'};  // no zero byte at all: the whole field is the text
  EXPECT_EQ(textof(f), "wxyz");
}

TEST(Records, NewApplicationHoldsTheStartingValues) {
  application app;
  // A leftover vote shows that newapplication resets a used record.
  app.user.yesvotes = 5;
  newapplication(app);
  for (int i = 0; i < voterslots; ++i) {
    EXPECT_EQ(app.who.yesnum[i], 0);
    EXPECT_EQ(textof(app.who.yesname[i]), "No One");
    EXPECT_EQ(textof(app.who.noname[i]), "No One");
  }
  for (int i = 0; i < commentslots; ++i) {
    EXPECT_EQ(app.notes.used[i], 0);
    EXPECT_EQ(textof(app.notes.text[i]), "None");
    EXPECT_EQ(textof(app.notes.author[i]), "None");
  }
  EXPECT_EQ(app.user.yesvotes, 0);
  std::array<unsigned char, whovotedsize> wb{};
  encode(app.who, wb);
  // 6 characters and 39 zeros fill the 45-byte name.
  EXPECT_EQ(bytesat(wb, 40, 45), std::string("No One") + std::string(39, '\0'));
}

TEST(Records, SixthCommentPushesOutTheOldest) {
  commentsrec notes;
  for (int i = 1; i <= 6; ++i) addcomment(notes, "c" + std::to_string(i), "a" + std::to_string(i));
  for (int i = 0; i < commentslots; ++i) {
    EXPECT_EQ(notes.used[i], 1);
    // After six additions, slots 0 to 4 hold c2 to c6, oldest first.
    EXPECT_EQ(textof(notes.text[i]), "c" + std::to_string(i + 2));
    EXPECT_EQ(textof(notes.author[i]), "a" + std::to_string(i + 2));
  }
}

TEST(Records, FullVoterListIsNeverWrittenPast) {
  whovotedrec who;
  for (int i = 1; i <= voterslots; ++i) EXPECT_TRUE(addvoter(who, voteside::no, static_cast<int16_t>(i), "v"));
  whovotedrec before = who;
  EXPECT_FALSE(addvoter(who, voteside::no, 99, "extra"));
  EXPECT_EQ(who.nonum, before.nonum);
  EXPECT_EQ(who.yesnum[0], 0);  // the other list is untouched
  EXPECT_TRUE(addvoter(who, voteside::yes, 99, "Yes Man"));
  EXPECT_EQ(who.yesnum[0], 99);
  EXPECT_EQ(textof(who.yesname[0]), "Yes Man");
}

}  // namespace
}  // namespace voting
