// A small kit door for end-to-end tests of the line editor, the node list, the message dialogue
// and the message poll:
//   kitprobe <nodedir> edit <max> <mode> [calls]   editline, then RESULT and CARRY lines
//   kitprobe <nodedir> prompt                      a coloured prompt edited with the field bar
//   kitprobe <nodedir> list | page | poll          listnodes(1), pagenode(), pollnode() loop
// mode is a number (0x.. for hex). Results are written as [bytes] with \xNN for non-printables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doorkit/editor.h"
#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/messages.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "doorkit/start.h"
#include "doorkit/timers.h"
#include "platform/posixfs.h"

using namespace doorkit;

namespace {

platform::PosixFileSystem& posix = platform::systemfiles();

std::string shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

int editcalls(int max, uint16_t mode, int calls) {
  for (int i = 1; i <= calls; ++i) {
    printcoded("\x01" "n" "\x01" "h" "\x01" "cLine %d: " "\x01" "n", i);
    std::array<char, 256> buf{};
    if (mode & keeptext) std::strcpy(buf.data(), "kept text");
    uint16_t n = editline(std::span<char>(buf.data(), static_cast<size_t>(max) + 1), max, mode);
    std::string result = shown(std::string_view(buf.data(), std::strlen(buf.data())));
    std::string carry = shown(textof(kitstate.carrytext));
    printraw("\r\nRESULT %u [%s]\r\nCARRY [%s]\r\n", static_cast<unsigned>(n), result.c_str(),
             carry.c_str());
  }
  emitcoded("DONE\r\n");
  waitkey(0);
  return 0;
}

int prompt() {
  printcoded("\x01" "n" "\x01" "h" "\x01" "yYour name: " "\x01" "n");
  std::array<char, 41> buf{};
  uint16_t n = editline(buf, 40, fieldbar);
  printraw("RESULT %u [%s]\r\n", static_cast<unsigned>(n), shown(buf.data()).c_str());
  emitcoded("DONE\r\n");
  waitkey(0);
  return 0;
}

int pollloop() {
  emitcoded("POLLING\r\n");
  // Five minutes of polls at the most: longer than any test waits for a message.
  for (int turn = 0; turn < 3000; ++turn) {
    pollnode();
    delayms(100);
    if (pollkey() == 'q') break;
  }
  emitcoded("DONE\r\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kitprobe <nodedir> edit|prompt|list|page|poll ...\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '\\';
  puttext(kitstate.nodepath, dir);
  kitstate.files = &posix;
  kitstart();
  std::string cmd = argv[2];
  if (cmd == "edit" && argc >= 5) {
    int calls = argc >= 6 ? std::atoi(argv[5]) : 1;
    enddoor(editcalls(std::atoi(argv[3]), static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 0)), calls));
  }
  if (cmd == "prompt") enddoor(prompt());
  if (cmd == "list") {
    int n = listnodes(1);
    printraw("COUNT %d\r\nDONE\r\n", n);
    waitkey(0);
    enddoor(0);
  }
  if (cmd == "page") {
    pagenode();
    emitcoded("DONE\r\n");
    waitkey(0);
    enddoor(0);
  }
  if (cmd == "poll") enddoor(pollloop());
  std::fprintf(stderr, "kitprobe: unknown command %s\n", cmd.c_str());
  return 2;
}
