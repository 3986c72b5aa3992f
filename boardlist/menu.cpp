#include "boardlist/menu.h"

#include "boardlist/adddelete.h"
#include "boardlist/listview.h"
#include "boardlist/screens.h"
#include "boardlist/sortcommand.h"
#include "colorcodes/colorcodes.h"
#include "platform/asciicase.h"

namespace boardlist {
namespace {

using colorcodes::putcoded;
using colorcodes::putcodedln;

constexpr unsigned char ctrlt = 0x14;

// Runs the command of a key; false when the key means nothing here.
bool dispatch(unsigned char key, bool& quit) {
  switch (platform::upperascii(key)) {
    case 'L': listboards(); return true;
    case 'V': viewboard(); return true;
    case 'A': addboard(); return true;
    case 'D': deleteboard(); return true;
    case 'S': sortboards(); return true;
    case 'Q': quit = confirmquit(); return true;
    case '?': showhelp(); return true;
    case '@': showsysinfo(); return true;
    case ctrlt: showtime(); return true;
    default: return false;
  }
}

}  // namespace

void mainmenu() {
  bool quit = false;
  while (!quit) {
    colorcodes::crlf();
    putcodedln("~ADial Dex~B - ~AMain Menu~B");
    putcoded("Command\xAF ");
    // Keys without a command are passed over silently; the prompt stays as it is.
    while (!dispatch(colorcodes::fetchanswer(), quit)) {
    }
  }
}

bool confirmquit() {
  putcodedln("~AQuit~B");
  colorcodes::crlf();
  putcoded("~AAre you sure you wish to exit?~B [~Ay~B/~AN~B] ");
  if (platform::upperascii(colorcodes::fetchanswer()) == 'Y') {
    putcodedln("~AYes~B");
    return true;
  }
  putcodedln("~ANo~B");
  return false;
}

}  // namespace boardlist
