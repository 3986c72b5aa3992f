// Dialdex, the board list door. Started by the host with no arguments in the directory that
// holds XTRN.DAT, DIALDEX.DAT and COLORS.DAT.
#include <new>

#include "boardlist/startup.h"
#include "colorcodes/console.h"

int main() {
  int code = 0;
  try {
    code = boardlist::rundialdex();
  } catch (const std::bad_alloc&) {
    code = 203;  // heap overflow
  }
  colorcodes::endprogram(code);
}
