#include "platform/localecho.h"

#include "platform/asciicase.h"

namespace platform {
namespace {

constexpr std::size_t remembered = 512;  // keys kept at most; older ones are forgotten

}  // namespace

void LocalEcho::delivered(unsigned char key) {
  if (key != '\r' && (key < 32 || key == 127)) return;  // the client shows no control keys
  if (keys_.size() >= remembered) keys_.erase(0, keys_.size() - remembered + 1);
  keys_ += static_cast<char>(key);
}

std::size_t LocalEcho::find(unsigned char c) const {
  unsigned char want = (c == '\n') ? '\r' : upperascii(c);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (upperascii(static_cast<unsigned char>(keys_[i])) == want) return i;
  }
  return std::string::npos;
}

void LocalEcho::filter(std::string_view out, std::string& kept) {
  for (char ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (esc_ != Esc::none || c == 0x1B || keys_.empty()) {
      // ESC "[" parameters final, or ESC and one byte.
      if (c == 0x1B) esc_ = Esc::started;
      else if (esc_ == Esc::started) esc_ = c == '[' ? Esc::csi : Esc::none;
      else if (esc_ == Esc::csi && c >= 0x40 && c <= 0x7E) esc_ = Esc::none;
      kept += ch;
      continue;
    }
    if (c < 32 && c != '\r' && c != '\n') {
      kept += ch;  // a bell for a full field, a backspace: the echo may go on after it
      continue;
    }
    std::size_t at = find(c);
    if (at == std::string::npos) {
      keys_.clear();
      kept += ch;
      continue;
    }
    // Keys before it were ones the door did not take (and so did not echo).
    if (c == '\r') {
      keys_.erase(0, at);  // the Enter stays until its line feed
    } else {
      keys_.erase(0, at + 1);
    }
  }
}

}  // namespace platform
