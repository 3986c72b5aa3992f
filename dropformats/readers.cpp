/*
 * Turns the text of three drop file formats into one dropinfo. The readers share a pattern: split
 * the text, reset `info`, run a chain of checks that stops at the first fault, then narrow the
 * numbers into their fields and fill in missing names. haslines leads the chain because the checks
 * after it index lines without a guard. Numbers wait in int64_t locals until the chain has passed,
 * while most texts go straight into `info`.
 */
#include "dropformats/readers.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "dropformats/droplines.h"
#include "platform/asciicase.h"

namespace dropformats {
namespace {

constexpr int64_t u16max = 65535;
constexpr int64_t u32max = 4294967295;
// Minutes or seconds left: a host that means "no limit" writes a large value; more than this
// is not a time.
constexpr int64_t minutesmost = 1000000;
// 60000000, well inside uint32_t, so minutes * 60 also fits when it is narrowed.
constexpr int64_t secondsmost = minutesmost * 60;

// Loses nothing on the values given to it: their limits, or the nine digits allowed for a DORINFO
// baud rate, keep them from 0 to u32max.
uint32_t u32(int64_t v) { return static_cast<uint32_t>(v); }

// callernameline must be set before the call, since both faults report it.
bool checkedname(dropinfo& info, std::size_t namemost, dropfault& fault) {
  if (info.callername.empty()) {
    fault = {info.callernameline, "holds no name"};
    return false;
  }
  if (info.callername.size() > namemost) {
    fault = {info.callernameline, "the name is longer than " + std::to_string(namemost) + " characters"};
    return false;
  }
  return true;
}

// The caller's name, from the handle line or, when that is empty, the real name's line.
bool callername(const droplines& lines, int handleline, int realline, std::size_t namemost,
                dropinfo& info, dropfault& fault) {
  std::string handle, real;
  if (!textline(lines, handleline, textmost, handle, fault)) return false;
  // The real name is checked even when the handle will be used, so a control byte there refuses
  // the file all the same.
  if (!textline(lines, realline, textmost, real, fault)) return false;
  // With both lines empty the fault names the real name's line: 6 in DOOR32.SYS, 10 in DOOR.SYS.
  info.callernameline = handle.empty() ? realline : handleline;
  info.callername = handle.empty() ? real : handle;
  return checkedname(info, namemost, fault);
}

// Two lines that hold a first and a last name, as one text.
bool nameparts(const droplines& lines, int first, std::string& name, dropfault& fault) {
  std::string a, b;
  if (!textline(lines, first, textmost, a, fault) || !textline(lines, first + 1, textmost, b, fault))
    return false;
  // The space goes in between two parts that both hold text, so "SAM" and "" give "SAM". textmost
  // limits the parts, not the joined name, which can reach 161 characters.
  name = a.empty() || b.empty() ? a + b : a + " " + b;
  return true;
}

// The names a format lacks, or that the host left empty.
bool withdefaults(dropinfo& info) {
  // Has to run after the text checks, which would overwrite the defaults with the file's empty
  // lines.
  if (info.boardname.empty()) info.boardname = defaultboardname;
  if (info.sysopname.empty()) info.sysopname = defaultsysopname;
  return true;
}

}  // namespace

bool readdoor32(std::string_view text, std::size_t namemost, dropinfo& info, dropfault& fault) {
  droplines lines(text, 11);
  int64_t comm = 0, handle = 0, baud = 0, userno = 0, level = 0, minutes = 0, emulation = 0, node = 0;
  // Clears what an earlier file left in `info`. Fields this format lacks then have their defaults,
  // such as 24 screen lines.
  info = {};
  info.kind = dropkind::door32;
  if (!haslines(lines, 11, fault) || !numberline(lines, 1, 0, 2, comm, fault) ||
      !numberline(lines, 2, -1, INT32_MAX, handle, fault) ||
      !numberline(lines, 3, 0, u32max, baud, fault) ||
      !textline(lines, 4, textmost, info.boardname, fault) ||
      !numberline(lines, 5, 0, u16max, userno, fault) ||
      !callername(lines, 7, 6, namemost, info, fault) ||
      !numberline(lines, 8, 0, u16max, level, fault) ||
      !numberline(lines, 9, 0, minutesmost, minutes, fault) ||
      !numberline(lines, 10, 0, 4, emulation, fault) || !numberline(lines, 11, 1, 255, node, fault))
    return false;
  info.comm = static_cast<commtype>(comm);
  info.handle = handle;
  info.baud = u32(baud);
  info.hasuserno = true;
  info.userno = u32(userno);
  info.seclevel = u32(level);
  info.secondsleft = u32(minutes * 60);
  info.ansi = emulation != 0;  // ANSI, and the emulations that take ANSI as well
  info.node = u32(node);
  return withdefaults(info);
}

bool readdoorsys(std::string_view text, std::size_t namemost, dropinfo& info, dropfault& fault) {
  droplines lines(text, 36);
  int64_t baud = 0, node = 0, level = 0, seconds = 0, screen = 0, userno = 0;
  std::string graphics;
  info = {};
  info.kind = dropkind::doorsys;
  if (!haslines(lines, 36, fault) || !numberline(lines, 2, 0, u32max, baud, fault) ||
      !numberline(lines, 4, 1, 255, node, fault) ||
      !callername(lines, 36, 10, namemost, info, fault) ||
      !numberline(lines, 15, 0, u16max, level, fault) ||
      !numberline(lines, 18, 0, secondsmost, seconds, fault) ||
      !textline(lines, 20, textmost, graphics, fault) || !numberline(lines, 21, 0, 255, screen, fault) ||
      !numberline(lines, 26, 0, u16max, userno, fault) ||
      !textline(lines, 35, textmost, info.sysopname, fault))
    return false;
  // Raised to upper case before the comparison, so "gr" is taken as GR.
  std::transform(graphics.begin(), graphics.end(), graphics.begin(),
                 [](char c) { return platform::upperascii(c); });
  if (graphics != "GR" && graphics != "NG" && graphics != "RIP") {
    fault = {20, "not GR, NG or RIP"};
    return false;
  }
  info.baud = u32(baud);
  info.node = u32(node);
  info.seclevel = u32(level);
  info.secondsleft = u32(seconds);
  // The test above leaves GR and RIP as the other two values, and both count as ANSI.
  info.ansi = graphics != "NG";
  info.screenlines = u32(screen);
  info.hasuserno = true;
  info.userno = u32(userno);
  return withdefaults(info);
}

bool readdorinfo(std::string_view text, std::size_t namemost, uint32_t node, dropinfo& info,
                 dropfault& fault) {
  droplines lines(text, 13);
  int64_t graphics = 0, level = 0, minutes = 0;
  std::string port, baudtext;
  info = {};
  info.kind = dropkind::dorinfo;
  if (!haslines(lines, 12, fault) || !textline(lines, 1, textmost, info.boardname, fault) ||
      !nameparts(lines, 2, info.sysopname, fault) || !textline(lines, 4, textmost, port, fault) ||
      !textline(lines, 5, textmost, baudtext, fault) ||
      !nameparts(lines, 7, info.callername, fault) ||
      !numberline(lines, 10, 0, 2, graphics, fault) ||
      !numberline(lines, 11, 0, u16max, level, fault) ||
      !numberline(lines, 12, 0, minutesmost, minutes, fault))
    return false;
  // "38400 BAUD,N,8,1": the rate is the number the line begins with.
  std::size_t digits = 0;
  while (digits < baudtext.size() && baudtext[digits] >= '0' && baudtext[digits] <= '9') ++digits;
  // stoll throws when there is no digit to read, and nine digits, 999999999 at most, fit uint32_t.
  if (digits == 0 || digits > 9) {
    fault = {5, "does not begin with the baud rate"};
    return false;
  }
  info.baud = u32(std::stoll(baudtext.substr(0, digits)));
  info.callernameline = 7;
  if (!checkedname(info, namemost, fault)) return false;
  info.seclevel = u32(level);
  info.secondsleft = u32(minutes * 60);
  info.ansi = graphics != 0;  // ANSI, or Avatar with ANSI
  // Taken as given: the limit of 1 to 255 for a file name's node is kept in kindofname.
  info.node = node;
  return withdefaults(info);
}

}  // namespace dropformats
