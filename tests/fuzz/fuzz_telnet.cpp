// The telnet input filter. The fuzzer's bytes are a script of what a client sends: data bytes,
// option commands, other commands, subnegotiations and the points where the line splits them
// across reads. Whatever the script, the keys are exactly the data bytes (FFh sent as IAC IAC,
// interrupt-process as Ctrl-C), the answers stay bounded by the requests, and the same bytes
// read as one piece give the same keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/telnet.h"

using namespace platform::telnet;

namespace {

struct Script {
  std::string wire;
  std::string keys;
  std::vector<std::size_t> splits;
  std::size_t requests = 0;
  std::size_t typeoffers = 0;  // WILL TERMINAL-TYPE: answered with DO and the SEND that asks the name
};

Script build(const uint8_t* data, size_t size) {
  Script s;
  size_t i = 0;
  auto next = [&]() -> unsigned char { return i < size ? data[i++] : 0; };
  auto put = [&](unsigned char c) { s.wire += static_cast<char>(c); };
  while (i < size) {
    unsigned char op = next();
    switch (op % 8) {
      case 0: case 1: case 2: {
        unsigned char c = next();
        put(c);
        if (c == IAC) put(IAC);
        s.keys += static_cast<char>(c);
        break;
      }
      case 3: {
        unsigned char verb = static_cast<unsigned char>(WILL + next() % 4);
        unsigned char option = next();
        put(IAC);
        put(verb);
        put(option);
        ++s.requests;
        if (verb == WILL && option == optttype) ++s.typeoffers;
        break;
      }
      case 4: {
        static const unsigned char commands[] = {NOP, GA, AYT, BRK, DM, AO, EC, EL, SE, 0x80, 0x00, 0xEF};
        put(IAC);
        put(commands[next() % sizeof commands]);
        break;
      }
      case 5: {
        put(IAC);
        put(SB);
        for (int n = next() % 16 + 1; n > 0; --n) {  // the option, then its parameters
          unsigned char c = next();
          put(c);
          if (c == IAC) put(IAC);
        }
        put(IAC);
        put(SE);
        break;
      }
      case 6:
        put(IAC);
        put(IP);
        s.keys += '\x03';
        break;
      case 7:
        s.splits.push_back(s.wire.size());
        break;
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s = build(data, size);

  platform::TelnetFilter split;
  split.start();
  std::string keys, replies;
  std::size_t from = 0;
  s.splits.push_back(s.wire.size());
  for (std::size_t to : s.splits) {
    split.feed(std::string_view(s.wire).substr(from, to - from), keys, replies);
    from = to;
  }
  if (keys != s.keys) __builtin_trap();           // a command byte became a key, or a key was lost
  // At most one answer per request, and one name asked for each offer of the terminal type.
  if (replies.size() > 3 * s.requests + 6 * s.typeoffers) __builtin_trap();

  // The raw bytes as they are, in one piece and a byte at a time: the same keys, never more
  // than the bytes given.
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  platform::TelnetFilter whole, bytewise;
  std::string k1, k2, r1, r2;
  whole.feed(raw, k1, r1);
  for (char c : raw) bytewise.feed(std::string_view(&c, 1), k2, r2);
  if (k1 != k2 || r1 != r2 || k1.size() > size) __builtin_trap();
  return 0;
}
