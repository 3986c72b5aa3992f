/*
 * Calls each screen on a test console and checks what it wrote, mostly as whole lists of visible
 * lines and in places as raw bytes with colour slots. Time and system figures are passed in or
 * come from a fake clock, so the expected text is fixed; one test alone uses the real machine. The
 * caller record is shared, so each test sets the names it depends on.
 */
#include "boardlist/screens.h"

#include <gtest/gtest.h>

#include "boardlist/caller.h"
#include "colorcodes/testconsole.h"
#include "platform/fakes.h"

namespace boardlist {
namespace {

using colorcodes::testing::slot;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;

// The lines of the visible text, split at CR LF.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::string text = visible(out);
  std::size_t at = 0;
  // Stepping past each CR LF means a final one adds no empty entry, while two in a row do:
  // "a\r\n\r\nb" gives "a", "" and "b". Text without a final CR LF still yields its last line.
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return result;
}

TEST(ShowTime, TwelveHourClockOnTheScreenClock) {
  testconsole con;
  caller().systemname = "Gray Harbor";
  platform::FakeClock clock;
  setscreenclock(&clock);
  // Declared after the clock, so it is destroyed first: the screen clock is put back before the
  // fake one it points to goes away, also when the test leaves early.
  struct systemclockafter {
    ~systemclockafter() { setscreenclock(nullptr); }
  } restore;
  // The cases sit on both sides of the turns at midnight and noon, with single-digit minutes for
  // the added zero.
  struct {
    int hour, minute;
    std::string_view shown;
  } cases[] = {
      {0, 7, "12:07 am"}, {12, 30, "12:30 pm"}, {23, 59, "11:59 pm"},
      {9, 0, "9:00 am"},  {13, 5, "1:05 pm"},   {11, 59, "11:59 am"},
  };
  for (const auto& c : cases) {
    // The final 1 is the weekday, Monday; the screen takes the day's name from this field and does
    // not work it out from the date.
    clock.local = {2026, 12, 21, c.hour, c.minute, 0, 0, 1};
    showtime();
    // output() hands over only what was written since the last call, so each round compares a
    // single screen.
    std::string out = con.output();
    EXPECT_EQ(lines(out), (std::vector<std::string>{
                              "Display Time Information",
                              "",
                              "Gray Harbor says the following:",
                              "  The time is " + std::string(c.shown),
                              "  on Monday, December 21, 2026.",
                          }))
        << c.shown;
  }
}

TEST(ShowTime, ValuesInSlotAAndSeparatorsInSlotB) {
  testconsole con;
  caller().systemname = "";
  // Weekday 0 and month 1 pick the first entry of each name table.
  showtime(platform::DateTime{2027, 1, 3, 13, 5, 0, 0, 0});
  std::string a = slot('A'), b = slot('B');
  std::string out = con.output();
  // An empty board name leaves the words alone after the two codes.
  EXPECT_NE(out.find("\r\n" + a + b + " says the following:\r\n"), std::string::npos);
  EXPECT_NE(out.find("  The time is " + a + "1" + b + ":" + a + "05 pm" + b + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(out.ends_with("  on " + a + "Sunday" + b + ", " + a + "January" + b + " " + a + "3" +
                            b + ", " + a + "2027" + b + ".\r\n"));
}

TEST(ShowHelp, SevenCommandsWithoutTheHiddenKeys) {
  testconsole con;
  showhelp();
  std::string rule(22, '\xC4');
  EXPECT_EQ(lines(con.output()),
            (std::vector<std::string>{"HELP!", "", "Dialdex Main Menu Help", rule,
                                      " L - List all BBSs", " V - View a BBS", " A - Add a BBS",
                                      " D - Delete a BBS", " S - Sort list", " Q - Quit",
                                      " ? - This help", rule}));
}

TEST(ShowSysinfo, FiguresInFull) {
  testconsole con;
  caller() = {"Ann Reader", "Gray Harbor", "The Lamplit", 90};
  platform::SystemFacts facts;
  facts.osmajor = 6;
  facts.osminor = 0;
  facts.memavailable = 17'179'869'184;  // 16 GiB: beyond 32 bits
  facts.disktotal = 5'000'000'000'000;
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number holds; cut to 32 bits
  // it would show as 0.
  facts.diskfree = 4'294'967'296;
  showsysinfo(facts);
  std::string rule(79, '\xC4');
  EXPECT_EQ(lines(con.output()),
            (std::vector<std::string>{
                "System Information",
                "",
                "Dialdex System information",
                rule,
                " Total Memory Free:  17179869184",
                " Largest available block:  17179869184",
                " DOS Version 6.0 active.",
                " Total drive space:  5000000000000 bytes.",
                " Total free space:  4294967296 bytes.",
                " BBS Name:  Gray Harbor",
                " Sysop Name:  The Lamplit",
                " User Name:  Ann Reader",
                rule,
                " Dialdex - version 1.2",
                " written by Dorian Kell (The Lamplit)",
                rule,
                "",
            }));

  // A file system that reports nothing shows -1 for both drive figures.
  showsysinfo(platform::SystemFacts{5, 15, 1000, 0, 0});
  std::string out = visible(con.output());
  EXPECT_NE(out.find(" DOS Version 5.15 active.\r\n"), std::string::npos);
  EXPECT_NE(out.find(" Total drive space:  -1 bytes.\r\n Total free space:  -1 bytes.\r\n"),
            std::string::npos);
}

TEST(ShowSysinfo, ThisMachine) {
  testconsole con;
  showsysinfo();
  std::string out = visible(con.output());
  // A second reading, taken after the screen's own. Only the version and the total size are
  // compared, since free memory and free space can change between the two.
  platform::SystemFacts facts = platform::systemfacts();
  EXPECT_NE(out.find(" DOS Version " + std::to_string(facts.osmajor) + "." +
                     std::to_string(facts.osminor) + " active."),
            std::string::npos);
  // With a total of 0 the screen would show -1, and the search below would fail for that reason.
  EXPECT_GT(facts.disktotal, 0u);
  EXPECT_NE(out.find(" Total drive space:  " + std::to_string(facts.disktotal) + " bytes."),
            std::string::npos);
}

}  // namespace
}  // namespace boardlist
