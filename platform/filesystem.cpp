/*
 * Looks a name up caselessly by scanning a full readdir listing.
 */
#include "platform/filesystem.h"

#include "platform/asciicase.h"

namespace platform {

int FileSystem::findcaseless(const std::string& path, std::string_view name, std::string& found) {
  found.clear();
  std::vector<std::string> names;
  if (int err = readdir(path, names)) return err;
  for (const std::string& entry : names) {
    if (entry == name) {
      found = entry;
      break;
    }
    // No break here: an exact spelling later in the listing must still win.
    if (found.empty() && samecaseless(entry, name)) found = entry;
  }
  return 0;
}

}  // namespace platform
