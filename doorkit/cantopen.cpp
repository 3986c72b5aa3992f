#include "doorkit/cantopen.h"

#include <cerrno>

#include "doorkit/output.h"
#include "platform/eventlog.h"

namespace doorkit {
namespace {

std::string notice(std::string_view verb, std::string_view file) {
  return "\r\n\r\n\x01" "h\x01" "r\x01" "iCan't " + std::string(verb) + " \"" + std::string(file) + "\" file!";
}

// After the notice of a file refused because this node's view of it is older than the server's.
constexpr std::string_view staleview =
    "\r\n\x01" "h\x01" "rAnother node's changes are not seen here yet (the shared directory's cache); nothing was written.";

}  // namespace

void cantopen(std::string_view file) {
  std::string text = notice("open", file);
  emitcoded(text);
  platform::logerror(shownpart(text), platform::FileResult{0, platform::FileOp::Open, std::string(file)});
}

std::string cantdotext(const platform::FileResult& failure) {
  return notice(platform::opverb(failure.op), failure.name());
}

void cantdo(const platform::FileResult& failure) {
  std::string text = cantdotext(failure);
  emitcoded(text);
  platform::logerror(shownpart(text), failure);
  // The voting files' and the board list's check for a network client that serves old data.
  if (failure.err == ESTALE) {
    emitcoded(staleview);
    logshownerror(staleview);
  }
}

void logshownerror(std::string_view coded) { platform::logevent("error", {{"text", shownpart(coded)}}); }

std::string shownpart(std::string_view coded) {
  std::string shown;
  for (std::size_t i = 0; i < coded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(coded[i]);
    if (c == 0x01) {
      ++i;  // the code character
    } else if (c >= ' ') {
      shown += static_cast<char>(c);
    } else if (c == '\n' && !shown.empty() && shown.back() != ' ') {
      shown += ' ';
    }
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

}  // namespace doorkit
