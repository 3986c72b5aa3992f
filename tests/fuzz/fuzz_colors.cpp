// COLORS.DAT reader on arbitrary bytes, then every slot rendered through the tilde codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "colorcodes/colorcodes.h"
#include "colorcodes/colorsfile.h"
#include "platform/fakes.h"

// Parses the input into a local table, installs it as the shared slots even when the result is
// 106, then traps unless the console output has the expected shape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::FakeConsole console;
  colorcodes::attachconsole(console);
  std::string_view text(reinterpret_cast<const char*>(data), size);

  colorcodes::colourtable slots;
  // A slot the parser leaves unset still renders from known bytes.
  slots.fill({0xEE, 0xEE});
  int result = colorcodes::parsecolours(text, slots);
  if (result != 0 && result != 106) __builtin_trap();

  colorcodes::colourslots() = slots;
  colorcodes::putcoded("~A~B~C~D~E~F~G~H~I~J~K~L~");
  std::string out = console.takeoutput();
  // Twelve well-formed sequences and the error text, nothing else.
  std::size_t sequences = 0;
  for (std::size_t at = out.find('\x1B'); at != std::string::npos; at = out.find('\x1B', at + 1)) {
    std::size_t end = out.find('m', at);
    // At most 10 characters fit between the four-byte prefix and the 'm': ESC[0;1;33;44m has 7, so
    // end - at is 11.
    if (end == std::string::npos || end - at > 14 || out.compare(at, 4, "\x1B[0;") != 0) __builtin_trap();
    ++sequences;
  }
  if (sequences != 12 || !out.ends_with("Color Code Error!\a\a")) __builtin_trap();
  return 0;
}
