#include "doorkit/names.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/hostfiles_testsupport.h"
#include "doorkit/kitstate.h"
#include "doorkit/kittestsupport.h"

namespace doorkit {
namespace {

using testing::HostDir;
using testing::KitFixture;

class NamesTest : public ::testing::Test {
 protected:
  NamesTest() { kitstate.termflags = 0; }
  KitFixture kit;
  HostDir host;
};

TEST_F(NamesTest, RecordsOfBothWidths) {
  const std::string name25(25, 'Q');
  const std::string name28 = "Abcdefghijklmnopqrstuvwxyz12";
  struct Case {
    int width;
    uint16_t user;
    std::string want;
  } cases[] = {
      {25, 1, "Sysop Sam"},
      {25, 2, name25},           // no ETX: all 25 bytes
      {25, 3, "DELETED USER"},   // first byte ETX
      {25, 4, "UNKNOWN USER"},   // record starts at the end of the file
      {25, 600, "UNKNOWN USER"}, // far beyond it
      {30, 1, "Sysop Sam"},
      {30, 2, name25},
      {30, 3, "DELETED USER"},
      {30, 5, name28.substr(0, 25)},
  };
  for (const Case& c : cases) {
    if (c.width == 25) host.names({"Sysop Sam", name25, ""}, 25);
    else host.names({"Sysop Sam", name25, "", "x", name28}, 30);
    EXPECT_EQ(username(c.user), c.want) << c.width << " " << c.user;
  }
  EXPECT_EQ(kit.out(), "");
}

TEST_F(NamesTest, FailuresStillGiveAName) {
  host.names({"Sysop Sam"});
  EXPECT_STREQ(username(0), "UNKNOWN USER");
  EXPECT_EQ(kit.out(), "\ausername: called with zero usernumber\r\n");

  std::filesystem::remove(host.root / "USER" / "NAME.DAT");
  EXPECT_STREQ(username(1), "UNKNOWN USER");
  EXPECT_EQ(kit.out(), "\ausername: couldn't open " + host.root.string() + "/USER/NAME.DAT\r\n");

  // A last record cut short by the end of the file gives what is there, nothing of an earlier
  // name or of the fallback text.
  host.writefile("USER/NAME.DAT", std::string("Sysop Sam") + std::string(16, '\x03') + "\r\nBob");
  EXPECT_STREQ(username(2), "Bob");
}

// A stored name is shown as the line editor would have let it be typed: control bytes (Ctrl-A,
// ESC, bell, line ends) and Delete go, the printable rest stays, high bytes included.
TEST(ShownName, KeepsOnlyTypeableBytes) {
  struct Case { std::string stored, shown; } cases[] = {
      {"Ann Able", "Ann Able"},
      {"\x01" "l\x01" "iEvil", "liEvil"},
      {"X\x1b]0;owned\x07Y", "X]0;ownedY"},
      {"\x1b[2J\x1b[1;1HZ", "[2J[1;1HZ"},
      {"Del\x7f\r\nta", "Delta"},
      {"J\x81rgen \xE9", "J\x81rgen \xE9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shownname(c.stored), c.shown) << ::testing::PrintToString(c.stored);
}

}  // namespace
}  // namespace doorkit
