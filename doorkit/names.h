// User names from the host's USER\NAME.DAT: fixed records of namewidth (25 or 30) bytes and
// CR LF, one per user number from 1; a shorter name ends with ETX (03h).
#pragma once

#include <cstdint>

namespace doorkit {

// The name of user `number`, at most 25 characters, in one static buffer that the next call
// overwrites. Never fails: "UNKNOWN USER" (no such record, file missing, number 0) or
// "DELETED USER" (empty name).
const char* username(uint16_t number);

}  // namespace doorkit
