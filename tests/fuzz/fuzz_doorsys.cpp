// Fuzzes the DOOR.SYS reader with any bytes as the file (dropcheck.h says what must hold).
#include <string_view>

#include "dropformats/readers.h"
#include "tests/fuzz/dropcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dropformats::dropinfo info;
  dropformats::dropfault fault;
  bool ok = dropformats::readdoorsys(text, 25, info, fault);
  checkdropread(ok, info, fault, 25, 52);
  return 0;
}
