#include "doorkit/textfiles.h"

#include <cstring>
#include <new>
#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "platform/asciicase.h"
#include "platform/pathtext.h"

namespace doorkit {
namespace {

void uppercase(char* text) {
  for (; *text != '\0'; ++text)
    *text = platform::upperascii(*text);
}

// Reads the whole file, however long, just opened: the text is shown in full.
bool readall(platform::File& f, std::string& out, const char* path) {
  int64_t length = f.sizeatopen();
  if (length < 0) length = f.size();
  if (length < 0) length = 0;
  try {
    out.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    printerror("\a\r\nPRINTFILE: Error allocating %lld bytes of memory for %s.\r\n",
               static_cast<long long>(length) + 1, platform::shownpath(path).c_str());
    return false;
  }
  size_t got = 0;
  while (got < out.size()) {
    std::size_t n = 0;
    if (!f.read(std::span<unsigned char>(reinterpret_cast<unsigned char*>(out.data()) + got,
                                         out.size() - got),
                n) ||
        n == 0)
      break;
    got += n;
  }
  out.resize(got);
  return true;
}

}  // namespace

void printfile(char* path) {
  uppercase(path);
  emitchar('\n');
  // A co-user may have put a link to a file of the door's user in its place: never shown.
  platform::File f = nopen(path, platform::ReadOnly | platform::NoFollow);
  if (!f.isopen()) {
    printerror("File not Found: %s\r\n", platform::shownpath(path).c_str());
    return;
  }
  std::string text;
  bool ok = readall(f, text, path);
  f.close();
  if (!ok) return;
  emitcoded(text);
  kitstate.aborted = 0;
}

void printfile(std::string_view path) {
  std::string copy(path);
  printfile(copy.data());
}

}  // namespace doorkit
