/*
 * Looks up user names by number in fixed-size records and strips names down to what may be shown.
 * A namelist keeps the file and its size from its first successful open, while username() builds
 * one for a single lookup and copies the result out, because the list's own buffer goes with it.
 */
#include "doorkit/names.h"

#include <algorithm>
#include <array>
#include <span>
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

const char* namelist::name(uint16_t number) {
  // Set first, so that every early return below already has its answer in the buffer.
  puttext(buffer_, "UNKNOWN USER");
  if (number == 0) {
    emitcoded("\a" "username: called with zero usernumber\r\n");
    return buffer_.data();
  }
  if (kitstate.nohostservices) return buffer_.data();
  if (!file_.isopen()) {
    std::string path = std::string(textof(kitstate.datapath)) + "USER\\NAME.DAT";
    file_ = nopen(path, platform::ReadOnly | platform::NoFollow);
    if (!file_.isopen()) {
      printerror("\a" "username: couldn't open %s\r\n", platform::shownpath(path).c_str());
      return buffer_.data();
    }
    size_ = file_.size();
  }
  uint32_t width = kitstate.namewidth == 25 ? 25 : 30;
  // The 2 is the CR LF: with width 25, user 3 starts at (3 - 1) * 27 = 54.
  uint32_t offset = (static_cast<uint32_t>(number) - 1) * (width + 2);
  if (static_cast<int64_t>(offset) >= size_) return buffer_.data();
  // A record cut short by the end of the file ends where the file does.
  std::array<unsigned char, keptnamelen> bytes{};
  // With 30 bytes in the file and width 25, user 2 starts at 27 and gets 3.
  std::size_t got = static_cast<std::size_t>(std::min<int64_t>(keptnamelen, size_ - offset));
  if (!file_.readat(offset, std::span<unsigned char>(bytes.data(), got))) return buffer_.data();
  size_t n = 0;
  while (n < got && bytes[n] != etx) ++n;
  for (size_t i = 0; i < n; ++i) buffer_[i] = static_cast<char>(bytes[i]);
  buffer_[n] = '\0';
  if (n == 0) puttext(buffer_, "DELETED USER");
  return buffer_.data();
}

const char* username(uint16_t number) {
  namelist names;
  puttext(namebuffer, names.name(number));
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
