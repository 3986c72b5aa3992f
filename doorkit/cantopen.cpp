/*
 * Builds the notice for a failed file operation as text with Ctrl-A colour codes, so it is sent
 * with emitcoded; cantdotext returns the same text without sending it.
 */
#include "doorkit/cantopen.h"

#include "doorkit/output.h"

namespace doorkit {
namespace {

std::string notice(std::string_view verb, std::string_view file) {
  return "\r\n\r\n\x01" "h\x01" "r\x01" "iCan't " + std::string(verb) + " \"" + std::string(file) + "\" file!";
}

}  // namespace

void cantopen(std::string_view file) { emitcoded(notice("open", file)); }

std::string cantdotext(const platform::FileResult& failure) {
  return notice(platform::opverb(failure.op), failure.name());
}

void cantdo(const platform::FileResult& failure) { emitcoded(cantdotext(failure)); }

}  // namespace doorkit
