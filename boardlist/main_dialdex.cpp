// Dialdex, the board list door. Started by the host with no arguments in the directory that
// holds XTRN.DAT, DIALDEX.DAT and COLORS.DAT.
#include <cstdio>
#include <new>
#include <string>

#include "boardlist/startup.h"
#include "colorcodes/console.h"
#include "platform/iooptions.h"

int main(int argc, char** argv) {
  std::string error;
  for (int i = 1; i < argc && platform::takeiooption(argv[i], error); ++i) {
  }
  if (!error.empty()) {
    std::fprintf(stderr, "dialdex: %s\n", error.c_str());
    return 1;
  }
  platform::applyiooptions();
  int code = 0;
  try {
    code = boardlist::rundialdex();
  } catch (const std::bad_alloc&) {
    code = 203;  // heap overflow
  }
  colorcodes::endprogram(code);
}
