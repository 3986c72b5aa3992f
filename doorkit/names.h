// User names from the host's USER\NAME.DAT: fixed records of namewidth (25 or 30) bytes and
// CR LF, one per user number from 1; a shorter name ends with ETX (03h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/kitstate.h"
#include "platform/files.h"

namespace doorkit {

// The names of one listing: NAME.DAT is opened at the first name asked for and kept open (with
// the read sharing of every open of it) until the list goes, so that a list of many nodes opens
// it once. An open that failed is tried again, with its message, at the next name.
class namelist {
 public:
  // The name of user `number`, as username() gives it, in a buffer of this list that the next
  // call overwrites.
  const char* name(uint16_t number);

 private:
  platform::File file_;
  int64_t size_ = 0;
  kittext<25> buffer_{};
};

// The name of user `number`, at most 25 characters, in one static buffer that the next call
// overwrites. Never fails: "UNKNOWN USER" (no such record, file missing, number 0, a board
// without the host's files) or "DELETED USER" (empty name).
const char* username(uint16_t number);

// A name from the drop file or from a record, as it is shown: only the bytes a caller could have
// typed into a line (typeablebyte), so that no Ctrl-A code, ESC or other control byte a stored
// name holds ever acts on a terminal. A Ctrl-A code's letter stays, as typed text. Files keep
// the names as they are; this is for showing them, and for texts built to be shown elsewhere.
std::string shownname(std::string_view name);

}  // namespace doorkit
