// The host's drop files, XTRN.DAT and the one-run override INTRQTRX.DAT, read into kitstate
// by kitstart (and the fuzz target).
#pragma once

#include <string_view>

namespace doorkit {

enum class DropResult { Ok, CantOpen, CantRead, NoMemoryList, NoMemoryName };
struct DropOutcome {
  DropResult result = DropResult::Ok;
  unsigned index = 0;  // program name that failed (NoMemoryName)
  unsigned bytes = 0;  // bytes asked for (NoMemoryList, NoMemoryName)
};
// Fills kitstate from XTRN.DAT.
DropOutcome readxtrn(std::string_view path);
// Reads the first line of INTRQTRX.DAT into statusaddr and deletes the file (Ok), or says why
// not (CantOpen, CantRead; the file stays).
DropResult readintrqtrx(std::string_view path);

}  // namespace doorkit
