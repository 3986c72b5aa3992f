/*
 * Settles which node directory a door uses and stores it in kitstate.nodepath, or ends the door
 * with a usage text. nodedirectory makes the choice from its parameters alone; takenodedirectory
 * feeds it the process's environment and drop file option, then acts on the result.
 */
#include "doorkit/commandline.h"

#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "platform/pathname.h"
#include "platform/process.h"
#include "platform/programoptions.h"

namespace doorkit {

nodedirresult nodedirectory(std::span<const std::string_view> args,
                            const std::optional<std::string>& env, std::string_view dropfile) {
  nodedirresult result;
  if (args.size() > 1) {
    result.error = entryerror::toomany;
    return result;
  }
  if (!args.empty()) result.nodedir = std::string(args.front());
  // A variable that is set but empty leaves nodedir empty, so the drop file is still tried.
  if (result.nodedir.empty() && env) result.nodedir = *env;
  if (result.nodedir.empty() && !dropfile.empty()) {
    std::string_view dir = platform::pathparts(dropfile).dir;
    // A bare "DOOR.SYS" has no directory part and gives "./", which already ends in a separator.
    result.nodedir = dir.empty() ? "./" : std::string(dir);
  }
  if (result.nodedir.empty()) {
    result.error = entryerror::missing;
    return result;
  }
  // Either separator counts: hosts on this system write '/'.
  char last = result.nodedir.back();
  if (last != '\\' && last != '/') result.nodedir.push_back('\\');
  // Checked after the separator is added, so it counts towards the limit. The path is cleared so
  // that a refused one never reaches the caller.
  if (result.nodedir.size() > nodepathwidth) {
    result.error = entryerror::toolong;
    result.nodedir.clear();
  }
  return result;
}

std::string usagetext(std::string_view name, entryerror error) {
  std::string usage = "Usage: " + std::string(name) + " <Node Directory>\r\n";
  switch (error) {
    case entryerror::toomany: return "Too many parameters. " + usage;
    case entryerror::toolong: return "Node directory too long. " + usage;
    case entryerror::missing: return usage;
    case entryerror::none: break;
  }
  return {};
}

void takenodedirectory(std::string_view name, std::span<const std::string_view> args) {
  nodedirresult entry =
      nodedirectory(args, platform::getenvvar("QTRXNODE"), platform::dropfileoption());
  if (entry.error == entryerror::none) {
    puttext(kitstate.nodepath, entry.nodedir);
    return;
  }
  emitcoded(usagetext(name, entry.error));
  emitcoded(usagekeytext);
  kitconsole().readbyte(-1);
  enddoor(1);
}

}  // namespace doorkit
