// A caller whose client shows typed keys itself (a telnet client left in line mode) would see
// each key twice if the door echoed it too. This takes the door's echo out of its output: the
// keys handed to the door are remembered, and output that repeats them (in either case, since
// the door may capitalise what it echoes) is dropped, as is the door's line end after an
// Enter, which the client has shown already. Anything else the door writes goes out, and the
// first byte that is no echo ends the matching. ESC sequences pass without ending it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LocalEcho {
 public:
  // A key handed to the door.
  void delivered(unsigned char key);
  // Forgets the keys: what the door writes next is not their echo.
  void clear() { keys_.clear(); }
  // Appends to kept what of out is not an echo.
  void filter(std::string_view out, std::string& kept);

 private:
  enum class Esc { none, started, csi };

  // Index of the remembered key that byte c echoes, or npos.
  std::size_t find(unsigned char c) const;

  std::string keys_;  // printable keys, and CR for an Enter, not yet echoed
  Esc esc_ = Esc::none;
};

}  // namespace platform
