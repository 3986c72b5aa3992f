#include "voting/entry.h"

#include <new>
#include <string>
#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "platform/process.h"
#include "voting/loop.h"

namespace voting {

tallixrun tallix;

namespace {

constexpr std::string_view toomany = "Too many parameters. Usage: TALLIX <Node Directory>\r\n";
constexpr std::string_view usage = "Usage: TALLIX <Node Directory>\r\n";
constexpr std::string_view toolong = "Node directory too long. Usage: TALLIX <Node Directory>\r\n";

// The kit is not started yet: the message goes out as it is and one byte is read straight from
// the console, whatever it is (a closed input counts as the key).
[[noreturn]] void usageerror(std::string_view text) {
  doorkit::emitcoded(text);
  doorkit::kitconsole().readbyte(-1);
  doorkit::enddoor(1);
}

bool endsinseparator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

nodepathresult setnodepath(int argc, char** argv) {
  std::string path;
  if (argc > 1 && argv[1] != nullptr) path = argv[1];
  if (path.empty()) {
    if (auto env = platform::getenvvar("QTRXNODE")) path = *env;
  }
  if (path.empty()) return nodepathresult::missing;
  if (!endsinseparator(path)) path += '\\';
  if (path.size() > doorkit::nodepathwidth) return nodepathresult::toolong;
  doorkit::puttext(doorkit::kitstate.nodepath, path);
  return nodepathresult::set;
}

void readconfig() {
  auto config = readconfigfile(configname);
  if (!config) {
    doorkit::printcoded("\r\n\r\n\x01" "h\x01" "r\x01" "iCan't open \"%s\" file!",
                        std::string(configname).c_str());
    doorkit::emitcoded("\r\nNotify Sysop in feedback of above error.\r\n");
    doorkit::pagepause();
    doorkit::enddoor(1);
  }
  tallix.settings = *config;
  if (tallix.settings.yesneeded > maxthreshold) tallix.settings.yesneeded = maxthreshold;
  if (tallix.settings.noneeded > maxthreshold) tallix.settings.noneeded = maxthreshold;
  tallix.removed = 0;
  tallix.mustpack = 0;
}

namespace {

[[noreturn]] void runtallix(int argc, char** argv) {
  if (argc > 2) usageerror(toomany);
  nodepathresult nodepath = setnodepath(argc, argv);
  if (nodepath == nodepathresult::missing) usageerror(usage);
  if (nodepath == nodepathresult::toolong) usageerror(toolong);
  doorkit::kitstart();
  readconfig();
  if (doorkit::kitstate.seclevel < tallix.settings.minlevel) doorkit::enddoor(0);
  if (doorkit::filefound("USERVOTE.DAT")) votingloop();
  doorkit::emitcoded("\x01" "n");
  doorkit::clearscreen();
  doorkit::enddoor(0);
}

}  // namespace

int tallixmain(int argc, char** argv) {
  try {
    runtallix(argc, argv);
  } catch (const std::bad_alloc&) {
    doorkit::emitraw("\r\nOut of memory.\r\n");
    doorkit::enddoor(1);
  }
}

}  // namespace voting
