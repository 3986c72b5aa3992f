/*
 * Reads and sets a terminal through the kernel's own ioctl calls, keeping the kernel's structure
 * as plain bytes so that callers need not include its header. Each function copies those bytes
 * into a real structure to work on them, and rawsettings changes a copy without touching any
 * terminal.
 */
#include "platform/terminalsettings.h"

#include <asm/termbits.h>
#include <cstring>
#include <sys/ioctl.h>

namespace platform {
namespace {

using kernelsettings = struct termios;  // <asm/termbits.h>'s, not the C library's
// The copies below rely on the structure fitting into the byte array.
static_assert(sizeof(kernelsettings) <= sizeof(TerminalSettings::bytes));

kernelsettings unpacked(const TerminalSettings& settings) {
  kernelsettings k;
  std::memcpy(&k, settings.bytes, sizeof k);
  return k;
}

}  // namespace

bool readterminal(int fd, TerminalSettings& settings) {
  kernelsettings k;
  if (::ioctl(fd, TCGETS, &k) != 0) return false;
  settings = TerminalSettings{};
  std::memcpy(settings.bytes, &k, sizeof k);
  return true;
}

bool setterminal(int fd, const TerminalSettings& settings) {
  kernelsettings k = unpacked(settings);
  return ::ioctl(fd, TCSETS, &k) == 0;
}

TerminalSettings rawsettings(const TerminalSettings& settings) {
  kernelsettings k = unpacked(settings);
  k.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  k.c_oflag &= ~OPOST;  // the bytes written are the bytes the caller gets
  k.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // no signal keys either
  k.c_cflag &= ~(CSIZE | PARENB);
  // CSIZE covers several bits, so the old size is cleared before CS8 is set.
  k.c_cflag |= CS8;
  k.c_cc[VMIN] = 1;
  k.c_cc[VTIME] = 0;
  TerminalSettings raw;
  std::memcpy(raw.bytes, &k, sizeof k);
  return raw;
}

}  // namespace platform
