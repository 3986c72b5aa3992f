/*
 * Picks the node directory from the argument or the environment value and returns it ending in a
 * separator, or empty with an error code.
 */
#include "appform/entry.h"

#include "doorkit/kitstate.h"

namespace appform {

nodedirresult nodedirectory(std::span<const std::string_view> args,
                            const std::optional<std::string>& env) {
  nodedirresult result;
  if (args.size() > 1) {
    result.error = entryerror::toomany;
    return result;
  }
  if (!args.empty()) result.nodedir = std::string(args.front());
  if (result.nodedir.empty() && env) result.nodedir = *env;
  if (result.nodedir.empty()) {
    result.error = entryerror::missing;
    return result;
  }
  // Either separator counts: hosts on this system write '/'.
  char last = result.nodedir.back();
  if (last != '\\' && last != '/') result.nodedir.push_back('\\');
  // The check comes after the separator is added, so a path of exactly nodepathwidth characters
  // without one is refused.
  if (result.nodedir.size() > doorkit::nodepathwidth) {
    result.error = entryerror::toolong;
    result.nodedir.clear();
  }
  return result;
}

}  // namespace appform
