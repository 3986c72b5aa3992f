// Dialdex's main menu on a random key stream over the built-in list: every command, every
// dialogue and every way out the keys can reach, with nothing written to disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "boardlist/caller.h"
#include "boardlist/menu.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/colorsfile.h"
#include "platform/fakes.h"
#include "platform/signals.h"
#include "platform/testing/memoryfs.h"

namespace {

platform::testing::MemoryFileSystem disk;  // no file is there: whatever is looked for is missing

struct programend {
  int code;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    colorcodes::setendhook([](int code) { throw programend{code}; });
    colorcodes::parsecolours(colorcodes::defaultcolours(), colorcodes::colourslots());
    boardlist::caller() = {"Fuzz Caller", "Fuzz Board", "Fuzz Sysop", 50};
    return true;
  }();
  (void)ready;

  // A key stream shorter than the dialogue ends it as a hangup would; the list is not saved.
  colorcodes::setcallergone([] { throw programend{0}; });
  platform::resetsignalsfortest();
  platform::FakeConsole console;
  console.input.assign(reinterpret_cast<const char*>(data), size);
  console.closeatend = true;
  colorcodes::attachconsole(console);
  if (size > 0) boardlist::caller().callerlevel = data[0];

  boardlist::boardstate& state = boardlist::boards();
  state.files = &disk;
  state.boardlist = boardlist::parseboards(boardlist::builtinfile()).list;
  state.changes.clear();
  state.listchanged = false;

  int code = -1;
  try {
    boardlist::mainmenu();
  } catch (const programend& end) {
    code = end.code;
  }
  // The only ends a key can bring about: a confirmed quit, Ctrl-C, and the input running out.
  if (code != -1 && code != 0 && code != 255) __builtin_trap();
  if (state.boardlist.empty()) __builtin_trap();  // the built-in board can never be deleted
  bool builtin = false;
  for (std::size_t i = 0; i < state.boardlist.size(); ++i)
    builtin = builtin || state.boardlist.phone(i) == boardlist::builtinphone;
  if (!builtin) __builtin_trap();
  state.boardlist.clear();
  state.changes.clear();
  return 0;
}
