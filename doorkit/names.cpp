/*
 * Finds a user's name by number in a file of fixed-width records, and filters stored names for
 * display. The lookup puts its fallback text in the shared buffer first, so an early return
 * already has an answer to give.
 */
#include "doorkit/names.h"

#include <array>
#include <string>

#include "doorkit/editor.h"
#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "platform/pathtext.h"

namespace doorkit {
namespace {

constexpr int keptnamelen = 25;
constexpr char etx = '\x03';

kittext<keptnamelen> namebuffer{};

}  // namespace

const char* username(uint16_t number) {
  puttext(namebuffer, "UNKNOWN USER");
  if (number == 0) {
    emitcoded("\a" "username: called with zero usernumber\r\n");
    return namebuffer.data();
  }
  std::string path = std::string(textof(kitstate.datapath)) + "USER\\NAME.DAT";
  platform::File f = nopen(path, platform::ReadOnly);
  if (!f.isopen()) {
    printcoded("\a" "username: couldn't open %s\r\n", platform::shownpath(path).c_str());
    return namebuffer.data();
  }
  uint32_t width = kitstate.namewidth == 25 ? 25 : 30;
  // Numbers count from 1 and two bytes follow the name: number 3 at width 25 starts at 2 * 27 =
  // 54. The largest offset, 65534 * 32 = 2097088, fits 32 bits.
  uint32_t offset = (static_cast<uint32_t>(number) - 1) * (width + 2);
  if (static_cast<int64_t>(offset) > f.size() || !f.seek(offset)) return namebuffer.data();
  std::array<unsigned char, keptnamelen> bytes{};
  std::size_t got = 0;
  bool read = f.read(bytes, got).ok();
  f.close();
  if (!read || got == 0) return namebuffer.data();
  // A record cut short by the end of the file ends where the file does.
  size_t n = 0;
  while (n < got && bytes[n] != etx) ++n;
  for (size_t i = 0; i < n; ++i) namebuffer[i] = static_cast<char>(bytes[i]);
  // The buffer still holds the fallback text: without this terminator "Bob" would read "BobNOWN
  // USER".
  namebuffer[n] = '\0';
  if (n == 0) puttext(namebuffer, "DELETED USER");
  return namebuffer.data();
}

std::string shownname(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) {
    if (typeablebyte(static_cast<unsigned char>(c))) shown += c;
  }
  return shown;
}

}  // namespace doorkit
