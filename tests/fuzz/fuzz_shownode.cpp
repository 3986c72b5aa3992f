// Node status lines for arbitrary records: the input is NODE.DAB itself (each 15 bytes a
// record); the last byte picks the viewer's level, the terminal and this node. Every record is
// shown, then the active ones are listed, which reads them back through the region locks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/nodes.h"
#include "platform/fakes.h"
#include "platform/files.h"
#include "platform/testing/memoryfs.h"
#include "tests/fuzz/answering.h"

namespace {

// The board's files live on an in-memory disk.
platform::testing::MemoryFileSystem disk;

std::string boarddir() {
  static std::string dir = [] {
    disk.put("/board/USER/NAME.DAT", "Sysop\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\x03\r\n"
                                     "Exactly Twenty-Five Chars\r\n" +
                                         std::string(25, '\x03') + "\r\n");
    return std::string("/board/");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  using namespace doorkit;
  static platform::FakeClock clock;
  std::string dir = boarddir();
  size_t records = (size - 1) / noderecsize;
  if (records > 255) records = 255;
  disk.put(dir + "NODE.DAB", std::string_view(reinterpret_cast<const char*>(data), records * noderecsize));
  uint8_t pick = data[size - 1];
  Answering console;
  resetkitstate();
  kitstate.console = &console;
  kitstate.clock = &clock;
  kitstate.files = &disk;
  kitstate.termflags = pick & 3;
  kitstate.shownattr = (pick & 1) ? 7 : 0;
  kitstate.pagelines = 24;
  kitstate.seclevel = (pick & 4) ? 95 : 10;
  kitstate.namewidth = 25;
  kitstate.nodecount = static_cast<uint8_t>(records);
  kitstate.nodeno = static_cast<uint8_t>(pick >> 3);
  kitstate.progcount = static_cast<uint16_t>(pick >> 4);  // may claim more names than there are
  kitstate.prognames = {"TALLIX", "", "DIALDEX"};
  puttext(kitstate.datapath, dir);
  puttext(kitstate.opname, "The Sysop");
  puttext(kitstate.chatname, "The Guru");
  kitstate.nodehandle =
      platform::openfile(disk, dir + "NODE.DAB", platform::ReadWrite, platform::Share::DenyNone).file;

  for (size_t i = 0; i < records; ++i) {
    std::array<unsigned char, noderecsize> b{};
    std::copy(data + i * noderecsize, data + (i + 1) * noderecsize, b.begin());
    noderec r = decodenoderec(b);
    if (encodenoderec(r) != b) __builtin_trap();
    shownode(static_cast<uint8_t>(i + 1), r);
  }
  int listed = listnodes(pick & 1);
  if (listed < 0 || static_cast<size_t>(listed) > records) __builtin_trap();
  kitstate.nodehandle.close();
  resetkitstate();
  return 0;
}
