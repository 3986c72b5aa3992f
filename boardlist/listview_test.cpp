/*
 * Runs the list and view commands against a scripted console and compares what they print, either
 * byte for byte or as visible lines with the colour sequences taken out. The fixture puts the
 * built-in list into the shared boards() before each test and empties it afterwards, so a test may
 * append or replace boards freely. Reading the console output also consumes it, so each check sees
 * only what was printed since the last read.
 */
#include "boardlist/listview.h"

#include <gtest/gtest.h>

#include "boardlist/boardfile.h"
#include "boardlist/testboards.h"
#include "colorcodes/testconsole.h"

namespace boardlist {
namespace {

using colorcodes::testing::slot;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;
using testing::chain;
using testing::makeboard;

class ListView : public ::testing::Test {
 protected:
  // The built-in list holds one board, with an extended description, so a board appended by a test
  // stands at index 1.
  void SetUp() override { boards().boardlist = parseboards(builtinfile()).list; }
  void TearDown() override { boards().boardlist.clear(); }

  // The visible lines of the output.
  std::vector<std::string> lines() {
    std::string text = visible(con.output());
    std::vector<std::string> out;
    // The loop also runs when at equals the text size, so output that ends in a line end yields a
    // last empty string: "a\r\n" gives "a" and "". The expected lists below end in "" for that
    // reason.
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
  testconsole con;
};

TEST_F(ListView, ListRowsOfTheBuiltInListAndShortNames) {
  // A name of exactly 50 characters fills its column, so its row has no cursor-forward sequence.
  // The built-in name has 38 and needs one of 12 columns.
  boards().boardlist.append(makeboard("5551234567", std::string(50, 'N'), 2400));
  listboards();
  std::string e = slot('E');
  std::string header = "Phone Number  Name of BBS and Comments" + std::string(28, ' ') +
                       "Speed  Type  ";
  std::string rule = std::string(12, '\xC4') + "  " + std::string(50, '\xC4') + "  " +
                     std::string(5, '\xC4') + "  " + std::string(6, '\xC4');
  EXPECT_EQ(con.output(),
            e + "\x1B[2J\x1B[H\x1B[1;36H" + slot('C') + "Dial Dex\x1B[3;1H" + header + slot('D') + "\r\n" +
                rule + e + "\r\n" +
                e + "302-555-0198" + slot('B') + e +
                "  Gray Harbor BBS - 2 lines - Halvermund\x1B[12C  14400  v32bis\r\n" +
                e + "555-123-4567" + slot('B') + e + "  " + std::string(50, 'N') +
                "   2400  v32\r\n");
  // Columns are counted from 1: 12 for the phone and 2 blanks put the name at 15, 50 and 2 more
  // put the speed at 67, and 5 and 2 more put the type at 74.
  EXPECT_EQ(header.find("Name") + 1, 15u);
  EXPECT_EQ(header.find("Speed") + 1, 67u);
  EXPECT_EQ(header.find("Type") + 1, 74u);
}

TEST_F(ListView, ViewingTheBuiltInBoardDrawsTheBox) {
  con.type("3025550198\r");
  viewboard();
  std::vector<std::string> got = lines();
  std::string bar(64, '\xC4');
  std::vector<std::string> want = {
      "View",
      "",
      "Enter the phone number of the board you wish to look up:  ",
      "",
      "   " + std::string(32, '\xDC'),
      " \xDC  Gray Harbor" + std::string(19, ' ') + " \xDB\xDC",
      "\xDB\xDA" + std::string(62, '\xC4') + "\xBF\xDB",
      "\xDB\xB3 Excellent multi-node Halvermund BBS...  Offers chatting with \xB3\xDB",
      "\xDB\xB3 other users, many files, good online games, and active" + std::string(6, ' ') +
          " \xB3\xDB",
      "\xDB\xB3 message bases.  Member of Tidenet and K.V.Net." + std::string(14, ' ') + " \xB3\xDB",
      "\xDB\xC0" + std::string(62, '\xC4') + "\xD9\xDB",
      "\xDB Hard Drive Capacity 130 MB        2 nodes.                     \xDB",
      "\xDB" + bar + "\xDB",
      "\xDB Node   Phone Number   Speed   Type" + std::string(29, ' ') + "\xDB",
      "\xDB" + bar + "\xDB",
      "\xDB   1    302-555-0198   14400   Zoom 14.4 - v32bis" + std::string(14, ' ') + " \xDB",
      "\xDB   2    302-555-0177   2400    Hayes Compatible" + std::string(16, ' ') + " \xDB",
      "\xDB" + bar + "\xDB",
      "\xDB Filed by The Lamplit" + std::string(29, ' ') + std::string(14, ' ') + "\xDB",
      "\xDB" + bar + "\xDB",
      "",
  };
  // The sizes must match before the loop and the cut below use the indexes.
  ASSERT_EQ(got.size(), want.size());
  // Cutting the line to the prompt's length drops those repeated drawings of the phone.
  got[2].resize(want[2].size());  // the field redraws itself after every digit
  EXPECT_EQ(got, want);
  // Rows from the box's top border to its bottom line must all be 66 columns wide; each character
  // is one byte, so the string size is the width. The two title rows above and the empty last
  // string are left out.
  for (std::size_t i = 6; i + 1 < want.size(); ++i) EXPECT_EQ(got[i].size(), 66u) << i;
}

TEST_F(ListView, CapacityAndNodeCountKeepTheirColumns) {
  boardrec board = boardfields(boards().boardlist[0]);
  boardext& ext = *board.ext;
  struct {
    uint16_t diskmb;
    std::string_view shown;
  } cases[] = {{0, "Unknown     "}, {130, "130 MB      "}, {65535, "65535 MB    "}, {7, "7 MB        "}};
  // Each shown text is 12 columns wide whatever the number of digits, so the node count after it
  // must not move. Row 7 is the capacity line: two title rows, the top border, three comments and
  // the bottom border come before it.
  for (const auto& c : cases) {
    ext.diskmb = c.diskmb;
    showboard(board, true);
    std::string row = lines()[7];
    EXPECT_EQ(row, "\xDB Hard Drive Capacity " + std::string(c.shown) + "  2 nodes." +
                       std::string(21, ' ') + "\xDB");
  }
  // The visible text cannot show where colours change, so the raw bytes are checked once for the
  // slot switches around the unit and the node count.
  ext.diskmb = 130;
  showboard(board, true);
  std::string raw = con.output();
  EXPECT_NE(raw.find("130" + slot('G') + " MB      " + slot('F') + "  2" + slot('G') + " nodes."),
            std::string::npos);
}

TEST_F(ListView, BoardWithoutExtendedDescription) {
  boardrec b = makeboard("5551234567", "Short BBS", 9600, "Bo");
  boards().boardlist.append(b);
  std::vector<std::string> info = {"This is the only information available:",
                                   "Name....:  Short BBS", "Number..:  555-123-4567",
                                   "Speed...:  9600",      "Type....:  v32",
                                   "Filed by:  Bo",        ""};
  // Without the apology the output opens with the line end that showshort writes first, hence the
  // empty first string.
  showboard(b, false);
  std::vector<std::string> want = {""};
  want.insert(want.end(), info.begin(), info.end());
  EXPECT_EQ(lines(), want);

  con.type("5551234567\r");
  viewboard();
  std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[4], "Sorry, there is no extended description for that BBS filed.");
  EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.end()), info);
}

TEST_F(ListView, UnknownNumberAndDuplicatePhones) {
  con.type("1112223333\r");
  viewboard();
  std::string out = con.output();
  EXPECT_NE(out.find(slot('J') + "No record of that BBS here." + slot('B') + "\r\n"),
            std::string::npos);
  // With two boards under one phone, the search stops at the earlier one, here position 0.
  boards().boardlist.append(makeboard("3025550198", "Second of the same number"));
  EXPECT_EQ(findboard(boards().boardlist, "3025550198"), 0u);
}

TEST_F(ListView, ShortPhonesFromAnEditedFileStayInsideTheirText) {
  // Five digits fill the first group and two places of the second; the other places show as
  // blanks, so the columns after the phone stay aligned.
  boards().boardlist = chain({makeboard("12345", "Odd", 1)});
  listboards();
  EXPECT_NE(visible(con.output()).find("123-45 -    ") , std::string::npos);
}

// A filer's name from the drop file is kept in the list as it came, but shown without the
// tilde codes and control bytes it holds.
TEST_F(ListView, FiledByShowsWithoutCodes) {
  // Only the two tildes, the ESC and the bell are dropped. The letter J and "[2J" are typeable
  // characters and stay as plain text, giving "J[2JBo".
  boards().boardlist.append(makeboard("5551234567", "Short BBS", 9600, "~J\x1b[2JBo\x07~"));
  showboard(boardfields(boards().boardlist[1]), false);
  std::string out = con.output();
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find("Color Code Error"), std::string::npos);
  EXPECT_NE(visible(out).find("Filed by:  J[2JBo\r\n"), std::string::npos) << visible(out);
  // The filter applies to display alone, so the stored name must still hold every byte.
  EXPECT_EQ(boards().boardlist.head(1).filedby, "~J\x1b[2JBo\x07~");
}

}  // namespace
}  // namespace boardlist
