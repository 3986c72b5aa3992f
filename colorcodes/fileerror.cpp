#include "colorcodes/fileerror.h"

#include <cerrno>

#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace colorcodes {

std::string_view doserrortext(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 33: return "lock violation";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case invalidnumeric: return "invalid numeric format";
    default: return "file error";
  }
}

std::string fileerrorline(std::string_view file, int code) {
  return "~JDialdex Error " + std::to_string(code) + " (" + std::string(doserrortext(code)) +
         ") on " + platform::shownpath(file) + " - warn your sysop!~B";
}

void filefailure(std::string_view file, int code) {
  crlf();
  putcodedln(fileerrorline(file, code));
  putraw("\x1B[0m");
  endprogram(code);
}

void fileerror(std::string_view file, int err) {
  int code = platform::doserror(err != 0 ? err : EIO);
  // A failed file operation never ends as a success.
  filefailure(file, code > 0 && code <= 255 ? code : 100);
}

}  // namespace colorcodes
