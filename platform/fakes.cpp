#include "platform/fakes.h"

namespace platform {

void FakeConsole::write(std::string_view bytes) {
  if (!textmode_) {
    output.append(bytes);
    return;
  }
  for (char c : bytes) {
    if (c == '\n') output += '\r';
    output += c;
  }
}

int FakeConsole::readbyte(int64_t timeoutms) {
  ++flushes;
  if (!input.empty()) {
    unsigned char c = static_cast<unsigned char>(input.front());
    input.erase(0, 1);
    return c;
  }
  // Nothing scripted: the caller has gone when so asked, or when the wait has no limit (a
  // test would otherwise hang); else the time passes and the wait times out.
  if (closeatend || timeoutms < 0) {
    closed_ = true;
    return KeyClosed;
  }
  if (clock_) clock_->advance(timeoutms);
  return KeyTimeout;
}

bool FakeConsole::takectrlc() {
  size_t at = input.find('\x03');
  if (at == std::string::npos) return false;
  input.erase(at, 1);
  return true;
}

}  // namespace platform
