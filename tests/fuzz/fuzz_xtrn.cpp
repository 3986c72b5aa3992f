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
#include "platform/testing/memoryfs.h"

namespace {

// The node directory lives on an in-memory disk.
platform::testing::MemoryFileSystem disk;

const std::string& nodedir() {
  static const std::string dir = "/node1/";
  return dir;
}

template <std::size_t M>
void checktext(const std::array<char, M>& field) {
  // The whole array is searched, because a text that fills its field to the last character leaves
  // no room for the terminator, and reading it as a C string would run on into the next field.
  bool terminated = false;
  for (char c : field) terminated = terminated || c == '\0';
  if (!terminated) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using doorkit::kitstate;
  doorkit::resetkitstate();
  kitstate.files = &disk;
  doorkit::puttext(kitstate.nodepath, nodedir());
  const std::string xtrn = nodedir() + "XTRN.DAT";
  const std::string override = nodedir() + "INTRQTRX.DAT";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  disk.put(xtrn, bytes);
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

  disk.put(override, bytes);
  if (doorkit::readintrqtrx(override) != doorkit::DropResult::Ok) std::abort();
  if (disk.exists(override)) std::abort();  // the override serves one run
  return 0;
}
