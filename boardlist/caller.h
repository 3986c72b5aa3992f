// What Dialdex takes from the host's drop file XTRN.DAT, kept for the whole run.
#pragma once

#include <cstdint>
#include <string>

namespace boardlist {

struct callerinfo {
  std::string callername;  // line 1, at most 39 characters
  std::string systemname;  // line 2
  std::string sysopname;   // line 3
  uint8_t callerlevel = 0; // line 13, low 8 bits; 0 when not a number
  uint8_t nodeno = 0;      // line 8, for the sysop's log
  long callerno = 0;       // line 17, for the sysop's log
};

// The run's drop-file values (filled by readdropfile at start-up).
callerinfo& caller();

}  // namespace boardlist
