#include "appform/formdoor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/kittestsupport.h"
#include "votefiles/formlayout.h"

namespace appform {
namespace {

using voting::formfield;

class FillForm : public ::testing::Test, public doorkit::testing::KitFixture {
 protected:
  FillForm() {
    doorkit::puttext(doorkit::kitstate.callername, "Ann Applicant");
    doorkit::kitstate.callerno = 7;
    newapplication();
  }

  // The positions the output moved the cursor to, in order.
  static std::vector<std::pair<int, int>> moves(const std::string& out) {
    std::vector<std::pair<int, int>> found;
    for (std::size_t at = out.find("\x1B["); at != std::string::npos;
         at = out.find("\x1B[", at + 2)) {
      int row = 0, col = 0;
      char h = 0;
      if (std::sscanf(out.c_str() + at + 2, "%d;%d%c", &row, &col, &h) == 3 && h == 'H')
        found.emplace_back(row, col);
    }
    return found;
  }

  std::string text(formfield field) {
    return std::string(voting::fieldvalue(formix.app.user, field));
  }
};

// Sixteen answers of 40 bytes each: every field keeps exactly its maximum, the fields come in
// the form's order at their places, each with a bar as wide as its maximum.
TEST_F(FillForm, EveryFieldInOrderWithItsMaximum) {
  std::string keys;
  for (std::size_t i = 1; i < voting::firstbbsfield; ++i) {
    keys += std::string(40, static_cast<char>('a' + i)) + "\r";
  }
  keys += "n";  // not a sysop
  keys += " ";  // the pause below the form
  console.typeat(0, keys);
  fillform();
  std::string out = this->out();

  std::vector<std::pair<int, int>> expected{{3, 13}};
  for (std::size_t i = 1; i < voting::firstbbsfield; ++i) {
    const auto& place = voting::formplaces[i];
    EXPECT_EQ(text(place.field), std::string(place.maxlen, static_cast<char>('a' + i)))
        << static_cast<int>(place.field);
    expected.emplace_back(place.row, place.col);
    std::string spaces = "\x1B[44m" + std::string(place.maxlen, ' ') + "\x1B[" +
                         std::to_string(place.maxlen) + "D";
    std::size_t at = out.find("\x1B[" + std::to_string(place.row) + ";" +
                              std::to_string(place.col) + "H");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(out.find(spaces, at), std::string::npos) << static_cast<int>(place.field);
  }
  expected.emplace_back(15, 58);
  expected.emplace_back(22, 1);
  EXPECT_EQ(moves(out), expected);

  EXPECT_EQ(text(formfield::handle), "Ann Applicant");
  EXPECT_EQ(formix.app.user.usernum, 7);
  EXPECT_EQ(formix.app.user.issysop, 0);
  for (std::size_t i = voting::firstbbsfield; i < voting::formplaces.size(); ++i) {
    EXPECT_EQ(text(voting::formplaces[i].field), "None");
  }
}

// The handle is shown padded to 22 in bright white and never edited: typing starts in the city.
TEST_F(FillForm, HandleShownNotEdited) {
  console.typeat(0, "Springfield, IL\r" + std::string(15, '\r') + "\r ");
  fillform();
  std::string out = this->out();
  EXPECT_EQ(out.find("\x1B[3;13H"), 0u);
  EXPECT_NE(out.find("Ann Applicant         "), std::string::npos);
  EXPECT_EQ(text(formfield::handle), "Ann Applicant");
  EXPECT_EQ(text(formfield::city), "Springfield, IL");
  EXPECT_EQ(text(formfield::areacode), "");
}

// At "Are you a Sysop?" only N, Y and Enter count; N and Enter answer "No".
TEST_F(FillForm, SysopQuestionKeys) {
  struct answercase {
    std::string keys;
    int16_t issysop;
    bool saysno;
  };
  const answercase cases[] = {
      {"n", 0, true}, {"N", 0, true}, {"\r", 0, true}, {"x5 q\x1B\r", 0, true}, {"y", 1, false},
  };
  for (const auto& c : cases) {
    newapplication();
    std::string keys = std::string(16, '\r') + c.keys;
    if (c.issysop == 1) keys += std::string(5, '\r');
    keys += " ";
    console.typeat(clock.now_ms, keys);
    fillform();
    std::string out = this->out();
    EXPECT_EQ(formix.app.user.issysop, c.issysop) << c.keys;
    std::size_t question = out.find("\x1B[15;58H");
    ASSERT_NE(question, std::string::npos);
    EXPECT_EQ(out.find("No", question) != std::string::npos, c.saysno) << c.keys;
  }
}

// Y wipes the question at once, with no echo, draws the board box and takes the five board
// fields; left empty they are stored empty, not as "None".
TEST_F(FillForm, SysopGetsTheBoardBox) {
  console.typeat(0, std::string(16, '\r') + "y" + "The Pit\r" + "\r\r\r\r" + " ");
  fillform();
  std::string out = this->out();
  std::size_t question = out.find("\x1B[15;58H");
  ASSERT_NE(question, std::string::npos);
  std::string after = out.substr(question + 8);
  EXPECT_EQ(after.find("\x1B[15;41H" + std::string(17, ' ')), 0u);
  EXPECT_NE(after.find("\x1B[14;40H"), std::string::npos);
  EXPECT_NE(after.find("User's BBS"), std::string::npos);
  std::vector<std::pair<int, int>> expected;
  for (int row = 14; row <= 20; ++row) expected.emplace_back(row, 40);
  for (std::size_t i = voting::firstbbsfield; i < voting::formplaces.size(); ++i) {
    expected.emplace_back(voting::formplaces[i].row, voting::formplaces[i].col);
  }
  expected.emplace_back(22, 1);
  auto got = moves(after.substr(8 + 17));
  EXPECT_EQ(got, expected);

  EXPECT_EQ(formix.app.user.issysop, 1);
  EXPECT_EQ(text(formfield::bbsname), "The Pit");
  for (auto field : {formfield::bbsphone, formfield::bbsspeed, formfield::bbsgroup,
                     formfield::bbsinfo}) {
    EXPECT_EQ(text(field), "");
    auto bytes = voting::fieldbytes(formix.app.user, field);
    for (char b : bytes) EXPECT_EQ(b, '\0');
  }
}

TEST_F(FillForm, TitleLineAndFrame) {
  formscreen();
  std::string out = this->out();
  EXPECT_EQ(out.find("\x1B[2J"), 0u);
  EXPECT_NE(out.find(std::string(23, ' ') + "\x1B[1m\x1B[31mBallotine Info-Form v0.3" +
                     std::string(10, ' ') + "by \x1B[0m\x1B[34mTarnwick\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("Are you a Sysop?"), std::string::npos);
}

}  // namespace
}  // namespace appform
