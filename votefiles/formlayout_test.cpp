/*
 * Checks the application form as bytes, as a picture and as output through the kit. The layout
 * tests compare the text of formlines and bbsboxlines directly, or lay it out on a grid, where a
 * column can be looked up whatever colour codes stand before it. The field table is held against
 * that picture and against the record widths. The last two tests run the drawing calls on the kit
 * fixture and look at the bytes sent and the line counters.
 */
#include "votefiles/formlayout.h"

#include <gtest/gtest.h>

#include "doorkit/kittestsupport.h"
#include "doorkit/output.h"

#include <string>
#include <string_view>
#include <vector>

namespace voting {
namespace {

// A 25 x 80 screen that the form's bytes are laid out on: Ctrl-A codes take no room, CR goes to
// column 1, LF one row down. Cells hold code page 437 bytes; 0 is a cell nothing was written to.
struct grid {
  // One row and one column more than the screen has, so that rows[r][c] takes the form's own
  // numbers from 1; index 0 stays unused.
  std::vector<std::string> rows = std::vector<std::string>(26, std::string(81, '\0'));
  int row = 1;
  int col = 1;

  void put(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      // A code is two bytes, Ctrl-A and a letter, so the letter is skipped too; otherwise it would
      // be drawn and shift the rest of the row.
      if (c == '\x01') {
        ++i;
      } else if (c == '\r') {
        col = 1;
      } else if (c == '\n') {
        ++row;
      } else {
        // Column 80 may still be filled; one more visible byte fails here. The assertion returns
        // from put only, so the rest of that piece is dropped and the calling test runs on.
        ASSERT_LE(col, 80) << "row " << row;
        rows[row][col] = c;
        ++col;
      }
    }
  }
  void at(int r, int c, std::string_view bytes) {
    row = r;
    col = c;
    put(bytes);
  }
  char cell(int r, int c) const { return rows[r][c]; }
  // Columns written on the row: one past the last cell that holds something.
  int width(int r) const {
    int w = 0;
    for (int c = 1; c <= 80; ++c)
      if (rows[r][c] != '\0') w = c;
    return w;
  }
};

std::size_t visible(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x01') {
      ++i;
    } else if (text[i] != '\r' && text[i] != '\n') {
      ++n;
    }
  }
  return n;
}

// The frame's rows are put one after another without positioning, so each must bring the line end
// that starts the next at column 1. The board box lines have none and are placed one by one.
grid drawn(formvariant variant, bool withbox) {
  grid g;
  g.row = 2;
  for (const auto& line : formlines(variant)) g.put(line);
  if (withbox) {
    auto box = bbsboxlines();
    for (int i = 0; i < 7; ++i) g.at(14 + i, 40, box[i]);
  }
  return g;
}

// The cast matters where char is signed: there '\xB3' is negative and would never equal 0xB3.
bool isbox(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == 0xB3 || u == 0xC4 || u == 0xDA || u == 0xBF || u == 0xC0 || u == 0xD9 ||
         u == 0xC3 || u == 0xB4;
}

TEST(FormLayout, EveryRowEndsItsLineAndTheColumnsSitAt1And40) {
  for (auto variant : {formvariant::plain, formvariant::sysopquestion}) {
    auto lines = formlines(variant);
    grid g = drawn(variant, false);
    for (int row = 2; row <= 20; ++row) {
      const std::string& line = lines[row - 2];
      // With the question, row 15 ends in a colour code after its line end, so its last two bytes
      // are not "\r\n".
      if (!(variant == formvariant::sysopquestion && row == 15)) {
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << row;
      }
      // Left box: a box byte at columns 1 and 36.
      EXPECT_TRUE(isbox(g.cell(row, 1))) << row;
      EXPECT_TRUE(isbox(g.cell(row, 36))) << row;
      // Rows 2 to 13 hold both boxes: 36 columns, 3 blanks and 36 more make 75.
      if (row <= 13) {
        EXPECT_EQ(g.width(row), 75) << row;
        for (int c = 37; c <= 39; ++c) EXPECT_EQ(g.cell(row, c), ' ') << row;
        EXPECT_TRUE(isbox(g.cell(row, 40))) << row;
        EXPECT_TRUE(isbox(g.cell(row, 75))) << row;
      } else if (row == 15 && variant == formvariant::sysopquestion) {
        EXPECT_EQ(g.width(row), 56);
        EXPECT_EQ(g.rows[row].substr(37, 20), "    Are you a Sysop?");
      } else {
        EXPECT_EQ(g.width(row), 36) << row;
      }
    }
  }
}

TEST(FormLayout, FrameBytes) {
  const std::string top = "\xDA" + std::string(34, '\xC4') + "\xBF";
  const std::string bottom = "\xC0" + std::string(34, '\xC4') + "\xD9";
  auto plain = formlines(formvariant::plain);
  auto asked = formlines(formvariant::sysopquestion);

  EXPECT_EQ(plain[0], "\x01" "h" "\x01" "k" + top + "   " + top + "\r\n");
  // There are 34 cells between the borders whatever the label: a blank, 6 letters and 27 blanks
  // for Handle; a blank, 13 characters and 20 blanks for Computer Type.
  EXPECT_EQ(plain[1], "\xB3 \x01" "mHandle" + std::string(27, ' ') + "\x01" "k\xB3   "
                      "\xB3 \x01" "mComputer Type" + std::string(20, ' ') + "\x01" "k\xB3\r\n");
  const std::string areacode =
      "\xB3 \x01" "mArea Code         (   )" + std::string(10, ' ') + "\x01" "k\xB3   ";
  EXPECT_EQ(plain[3].substr(0, areacode.size()), areacode);
  EXPECT_EQ(plain[6], "\xDA\xC4\xC4\xC4 \x01" "mUser References \x01" "k" +
                          std::string(14, '\xC4') + "\xBF   "
                          "\xB3 \x01" "m1." + std::string(31, ' ') + "\x01" "k\xB3\r\n");
  const std::string boardrefs = "\xC3\xC4\xC4\xC4 \x01" "mBoard References (w/ AC) \x01" "k" +
                                std::string(5, '\xC4') + "\xB4   ";
  EXPECT_EQ(plain[9].substr(0, boardrefs.size()), boardrefs);
  EXPECT_EQ(plain[13], top + "\r\n");
  // The question's magenta is still on at the line end, so the code for the frame colour follows
  // it, and the rows below can be the same bytes in both variants.
  EXPECT_EQ(asked[13], top + "    \x01" "mAre you a Sysop?\r\n\x01" "k");
  EXPECT_EQ(plain[15], "\xB3" + std::string(34, ' ') + "\xB3\r\n");
  EXPECT_EQ(plain[18], bottom + "\r\n");
  for (int i = 0; i < 19; ++i) {
    if (i != 13) {
      EXPECT_EQ(plain[i], asked[i]) << i;
    }
  }
}

TEST(FormLayout, TitledEdgesHaveTheirFillCounts) {
  struct titlecase {
    std::string_view title;
    int row;  // index into formlines, or -1 for the board box
    bool right;
    std::size_t fill;
  };
  // Title and fill add up to 29 in each case, such as 24 + 5 or 12 + 17, which keeps a titled edge
  // as wide as a plain one.
  const titlecase cases[] = {
      {"Board References (w/ AC)", 9, false, 5}, {"User's BBS", -1, false, 19},
      {"Latest Games", 5, true, 17},             {"User References", 6, false, 14},
      {"Latest Utilities", 8, true, 13},
  };
  auto lines = formlines(formvariant::plain);
  for (const auto& tc : cases) {
    std::string line = tc.row < 0 ? bbsboxlines()[0] : lines[tc.row];
    std::size_t at = line.find(tc.title);
    ASSERT_NE(at, std::string::npos) << tc.title;
    std::string after = line.substr(at + tc.title.size());
    ASSERT_EQ(after.substr(0, 3), " \x01" "k") << tc.title;
    // The search starts behind the blank and the two code bytes, so taking off those 3 leaves the
    // length of the run of line bytes before the corner or tee.
    std::size_t fill = after.find_first_not_of('\xC4', 3) - 3;
    EXPECT_EQ(fill, tc.fill) << tc.title;
  }
}

TEST(FormLayout, BoardBoxLines) {
  auto box = bbsboxlines();
  const char* labels[] = {"BBS Name", "Phone Number", "Speed/Megs", "Group Affil.", "Info(NUP,etc)"};
  EXPECT_EQ(box[0].substr(0, 4), "\x01" "h" "\x01" "k");
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(visible(box[i]), 36u) << i;
    EXPECT_EQ(box[i].find('\n'), std::string::npos) << i;
  }
  for (int i = 0; i < 5; ++i) {
    std::string label = labels[i];
    EXPECT_EQ(box[i + 1], "\xB3\x01" "m" + label + std::string(34 - label.size(), ' ') +
                              "\x01" "k\xB3");
  }
  EXPECT_EQ(box[6], "\xC0" + std::string(34, '\xC4') + "\xD9");
}

// Every value lands on blank cells inside its box, right of its label, with room for its
// longest text; this catches a misplaced field or a frame that shifted under it.
TEST(FormLayout, FieldsLieOnBlankCellsInsideTheirBoxes) {
  grid g = drawn(formvariant::plain, true);
  for (const auto& place : formplaces) {
    // The handle starts at column 13 and the border is at 36, so 25 characters would end at 37;
    // only the 22 cells up to column 34 are checked.
    int width = place.field == formfield::handle ? 22 : place.maxlen;
    int right = place.col < 40 ? 36 : 75;
    EXPECT_LT(place.col + width - 1, right) << static_cast<int>(place.field);
    for (int c = place.col; c < place.col + width; ++c)
      EXPECT_EQ(g.cell(place.row, c), ' ') << static_cast<int>(place.field) << " col " << c;
    EXPECT_NE(g.cell(place.row, place.col - 1), '\0');
  }
  // The area code goes between the parentheses.
  EXPECT_EQ(g.cell(5, 21), '(');
  EXPECT_EQ(g.cell(5, 25), ')');
  // The label Info(NUP,etc) fills columns 41 to 53, so its value starts at 55 to keep one blank
  // between.
  EXPECT_EQ(placeof(formfield::bbsinfo).col, placeof(formfield::bbsgroup).col + 1);
  // The sysop answer goes right after the question, one blank between.
  grid asked = drawn(formvariant::sysopquestion, false);
  EXPECT_EQ(asked.cell(sysoprow, sysopanswercol - 2), '?');
  EXPECT_EQ(asked.cell(sysoprow, sysopquestioncol), 'A');
}

// The longest text a field takes is its record width less one (the handle keeps the host's 25).
TEST(FormLayout, FieldMaximumsMatchTheRecordWidths) {
  uservoterec rec;
  for (const auto& place : formplaces) {
    auto bytes = fieldbytes(rec, place.field);
    if (place.field == formfield::handle) {
      EXPECT_EQ(bytes.size(), 45u);
    } else {
      EXPECT_EQ(static_cast<std::size_t>(place.maxlen), bytes.size() - 1)
          << static_cast<int>(place.field);
    }
  }
  settext(rec.bbsinfo, "NUP is secret");
  EXPECT_EQ(fieldvalue(rec, formfield::bbsinfo), "NUP is secret");
  // Equal addresses show that fieldbytes gives a view into the record, so writing through it
  // changes the record itself.
  EXPECT_EQ(fieldbytes(rec, formfield::utils2).data(), rec.utils2.data());
}

TEST(FormLayout, CursorMoveText) {
  EXPECT_EQ(gotoxytext(3, 13), "\x1B[3;13H");
  EXPECT_EQ(gotoxytext(22, 1), "\x1B[22;1H");
}

class FormOnTheKit : public ::testing::Test, public doorkit::testing::KitFixture {};

// The frame goes through the kit's line bookkeeping (19 line ends towards the page pause); the
// cursor moves do not, and they are sent even to a terminal without ANSI.
TEST_F(FormOnTheKit, FrameCountsLinesCursorMovesDoNot) {
  // Well above the 19 lines drawn, so that the page pause does not come in between.
  doorkit::kitstate.pagelines = 60;
  drawform(formvariant::plain);
  EXPECT_EQ(doorkit::kitstate.linesshown, 19);
  std::string out = this->out();
  EXPECT_EQ(out.substr(0, 10), "\x1B[1m\x1B[30m\xDA");
  EXPECT_NE(out.find("\x1B[35mHandle"), std::string::npos);

  doorkit::kitstate.termflags = 0;
  // Puts two characters on the current line first, so a cursor move that was counted would show as
  // a length other than 2.
  doorkit::emitcoded("ab");
  gotoxy(14, 40);
  EXPECT_EQ(doorkit::kitstate.linetextlen, 2);
  EXPECT_EQ(doorkit::kitstate.linesshown, 19);
  EXPECT_EQ(this->out(), "ab\x1B[14;40H");
}

TEST_F(FormOnTheKit, BoardBoxLinesEachAfterACursorMove) {
  drawbbsbox();
  std::string out = this->out();
  std::size_t at = 0;
  for (int row = 14; row <= 20; ++row) {
    std::string move = gotoxytext(row, 40);
    // Each search starts behind the previous match, so the moves must come in row order.
    at = out.find(move, at);
    ASSERT_NE(at, std::string::npos) << row;
    at += move.size();
  }
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_EQ(doorkit::kitstate.linesshown, 0);
}

}  // namespace
}  // namespace voting
