/*
 * Runs printfile on files in a host directory and compares the text the kit captured. Each out()
 * call hands over the output so far and starts afresh, so a later check sees only what came after.
 * The cases cover the path's case, a missing file, a long file and Ctrl-C at a page pause.
 */
#include "doorkit/textfiles.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/hostfiles_testsupport.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"
#include "doorkit/output.h"

namespace doorkit {
namespace {

using testing::HostDir;
using testing::KitFixture;

class PrintFileTest : public ::testing::Test {
 protected:
  // The body runs after kit and host are built; zero page lines keeps page pauses out of the
  // captured text.
  PrintFileTest() { kitstate.pagelines = 0; }
  KitFixture kit;
  HostDir host;
};

TEST_F(PrintFileTest, UpperCasedPathAndCodesActing) {
  host.writefile("WELCOME.TXT", "\x01rRed\x01n text\r\n");
  // Both names exist, so the output proves that the upper-cased path picked WELCOME.TXT over its
  // lower-case twin.
  host.writefile("welcome.txt", "the lower-case file");
  std::string path = host.root.string() + "/welcome.txt";
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  printfile(path.data());
  EXPECT_EQ(path, upper);  // the caller's text was changed
  EXPECT_EQ(kit.out(), "\n\x1B[31mRed\x1B[0m text\r\n");
}

TEST_F(PrintFileTest, NotFoundAfterALineBreak) {
  printfile(std::string_view(host.root.string() + "/missing.txt"));
  std::string shown = kit.out();
  // The 17 characters are the line feed and the 16 of the message before the path.
  EXPECT_EQ(shown.substr(0, 17), "\nFile not Found: ");
  EXPECT_NE(shown.find("/MISSING.TXT\r\n"), std::string::npos);
}

// A length kept in 16 bits would show a 70 000-byte file as its last 4 464 bytes.
TEST_F(PrintFileTest, LongFileShownWhole) {
  std::string text;
  for (int i = 0; text.size() < 70000; ++i) text += "line " + std::to_string(i) + "\r\n";
  host.writefile("LONG.TXT", text);
  printfile(std::string_view(host.root.string() + "/LONG.TXT"));
  EXPECT_EQ(kit.out(), "\n" + text);
}

TEST_F(PrintFileTest, CtrlCStopsThisFileOnly) {
  kitstate.pagelines = 5;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\r\n";
  host.writefile("ROWS.TXT", text);
  kit.console.typeat(1000, "\x03");  // typed at the first page pause
  printfile(std::string_view(host.root.string() + "/ROWS.TXT"));
  std::string shown = kit.out();
  // With 5 page lines, row 2 comes before the first pause and row 9 could only come after it.
  EXPECT_NE(shown.find("row 2\r\n"), std::string::npos);
  EXPECT_EQ(shown.find("row 9"), std::string::npos);
  EXPECT_EQ(kitstate.aborted, 0);
  emitcoded("next");
  EXPECT_EQ(kit.out(), "next");
}

}  // namespace
}  // namespace doorkit
