/*
 * Turns a failed file operation into one coloured line for the caller and an exit code. An errno
 * value is first mapped to a DOS error number, and that one number then picks the wording, is
 * printed in the line and ends the program.
 */
#include "colorcodes/fileerror.h"

#include <cerrno>

#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "platform/doserrors.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace colorcodes {

std::string_view doserrortext(int code) {
  switch (code) {
    case platform::dos::filenotfound: return "file not found";
    case platform::dos::pathnotfound: return "path not found";
    case platform::dos::toomanyfiles: return "too many open files";
    case platform::dos::accessdenied: return "access denied";
    case platform::dos::lockviolation: return "lock violation";
    case platform::dos::readfault: return "disk read error";
    case platform::dos::writefault: return "disk write error";
    case platform::dos::filenotopen: return "file not open";
    case platform::dos::badnumeric: return "invalid numeric format";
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
  // Colours are reset after the line but before endprogram, which does not return, so nothing
  // placed after it would run.
  putraw("\x1B[0m");
  endprogram(code);
}

void fileerror(std::string_view file, int err) {
  int code = platform::doserror(err != 0 ? err : EIO);
  // A failed file operation never ends as a success.
  filefailure(file, code > 0 && code <= 255 ? code : platform::dos::readfault);
}

}  // namespace colorcodes
