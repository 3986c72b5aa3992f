// The line editor fed arbitrary key streams: bytes 0-3 choose the maximum, the mode and the
// terminal, the rest are the keys. After the keys run out every read is Enter, so each call
// ends. A few calls in a row carry word-wrap text from one to the next.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "doorkit/editor.h"
#include "doorkit/kitstate.h"
#include "platform/console.h"
#include "platform/fakes.h"
#include "platform/testing/memoryfs.h"

namespace {

platform::testing::MemoryFileSystem disk;  // no file is there: whatever is looked for is missing

class KeyStream : public platform::Console {
 public:
  void write(std::string_view bytes) override { written += bytes.size(); }
  void flush() override {}
  int readbyte(int64_t) override { return at < keys.size() ? static_cast<unsigned char>(keys[at++]) : '\r'; }
  bool takectrlc() override { return false; }
  bool closed() const override { return false; }
  bool textmode() const override { return false; }
  std::string_view keys;
  size_t at = 0;
  size_t written = 0;
};

void nodialogue() {}
int nolist(int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static platform::FakeClock clock;
  KeyStream console;
  using namespace doorkit;
  resetkitstate();
  kitstate.console = &console;
  kitstate.clock = &clock;
  kitstate.files = &disk;
  kitstate.termflags = data[3] & 3;
  kitstate.shownattr = (data[3] & 1) ? 7 : 0;
  kitstate.pagelines = static_cast<int8_t>(data[3] >> 2);
  kitstate.idlewarn = 60;
  kitstate.idlelimit = 120;
  kitstate.seclevel = 100;  // no time limit
  kitstate.pagehook = nodialogue;
  kitstate.listhook = nolist;
  int max = data[0] % 82;
  uint16_t mode = static_cast<uint16_t>(data[1] | data[2] << 8);
  console.keys = std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4);

  for (int call = 0; call < 3; ++call) {
    std::array<char, 82> buf{};
    std::memset(buf.data() + 1, 'k', 40);  // text for keeptext
    std::span<char> field(buf.data(), static_cast<size_t>(max) + 1);
    uint16_t n = editline(field, max, mode);
    int limit = std::min(max, editmax);
    if (n > limit) __builtin_trap();
    size_t len = strnlen(buf.data(), field.size());
    if (len == field.size() || len > static_cast<size_t>(limit)) __builtin_trap();
    if (std::strlen(kitstate.carrytext.data()) > 80) __builtin_trap();
  }
  resetkitstate();
  return 0;
}
