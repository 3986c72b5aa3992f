// Fuzzes the DORINFOn.DEF reader with any bytes as the file (dropcheck.h says what must hold);
// the first byte picks the n of the file's name.
#include <string_view>

#include "dropformats/readers.h"
#include "tests/fuzz/dropcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t node = data[0] == 0 ? 1 : data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  dropformats::dropinfo info;
  dropformats::dropfault fault;
  bool ok = dropformats::readdorinfo(text, 39, node, info, fault);
  checkdropread(ok, info, fault, 39, 13);
  return 0;
}
