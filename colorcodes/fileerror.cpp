/*
 * Turns a failed file operation into the program's end. filefailure starts from a DOS error number
 * and fileerror from an errno value, which it maps to one; both meet in endonfailure. There a
 * single coded line is built, shown to the caller in colour, logged in plain form, and the number
 * becomes the exit code.
 */
#include "colorcodes/fileerror.h"

#include <cerrno>

#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"
#include "platform/doserrors.h"
#include "platform/eventlog.h"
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

namespace {

// The line as the caller reads it: tilde codes and bells left out.
std::string plainline(std::string_view coded) {
  std::string plain;
  for (std::size_t i = 0; i < coded.size(); ++i) {
    // Only a tilde followed by A to L is dropped with its letter; other tildes stay. The unsigned
    // cast keeps bytes from 80h up, which a signed char would make negative and lose.
    if (coded[i] == '~' && i + 1 < coded.size() && coded[i + 1] >= 'A' && coded[i + 1] <= 'L') {
      ++i;
    } else if (static_cast<unsigned char>(coded[i]) >= ' ') {
      plain += coded[i];
    }
  }
  return plain;
}

[[noreturn]] void endonfailure(std::string_view file, int code, const platform::FileResult& why) {
  crlf();
  std::string line = fileerrorline(file, code);
  putcodedln(line);
  // The line ends in slot B's colour, so the terminal's attributes are reset before the program
  // goes.
  putraw("\x1B[0m");
  // Logging comes before endprogram, which does not return.
  platform::logerror(plainline(line), why);
  endprogram(code);
}

}  // namespace

void filefailure(std::string_view file, int code) {
  endonfailure(file, code, platform::FileResult{0, platform::FileOp::None, std::string(file)});
}

void fileerror(std::string_view file, int err, platform::FileOp op) {
  // A zero err is mapped as EIO, while the log gets err unchanged. The range check matters because
  // POSIX hands on only the low 8 bits of an exit status: 256 would arrive as 0.
  int code = platform::doserror(err != 0 ? err : EIO);
  // A failed file operation never ends as a success.
  endonfailure(file, code > 0 && code <= 255 ? code : platform::dos::readfault,
               platform::FileResult{err, op, std::string(file)});
}

}  // namespace colorcodes
