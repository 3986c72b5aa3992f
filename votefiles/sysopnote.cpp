/*
 * Packs a message, its receiver and the size of what already waits for that receiver into one byte
 * string, and later unpacks the string to send the message. On a repeated run the recorded size
 * decides whether sending is still needed.
 */
#include "votefiles/sysopnote.h"

#include "doorkit/messages.h"
#include "votefiles/store.h"

namespace voting {
namespace {

// user (2), bytes waiting before (8), then the text; little-endian.
constexpr std::size_t noteheader = 10;

// The search starts at `before`, so an equal text that waited earlier doesn't count. With `before`
// 100, a file of 99 bytes counts as delivered, while one of exactly 100 has nothing new and the
// text is sent.
bool delivered(uint16_t user, int64_t before, std::string_view text) {
  std::string waiting;
  if (!doorkit::peekusermsgs(user, waiting)) return false;
  if (static_cast<int64_t>(waiting.size()) < before) return true;  // read and emptied since
  return waiting.find(text, static_cast<std::size_t>(before)) != std::string::npos;
}

bool sendnote(std::string_view note, bool again) {
  // A header with no text after it is refused.
  if (note.size() <= noteheader) return false;
  auto byte = [&](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(note[i])); };
  auto user = static_cast<uint16_t>(byte(0) | byte(1) << 8);
  uint64_t before = 0;
  for (int i = 0; i < 8; ++i) before |= byte(2 + i) << (8 * i);
  std::string_view text = note.substr(noteheader);
  if (again && delivered(user, static_cast<int64_t>(before), text)) return true;
  return doorkit::sendusermsg(user, text, true);
}

}  // namespace

std::string sysopnote(uint16_t user, std::string_view text) {
  std::string waiting;
  int64_t before = doorkit::peekusermsgs(user, waiting) ? static_cast<int64_t>(waiting.size()) : 0;
  std::string note;
  note += static_cast<char>(user & 0xFF);
  note += static_cast<char>(user >> 8);
  for (int i = 0; i < 8; ++i) note += static_cast<char>((static_cast<uint64_t>(before) >> (8 * i)) & 0xFF);
  // The text is cut so that header and text together fit in `notemax` bytes.
  note += text.substr(0, notemax - noteheader);
  return note;
}

void installsysopnotes() { setnotesender(sendnote); }

}  // namespace voting
