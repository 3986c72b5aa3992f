/*
 * Checks the reading of XTRN.DAT, from the rules for single values up to whole drop files in a
 * scratch directory, and the bytes of the banner. The drop-file tests share the static caller()
 * record, so the fixture clears it before each one. Where readdropfile ends the program,
 * exitcodeof returns the exit code and a testconsole holds what was shown.
 */
#include "boardlist/startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "boardlist/caller.h"
#include "colorcodes/testconsole.h"

namespace boardlist {
namespace {

namespace fs = std::filesystem;
using colorcodes::testing::exitcodeof;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;

TEST(ReadDropValue, CutAtTabAnd39Characters) {
  // The table keeps views, so this string must outlive it; calling substr on the string itself
  // would leave a view of a dead temporary.
  std::string name45(45, 'n');
  struct {
    std::string_view line, value;
  } cases[] = {
      {name45, std::string_view(name45).substr(0, 39)},
      {"Ann Reader\tsomething else", "Ann Reader"},
      {"\tAnn\tReader", "Ann"},  // a leading TAB is passed over
      {"\t\t", ""},
      {"", ""},
      {"Yes", "Yes"},
  };
  for (const auto& c : cases) EXPECT_EQ(readdropvalue(c.line), c.value) << c.line;
}

// 300 is 256 + 44, so 44 remains; 256 leaves 0, the same result as text that is no number.
TEST(DropNumber, LowEightBitsOrZero) {
  struct {
    std::string_view value;
    uint8_t level;
  } cases[] = {
      {"300", 44}, {"90", 90}, {"255", 255}, {"256", 0}, {" 89 ", 89},
      {"", 0},     {"ten", 0}, {"12a", 0},   {"+7", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(dropnumber(c.value), c.level) << c.value;
}

class DropFile : public ::testing::Test {
 protected:
  void SetUp() override { caller() = {}; }
  // A drop file whose lines are numbered, with the given lines replaced.
  static void writedrop(std::map<int, std::string> lines, int count = 13, std::string_view end = "\r\n") {
    std::ofstream out("XTRN.DAT", std::ios::binary);
    for (int n = 1; n <= count; ++n) out << (lines.count(n) ? lines[n] : "line" + std::to_string(n)) << end;
  }
  colorcodes::testing::scratchdirectory dir_;
};

TEST_F(DropFile, ReadsNamesAndLevel) {
  testconsole con;
  writedrop({{1, std::string(45, 'c')}, {2, "Gray Harbor\tx"}, {3, "The Lamplit"}, {10, "Yes"}, {13, "300"}},
            15, "\n");
  readdropfile();
  EXPECT_EQ(caller().callername, std::string(39, 'c'));
  EXPECT_EQ(caller().systemname, "Gray Harbor");
  EXPECT_EQ(caller().sysopname, "The Lamplit");
  EXPECT_EQ(caller().callerlevel, 44);
  EXPECT_EQ(con.output(), "");
}

TEST_F(DropFile, WithoutAnsiTheCallerIsTurnedAway) {
  for (std::string_view line10 : {"YES", "Mono", "Yes ", ""}) {
    testconsole con;
    writedrop({{2, "Gray Harbor"}, {10, std::string(line10)}});
    EXPECT_EQ(exitcodeof([] { readdropfile(); }), 0) << line10;
    EXPECT_EQ(con.output(),
              "\r\n\r\n\x0C"
              "  Sorry, this program requires ANSI Graphics support.  Later versions may have\r\n"
              "mono or ascii support.\r\n\r\n\r\n\r\nReturning to Gray Harbor...\r\n")
        << line10;
  }
  // A file that stops before line 10 is refused the same way.
  testconsole con;
  writedrop({}, 4);
  EXPECT_EQ(exitcodeof([] { readdropfile(); }), 0);
}

TEST_F(DropFile, MissingOrReadOnlyDropFileEndsWithOne) {
  testconsole con;
  EXPECT_EQ(exitcodeof([] { readdropfile(); }), 1);
  std::string out = con.output();
  EXPECT_EQ(visible(out), "\r\n\r\nDialdex Error...\a\r\nWarn your sysop that XTRN.DAT can't be found...\r\n\r\n\r\n");
  EXPECT_TRUE(out.starts_with("\r\n\r\n\x1B[0;5;1;31;40mDialdex Error"));
  EXPECT_FALSE(fs::exists("DIALDEX.DAT"));

  if (::geteuid() != 0) {  // the superuser opens a read-only file for writing all the same
    writedrop({{10, "Yes"}});
    fs::permissions("XTRN.DAT", fs::perms::owner_read);
    EXPECT_EQ(exitcodeof([] { readdropfile(); }), 1);
  }
}

TEST(Banner, PlainTextBeforeTheTerminalCheck) {
  testconsole con;
  showbanner();
  // The form feed stands in its own literal: a hex escape would take the D of Dialdex as another
  // digit.
  EXPECT_EQ(con.output(),
            "\x1B[0m\r\n\r\n\x0C" "Dialdex - v1.2\r\n  written by Dorian Kell (The Lamplit)\r\n\r\n"
            "Loading files, please wait...\r\n");
}

}  // namespace
}  // namespace boardlist
