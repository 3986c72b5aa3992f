/*
 * Tests reading colour slots from text and from a COLORS.DAT on disk. The parse tests hand literal
 * text to parsecolours and look at its return code and the table. The file tests run loadcolours
 * on the real file system inside a scratch directory, then compare the bytes on disk and the
 * sequences putcoded writes to the fake console. Where a load must fail, a live testconsole turns
 * the program end into an exception, and exitcodeof catches it as a code.
 */
#include "colorcodes/colorsfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "colorcodes/testconsole.h"
#include "platform/posixfs.h"

namespace colorcodes {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real

namespace fs = std::filesystem;
using testing::exitcodeof;
using testing::testconsole;

const std::string defaultfile =
    "  9  0\r\n  1  0\r\n 13  0\r\n  5  0\r\n  5  0\r\n  0  7\r\n"
    "  8  7\r\n 10  0\r\n  2  0\r\n140  0\r\n 15  1\r\n  7  0\r\n";

// Each test runs in a directory of its own.
class InDirectory : public ::testing::Test {
 protected:
  // Binary mode keeps CR LF as stored, so comparisons are byte for byte; a file that cannot be
  // opened reads as empty.
  static std::string readfile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void writefile(const fs::path& p, std::string_view data) {
    std::ofstream(p, std::ios::binary) << data;
  }
  // Built before the test body and destroyed after it, so relative names such as COLORS.DAT
  // resolve inside the scratch directory throughout.
  testing::scratchdirectory dir_;
};

TEST(ParseColours, ValuesAndLineRules) {
  struct {
    std::string_view name, text;
    colourslot a, b;
  } cases[] = {
      {"low 8 bits", "300 0\r\n256 263\r\n", {44, 0}, {0, 7}},
      {"rest of line skipped", "  9  0  junk 77\r\n1 2 3\r\n", {9, 0}, {1, 2}},
      {"LF-only lines and tabs", "\t12\t3\n4 5\n", {12, 3}, {4, 5}},
      {"short file reads 0", "7", {7, 0}, {0, 0}},
      {"empty line reads 0 0", "\r\n9 1\r\n", {0, 0}, {9, 1}},
      {"signs", "+15 -1\r\n", {15, 255}, {0, 0}},
      {"DOS end-of-file mark", "3 4\r\n\x1A" "5 6\r\n", {3, 4}, {0, 0}},
  };
  // The numbers wrap modulo 256: 300 gives 44, 263 gives 7 and -1 gives 255.
  for (const auto& c : cases) {
    colourtable t;
    // The filler 99 shows up if parsecolours leaves a slot untouched instead of setting it to 0.
    t.fill({99, 99});
    EXPECT_EQ(parsecolours(c.text, t), 0) << c.name;
    EXPECT_EQ(t[0].attr, c.a.attr) << c.name;
    EXPECT_EQ(t[0].back, c.a.back) << c.name;
    EXPECT_EQ(t[1].attr, c.b.attr) << c.name;
    EXPECT_EQ(t[1].back, c.b.back) << c.name;
    EXPECT_EQ(t[11].attr, 0) << c.name;  // past the end of every case
  }
}

TEST(ParseColours, NonNumbersAreInvalidNumericFormat) {
  // "12x" fails because a blank or the line's end must follow the digits, "- 1" because a digit
  // must follow the sign directly.
  for (std::string_view text : {"x 0\r\n", "9 zero\r\n", "12x 0\r\n", "- 1\r\n"}) {
    colourtable t;
    EXPECT_EQ(parsecolours(text, t), 106) << text;
  }
}

TEST(ParseColours, OnlyTwelveLinesAreRead) {
  // A thirteenth line would give 106 if it were parsed.
  std::string text = defaultfile + "nonsense here\r\n";
  colourtable t;
  EXPECT_EQ(parsecolours(text, t), 0);
  EXPECT_EQ(t[9].attr, 140);
  EXPECT_EQ(t[10].back, 1);
}

TEST_F(InDirectory, MissingFileIsCreatedByteForByteThenLoaded) {
  testconsole con;
  colourinit();
  loadcolours(posix);
  EXPECT_EQ(readfile("COLORS.DAT"), defaultfile);
  EXPECT_EQ(defaultcolours(), defaultfile);
  putcoded("~A~K~J");
  EXPECT_EQ(con.output(), "\x1B[0;1;34;40m\x1B[0;1;37;44m\x1B[0;5;1;31;40m");

  // A later run reads the same file to the same colours.
  colourinit();
  // colourinit has just set the slots back to blinking red, so the blue expected below can only
  // come from this second load.
  loadcolours(posix);
  putcoded("~A");
  EXPECT_EQ(con.output(), "\x1B[0;1;34;40m");
  EXPECT_EQ(readfile("COLORS.DAT"), defaultfile);
}

TEST_F(InDirectory, ExistingFileIsReadNotRewritten) {
  testconsole con;
  writefile("COLORS.DAT", "300 0\r\n");
  loadcolours(posix);
  putcoded("~A~B");
  // 300 is stored as 44, whose low four bits are 12, bright red; slot B has no line, so it is 0 0,
  // black on black.
  EXPECT_EQ(con.output(), "\x1B[0;1;31;40m\x1B[0;30;40m");
  EXPECT_EQ(readfile("COLORS.DAT"), "300 0\r\n");
}

TEST_F(InDirectory, MissingSharedFileIsCreatedThroughTheLink) {
  // Each node's COLORS.DAT is a link to one shared file, which does not exist yet.
  testconsole con;
  fs::create_directory("shared");
  fs::create_symlink(fs::absolute("shared") / "COLORS.DAT", "COLORS.DAT");
  colourinit();
  loadcolours(posix);
  EXPECT_TRUE(fs::is_symlink("COLORS.DAT"));
  EXPECT_EQ(readfile("shared/COLORS.DAT"), defaultfile);
  putcoded("~K");
  EXPECT_EQ(con.output(), "\x1B[0;1;37;44m");
}

TEST_F(InDirectory, FileFailuresEndWithTheirErrorNumber) {
  testconsole con;
  writefile("COLORS.DAT", "1 1\r\nblue 0\r\n");
  EXPECT_EQ(exitcodeof([] { loadcolours(posix); }), 106);

  fs::remove("COLORS.DAT");
  fs::create_directory("COLORS.DAT");  // cannot be read and must not be replaced
  // A directory in the way is not a missing file, so the load ends before writecolours is reached.
  EXPECT_EQ(exitcodeof([] { loadcolours(posix); }), 5);
  EXPECT_TRUE(fs::is_directory("COLORS.DAT"));
  // Each failure is told in one line before the end.
  std::string out = con.output();
  std::size_t first = out.find("Dialdex Error 106 (invalid numeric format) on COLORS.DAT");
  std::size_t second = out.find("Dialdex Error 5 (access denied) on COLORS.DAT");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
}

}  // namespace
}  // namespace colorcodes
