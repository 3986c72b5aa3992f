/*
 * Checks how CONFIG.DAT's text is parsed and how its first value is replaced. The first two tests
 * run tables of strings and touch no disk; the last one goes from a missing file through an update
 * to reading the result back, in a scratch directory.
 */
#include "votefiles/config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posixfs.h"

namespace voting {
namespace {

platform::PosixFileSystem posix;  // the test's scratch directories are real

TEST(Config, ValuesAreReadAsATextReaderTakesThem) {
  // A lone "-" is not a number, so it ends the reading and the 9 after it is never taken: both
  // values stay 0.
  struct { const char* text; votingconfig want; } cases[] = {
      {"4\r\n5\r\n3\r\n20\r\n", {4, 5, 3, 20}},
      {"  4 5\n\n 3\t20", {4, 5, 3, 20}},
      {"", {0, 0, 0, 0}},
      {"7\n5\n", {7, 5, 0, 0}},
      {"4\nx\n3\n20\n", {4, 0, 0, 0}},  // text that is not a number stops every later value
      {"-3\n+2\n-\n9\n", {-3, 2, 0, 0}},
      {"99999\n-99999\n25\n30\n", {32767, -32768, 25, 30}},
  };
  for (const auto& c : cases) {
    votingconfig got = parseconfig(c.text);
    EXPECT_EQ(got.pending, c.want.pending) << c.text;
    EXPECT_EQ(got.yesneeded, c.want.yesneeded) << c.text;
    EXPECT_EQ(got.noneeded, c.want.noneeded) << c.text;
    EXPECT_EQ(got.minlevel, c.want.minlevel) << c.text;
  }
}

TEST(Config, NewCountReplacesOnlyTheFirstValue) {
  // In "4 5 3 20" a space follows the first value, so "\r\n" is added and that space stays in
  // front of the 5.
  struct { const char* before; long count; const char* after; } cases[] = {
      {"9\r\n5\r\n3\r\n20\r\n", 10, "10\r\n5\r\n3\r\n20\r\n"},
      {"10\n5\n3\n20\n", 9, "9\n5\n3\n20\n"},
      {"4 5 3 20", 5, "5\r\n 5 3 20"},
      {"\n 12\n5\n", 0, "\n 0\n5\n"},
      {"", 1, "1\r\n"},
      {"abc\n", 2, "2\r\nabc\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(withcount(c.before, c.count), c.after) << c.before;
  EXPECT_EQ(firstvalue("  -7\n1"), -7);
  EXPECT_FALSE(firstvalue("x7").has_value());
}

TEST(Config, UpdateCountRewritesTheFileAndLeavesNoTemporary) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/voting-config-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/CONFIG.DAT";
  // A missing file is reported and must not be created with nothing but a count in it.
  EXPECT_TRUE(updatecount(posix, path, 3).notfound());
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(path) << "9\r\n5\r\n3\r\n20\r\n";
  EXPECT_TRUE(updatecount(posix, path, 10).ok());
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), "10\r\n5\r\n3\r\n20\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The file on disk is CONFIG.DAT, so this read succeeds only when the name is matched without
  // regard to case.
  std::optional<votingconfig> cfg = readconfigfile(posix, dir + "/config.dat");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->pending, 10);
  EXPECT_EQ(cfg->minlevel, 20);
  EXPECT_FALSE(readconfigfile(posix, dir + "/NONE.DAT"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace voting
