// CONFIG.DAT's reader and count rewriting on arbitrary text: a new count must read back as
// written and leave the other three values exactly as the old text gave them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "votefiles/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  long count = static_cast<int16_t>(data[0] | (data[1] << 8));
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  voting::votingconfig before = voting::parseconfig(text);
  std::string rewritten = voting::withcount(text, count);
  voting::votingconfig after = voting::parseconfig(rewritten);
  if (after.pending != count) std::abort();
  if (voting::firstvalue(text)) {
    if (after.yesneeded != before.yesneeded || after.noneeded != before.noneeded ||
        after.minlevel != before.minlevel)
      std::abort();
  }
  return 0;
}
