/*
 * Writes the help, system and time screens as colour-coded lines through putcoded and putcodedln.
 * The system and time screens come in pairs: the form without arguments fetches the current
 * figures and hands them to the form that does the writing, which takes any values. The caller's
 * and board's names come from the shared caller record, and the time from a replaceable clock
 * pointer kept for the whole run.
 */
#include "boardlist/screens.h"

#include <array>
#include <span>
#include <string_view>

#include "boardlist/caller.h"
#include "boardlist/fields.h"
#include "colorcodes/colorcodes.h"

namespace boardlist {
namespace {

using colorcodes::crlf;
using colorcodes::putcoded;
using colorcodes::putcodedln;

constexpr std::array<std::string_view, 7> daynames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> monthnames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

std::string rule(std::size_t width) { return std::string(width, '\xC4'); }

// Returns a reference to the one stored pointer, so setscreenclock() writes what showtime() reads.
// Null means no clock was set and the system clock is used.
platform::Clock*& screenclock() {
  static platform::Clock* clock = nullptr;
  return clock;
}

// A name from a table, or nothing when the clock reports a value outside it.
std::string_view pick(std::span<const std::string_view> names, int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index. Month 0 arrives
  // here as -1 and month 13 as 12; both give an empty name.
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return {};
  return names[static_cast<std::size_t>(index)];
}

}  // namespace

// Lists seven of the menu's commands; @ and Ctrl-T work there too but are left out. The rules are
// as wide as the title, 22 characters.
void showhelp() {
  putcodedln("~AHELP!~B");
  crlf();
  putcodedln("~ADialdex Main Menu Help~B");
  putcodedln(rule(22));
  putcodedln(" ~AL~B - List all BBSs");
  putcodedln(" ~AV~B - View a BBS");
  putcodedln(" ~AA~B - Add a BBS");
  putcodedln(" ~AD~B - Delete a BBS");
  putcodedln(" ~AS~B - Sort list");
  putcodedln(" ~AQ~B - Quit");
  putcodedln(" ~A?~B - This help");
  putcodedln(rule(22));
}

void showsysinfo() { showsysinfo(platform::systemfacts()); }

void showsysinfo(const platform::SystemFacts& facts) {
  // The figures are 64-bit and written in full. A file system that reports no size at all is
  // one whose totals could not be read.
  bool diskknown = facts.disktotal != 0;
  std::string total = diskknown ? std::to_string(facts.disktotal) : "-1";
  // Depends on the total, not on the free figure: a full disk shows 0, and only an unreadable one
  // shows -1.
  std::string free = diskknown ? std::to_string(facts.diskfree) : "-1";
  std::string memory = std::to_string(facts.memavailable);
  const callerinfo& who = caller();

  putcodedln("~ASystem Information~B");
  crlf();
  putcodedln("~ADialdex System information~B");
  putcodedln(rule(79));
  putcodedln(" Total Memory Free:  ~A" + memory + "~B");
  // Nothing here hands out memory in blocks: the largest request that can succeed is what is
  // available.
  putcodedln(" Largest available block:  ~A" + memory + "~B");
  putcodedln(" DOS Version ~A" + std::to_string(facts.osmajor) + "~B.~A" +
             std::to_string(facts.osminor) + "~B active.");
  putcodedln(" Total drive space:  ~A" + total + "~B bytes.");
  putcodedln(" Total free space:  ~A" + free + "~B bytes.");
  putcodedln(" BBS Name:  ~A" + shownname(who.systemname) + "~B");
  putcodedln(" Sysop Name:  ~A" + shownname(who.sysopname) + "~B");
  putcodedln(" User Name:  ~A" + shownname(who.callername) + "~B");
  putcodedln(rule(79));
  putcodedln(" ~ADialdex~B - version ~A1.2~B");
  putcodedln(" written by ~ADorian Kell~B (~AThe Lamplit~B)");
  putcodedln(rule(79));
  crlf();
}

void setscreenclock(platform::Clock* clock) { screenclock() = clock; }

void showtime() {
  platform::Clock* clock = screenclock();
  // The clock is read once, so the hour, minute and date on the screen belong to the same moment.
  showtime((clock ? *clock : platform::systemclock()).localnow());
}

void showtime(const platform::DateTime& now) {
  putcodedln("~ADisplay Time Information~B");
  crlf();
  putcodedln("~A" + shownname(caller().systemname) + "~B says the following:");
  // Hours 0 and 12 both show as 12, while 13 becomes 1 and 23 becomes 11; am or pm is chosen below
  // from the 24-hour value.
  int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
  putcoded("  The time is ~A" + std::to_string(hour12));
  // The second ~A stays in force through the am or pm that follows, until the closing ~B.
  putcoded("~B:~A" + twodigit(now.minute));
  putcoded(now.hour < 12 ? " am" : " pm");
  putcodedln("~B");
  // Weekdays count from 0 for Sunday, months from 1, hence the - 1. The names are turned into
  // std::string because + does not join a string and a string_view.
  putcodedln("  on ~A" + std::string(pick(daynames, now.weekday)) + "~B, ~A" +
             std::string(pick(monthnames, now.month - 1)) + "~B ~A" + std::to_string(now.day) +
             "~B, ~A" + std::to_string(now.year) + "~B.");
}

// 5 gives "05" and 12 stays "12". The test is on text length, so -3, already two characters, is
// left alone.
std::string twodigit(int number) {
  std::string text = std::to_string(number);
  if (text.size() == 1) text.insert(0, "0");
  return text;
}

}  // namespace boardlist
