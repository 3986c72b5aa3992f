// The message readers on arbitrary message files: the input is written as this user's and
// this node's message file, both are read and shown with their Ctrl-A codes acting. A file
// that could be read is emptied; one too long to read keeps every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/messages.h"
#include "doorkit/nodes.h"
#include "platform/fakes.h"
#include "platform/files.h"
#include "platform/testing/memoryfs.h"
#include "tests/fuzz/answering.h"

namespace {

// The board's files live on an in-memory disk.
platform::testing::MemoryFileSystem disk;

std::string boarddir() { return "/board/"; }

std::string contents(const std::string& path) { return disk.get(path).value_or(""); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace doorkit;
  static platform::FakeClock clock;
  std::string dir = boarddir();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Answering console;
  resetkitstate();
  kitstate.console = &console;
  kitstate.clock = &clock;
  kitstate.files = &disk;
  kitstate.termflags = size > 0 ? (data[0] & 3) : 3;
  kitstate.shownattr = 7;
  kitstate.pagelines = 24;
  kitstate.nodecount = 1;
  kitstate.nodeno = 1;
  puttext(kitstate.datapath, dir);
  {
    noderec own;
    own.state = doorkit::noderec::stateinuse;
    own.nodeuser = 2;
    own.flags = noderec::usermsg | noderec::nodemsg;
    auto b = encodenoderec(own);
    disk.put(dir + "NODE.DAB", std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    disk.put(dir + "MSGS/0002.MSG", text);
    disk.put(dir + "MSGS/N001.MSG", text);
  }
  kitstate.nodehandle =
      platform::openfile(disk, dir + "NODE.DAB", platform::ReadWrite, platform::Share::DenyNone).file;
  readusermsgs(2);
  readnodemsgs();
  bool readable = size < 32768;
  for (const char* name : {"MSGS/0002.MSG", "MSGS/N001.MSG"}) {
    std::string left = contents(dir + name);
    if (readable ? !left.empty() : left != text) __builtin_trap();
  }
  kitstate.nodehandle.close();
  resetkitstate();
  return 0;
}
