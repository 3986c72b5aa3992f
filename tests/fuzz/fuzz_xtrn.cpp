// Fuzzes the drop file reader: any bytes as XTRN.DAT (and as INTRQTRX.DAT) must give a kit
// state whose texts are terminated within their fields and whose program list matches its count.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "doorkit/dropfiles.h"
#include "doorkit/kitstate.h"
#include "doorkit/start.h"
#include "platform/posixfs.h"

namespace {

platform::PosixFileSystem posix;

const std::string& nodedir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzzxtrnXXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return dir;
}

template <std::size_t M>
void checktext(const std::array<char, M>& field) {
  bool terminated = false;
  for (char c : field) terminated = terminated || c == '\0';
  if (!terminated) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using doorkit::kitstate;
  doorkit::resetkitstate();
  kitstate.files = &posix;
  doorkit::puttext(kitstate.nodepath, nodedir());
  const std::string xtrn = nodedir() + "XTRN.DAT";
  const std::string override = nodedir() + "INTRQTRX.DAT";
  std::ofstream(xtrn, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (doorkit::readxtrn(xtrn).result != doorkit::DropResult::Ok) std::abort();

  checktext(kitstate.callername);
  checktext(kitstate.boardname);
  checktext(kitstate.opname);
  checktext(kitstate.chatname);
  checktext(kitstate.ctlpath);
  checktext(kitstate.datapath);
  checktext(kitstate.line15text);
  checktext(kitstate.line18text);
  for (const auto& t : kitstate.infotext) checktext(t);
  for (std::size_t i = 0; i < kitstate.tailtext.size(); ++i) {
    checktext(kitstate.tailtext[i]);
    if (doorkit::textof(kitstate.tailtext[i]).size() > doorkit::tailtextmax[i]) std::abort();
  }
  if (kitstate.prognames.size() != kitstate.progcount) std::abort();
  for (const std::string& name : kitstate.prognames) {
    if (name.size() > 80) std::abort();
  }

  std::ofstream(override, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (doorkit::readintrqtrx(override) != doorkit::DropResult::Ok) std::abort();
  if (access(override.c_str(), F_OK) == 0) std::abort();  // the override serves one run
  return 0;
}
