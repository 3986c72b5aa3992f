// A door on the kit alone, for end-to-end tests and the benchmarks of the key wait and output.
//
//   kitdriver NODEDIR echo         kitstart, then echo every key until q (exit 0)
//   kitdriver NODEDIR pause        kitstart, then lines until the page pause, then as echo
//   kitdriver NODEDIR emit BYTES   kitstart, then BYTES (rounded up to a line) of colour-coded
//                                  text, exit 0
//   kitdriver NODEDIR nopen FILE   kitstart, then nopen FILE for writing and hold it; as echo
//
// Except in emit (timed against cat), an exit hook writes NODEDIR/EXITED holding "exit hook
// ran" on every way out, so a test can see that the door put its files in order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "platform/files.h"
#include "platform/posixfs.h"
#include "platform/process.h"
#include "platform/replace.h"

namespace {

platform::PosixFileSystem& posix = platform::systemfiles();

using namespace doorkit;

[[noreturn]] void echoloop() {
  for (;;) {
    unsigned char key = waitkey(0);
    if (key == 'q') enddoor(0);
    emitchar(key);
  }
}

void emit(long bytes) {
  long sent = 0;
  for (int line = 1; sent < bytes; ++line) {
    char text[160];
    int n = std::snprintf(text, sizeof text,
                          "\x01" "h" "\x01" "c" "Line %5d " "\x01" "n" "\x01" "g"
                          "of the coded text, " "\x01" "y" "in colour" "\x01" "n"
                          " for the output benchmark.\r\n",
                          line);
    emitcoded(std::string_view(text, static_cast<std::size_t>(n)));
    sent += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kitdriver NODEDIR echo|pause|emit BYTES|nopen FILE\n");
    return 2;
  }
  std::string node = argv[1];
  if (node.back() != '/' && node.back() != '\\') node += '\\';
  puttext(kitstate.nodepath, node);
  const std::string mode = argv[2];
  const std::string marker = node + "EXITED";
  if (mode != "emit") {
    platform::atprogramexit([marker] { platform::replacefile(posix, marker, "exit hook ran\n"); });
  }
  kitstate.files = &posix;
  kitstart();
  if (mode == "emit" && argc > 3) {
    emit(std::atol(argv[3]));
    enddoor(0);
  }
  if (mode == "pause") {
    for (int i = 1; i < 40; ++i) printcoded("line %d\n", i);
  }
  platform::File held;
  if (mode == "nopen" && argc > 3) {
    held = nopen(argv[3], platform::WriteOnly | platform::Create | platform::Append);
    printcoded(held.isopen() ? "holding\r\n" : "not opened\r\n");
  }
  echoloop();
}
