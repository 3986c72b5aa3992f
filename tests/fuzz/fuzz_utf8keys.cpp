// The UTF-8 key decoder on arbitrary bytes. ASCII is never lost or made up (a broken sequence
// takes only its own bytes with it), no more keys come out than bytes went in, and the keys
// written back out as UTF-8 decode to the same keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/utf8.h"

namespace {

std::string ascii(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

std::string decode(const std::string& in, int64_t step) {
  platform::Utf8Keys dec;
  std::string keys;
  int64_t now = 0;
  for (char c : in) {
    dec.feed(static_cast<unsigned char>(c), now, keys);
    now += step;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  // At once, and with every byte coming too late for the one before it.
  for (int64_t step : {int64_t{0}, platform::Utf8Keys::partialms + 1}) {
    std::string keys = decode(in, step);
    if (keys.size() > size || ascii(keys) != ascii(in)) __builtin_trap();
    std::string again;
    platform::cp437toutf8(keys, again);
    if (decode(again, 0) != keys) __builtin_trap();
  }
  return 0;
}
