// What the drop files other hosts write (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) say about the
// caller and the line, in one form that the kit and Dialdex map into their own state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dropformats {

enum class dropkind { xtrn, door32, doorsys, dorinfo };

// How the caller is connected (DOOR32.SYS line 1; the other formats are always local).
enum class commtype { local = 0, serial = 1, telnet = 2 };

struct dropinfo {
  dropkind kind = dropkind::xtrn;
  commtype comm = commtype::local;
  // The descriptor the caller's line is on (DOOR32.SYS line 2); 0 or negative: standard input
  // and output.
  int64_t handle = 0;
  uint32_t baud = 0;             // 0: a local caller
  std::string boardname;         // the board's (or host's) name, else defaultboardname
  std::string sysopname;         // else defaultsysopname
  std::string callername;        // the handle the host knows the caller by
  int callernameline = 0;        // the line it came from, for a fault found by a door
  bool hasuserno = false;        // DORINFOn.DEF carries no user number
  uint32_t userno = 0;           // the user's record number, 0 to 65535
  uint32_t seclevel = 0;         // as written, 0 to 65535
  uint32_t secondsleft = 0;
  bool ansi = false;             // the terminal takes ANSI sequences
  uint32_t screenlines = 24;     // 24 when the format does not say
  uint32_t node = 1;             // 1 to 255
};

// What a door shows for a name the drop file does not give.
inline constexpr std::string_view defaultboardname = "this board";
inline constexpr std::string_view defaultsysopname = "the Sysop";

// Why a drop file was refused: the line (0 for the file as a whole) and what is wrong with it.
struct dropfault {
  int line = 0;
  std::string what;
};

}  // namespace dropformats
