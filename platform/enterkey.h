// Enter, however the caller's side sends it: CR, CR LF, CR NUL or a lone LF is one CR for the
// door. The byte after a CR is looked at when it comes, never waited for, so a CR acts at once
// and an LF or NUL that follows it later is dropped rather than taken as the next key.
#pragma once

#include <string>

namespace platform {

class EnterKey {
 public:
  // Appends the key (if any) that byte b gives.
  void feed(unsigned char b, std::string& keys) {
    bool partner = aftercr_ && (b == '\n' || b == '\0');
    aftercr_ = b == '\r';
    if (partner) return;
    keys += static_cast<char>(b == '\n' ? '\r' : b);
  }

 private:
  bool aftercr_ = false;
};

}  // namespace platform
