#include "doorkit/start.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <string>

#include "doorkit/cantopen.h"
#include "doorkit/dropfiles.h"
#include "doorkit/keys.h"
#include "doorkit/kitstate.h"
#include "doorkit/lockwait.h"
#include "doorkit/otherdrop.h"
#include "doorkit/output.h"
#include "doorkit/textformat.h"
#include "doorkit/timers.h"
#include "platform/idlelimit.h"
#include "platform/pathtext.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/waitlog.h"
#include "platform/programoptions.h"

namespace doorkit {
namespace {

// A failure before the terminal is set up goes to the console as it is, then the door ends.
[[noreturn]] void startfailure(const std::string& text) {
  kitconsole().write(text);
  logshownerror(text);
  enddoor(1);
}

// XTRN.DAT: the one --dropfile names, or the node directory's.
std::string xtrnpath(const std::string& node) {
  const std::string& named = platform::dropfileoption();
  return named.empty() ? node + "XTRN.DAT" : named;
}

// What the reading of XTRN.DAT gave, told on the console; then INTRQTRX.DAT.
void tellxtrn(const std::string& node, const DropOutcome& drop) {
  switch (drop.result) {
    case DropResult::Ok: break;
    case DropResult::CantOpen:
      startfailure(formatted("Can't open %s\n", platform::shownpath(xtrnpath(node)).c_str()));
    case DropResult::CantRead:
      startfailure(formatted("Can't read %s\n", platform::shownpath(xtrnpath(node)).c_str()));
    case DropResult::NoMemoryList:
      startfailure("Allocation error 1: " + std::to_string(drop.bytes) + "\r\n");
    case DropResult::NoMemoryName:
      startfailure("Allocation error 2 (" + std::to_string(drop.index) + "): " +
                   std::to_string(drop.bytes) + "\r\n");
  }

  const std::string override = node + "INTRQTRX.DAT";
  const std::string found = platform::findseldomfile(kitfiles(), override);
  if (!found.empty()) {
    DropResult read = readintrqtrx(found);
    const std::string shown = platform::shownpath(override);
    if (read == DropResult::CantOpen) startfailure(formatted("Can't open %s\n", shown.c_str()));
    if (read == DropResult::CantRead) startfailure(formatted("Can't read %s\n", shown.c_str()));
  }
}

// NODE.DAB for the run, and the record width of USER\NAME.DAT.
void opennodeservices() {
  KitState& k = kitstate;
  const std::string nodefile = std::string(textof(k.ctlpath)) + "NODE.DAB";
  platform::OpenResult opened =
      platform::openfile(kitfiles(), nodefile, platform::ReadWrite | platform::NoFollow, platform::Share::DenyNone);
  if (!opened.file.isopen()) {
    std::string text = formatted("\r\n\aError opening %s\r\n", platform::shownpath(nodefile).c_str());
    printcoded("%s", text.c_str());
    platform::logerror(shownpart(text), opened.result);
    enddoor(1);
  }
  k.nodehandle = std::move(opened.file);

  const std::string names = std::string(textof(k.datapath)) + "USER\\NAME.DAT";
  platform::File namefile = nopen(names, platform::ReadOnly | platform::NoFollow);
  if (!namefile.isopen()) {
    startfailure(formatted("\r\n\aError opening %s\r\n", platform::shownpath(names).c_str()));
  }
  std::array<unsigned char, 26> head{};
  std::size_t got = 0;
  namefile.read(head, got);
  namefile.close();
  k.namewidth = head[25] == '\r' ? 25 : 30;
}


}  // namespace

void kitstart() {
  KitState& k = kitstate;
  platform::installsignals();  // Ctrl-Break becomes breakhit at the next key poll or output
  const std::string node(textof(k.nodepath));
  // A host of another kind may hand the door the caller's line in its drop file: that file is
  // read before the console is set up on the line.
  std::optional<dropformats::droplocation> other = otherdropfile();
  DropOutcome xtrn;
  if (!other) {
    // XTRN.DAT first; only a node directory without one is searched for the others.
    const std::string path = xtrnpath(node);
    xtrn = readxtrn(path);
    if (xtrn.result == DropResult::CantOpen && platform::dropfileoption().empty() && !filefound(path))
      other = dropformats::findotherdrop(kitfiles(), node);
  }
  if (other) takeotherdrop(*other);
  // The caller's line is set up before anything else: a terminal goes into raw mode (its
  // signal keys off) now, not at the first screen after the drop files and NODE.DAB.
  kitconsole();
  installlockwait();
  k.dvversion = 0;
  if (!other) tellxtrn(node, xtrn);
  platform::setwaitnode(k.nodeno);
  platform::setlogcaller(k.nodeno, k.callerno, textof(k.callername));
  platform::logstart();

  k.doorstart = static_cast<int32_t>(kitclock().wallseconds());
  k.carrytext[0] = '\0';
  setcolour(attrnormal);
  k.hotcolour = colourwhite;
  k.menucolour = colourgreen;
  k.idlelimit = static_cast<uint16_t>(std::min<int64_t>(platform::idlelimitseconds(), 65535));
  k.idlewarn = static_cast<uint16_t>(k.idlelimit / 2);
  k.linesshown = 0;
  k.atpagetop = 0;
  k.lastnode = 0;
  k.aborted = 0;

  if (other) {
    k.namewidth = 25;
    return;
  }
  opennodeservices();
}

platform::File nopen(std::string_view path, unsigned access, std::string_view modelpath) {
  const platform::Share share = (access & platform::AccessMask) == platform::ReadOnly
                                    ? platform::Share::DenyWrite
                                    : platform::Share::DenyAll;
  int refusals = 0;
  int64_t firstrefusal = 0;
  platform::OpenResult opened;
  for (;;) {
    opened = platform::openfile(kitfiles(), path, access, share, modelpath);
    if (!opened.result.denied()) break;
    if (refusals == 0) firstrefusal = kitclock().monotonicms();
    if (++refusals > 50) break;
    if (refusals > 10) delayms(50);
  }
  // How long other nodes kept the file, for the wait log.
  if (refusals > 0) {
    platform::notewaitforfile(path, kitclock().monotonicms() - firstrefusal,
                              opened.file.isopen() ? "" : " gave up");
  }
  if (refusals >= 26 && refusals <= 50) {
    printcoded("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", platform::shownpath(path).c_str(),
               refusals);
  }
  if (refusals > 50) emitcoded("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
  if (!opened.file.isopen()) return platform::File();
  return std::move(opened.file);
}

int cleanline(char* text) {
  if (char* tab = std::strchr(text, '\t')) *tab = '\0';
  // Read as signed, bytes from 128 up are negative and so fall under the same <= 32 test. "Bob
  // \t7" is cut to "Bob " and then to "Bob", giving 3.
  std::size_t n = std::strlen(text);
  while (n > 0 && static_cast<signed char>(text[n - 1]) <= 32) text[--n] = '\0';
  return static_cast<int>(n);
}

bool filefound(std::string_view path) { return platform::isordinaryfile(kitfiles(), path); }

int32_t filebytes(std::string_view path) {
  int64_t n = platform::filelength(kitfiles(), path);
  if (n < 0) return -1;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The largest value has 10 digits; with 3 commas and the NUL that fills the 14 bytes exactly.
const char* commanum(uint32_t value, std::array<char, 14>& buffer) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Seven digits take (7 - 1) / 3 = 2 commas, so 9 characters. Digits are held lowest first, and
  // the text is filled from its end.
  int len = n + (n - 1) / 3;
  buffer[len] = '\0';
  int at = len;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % 3 == 0) buffer[--at] = ',';
    buffer[--at] = digits[i];
  }
  return buffer.data();
}

uint32_t hexvalue(std::string_view text) {
  uint32_t value = 0;
  for (char ch : text) {
    if (ch == '\0' || ch == ' ') break;
    // Setting 0x20 folds capitals into small letters and leaves 0 to 9 alone. F becomes 0x66, and
    // 6 + 9 = 15, so "1F" gives 31. Only the low 32 bits of a long text remain.
    unsigned c = static_cast<unsigned char>(ch) | 0x20u;
    unsigned digit = (c & 0x0F) + ((c & 0x40) ? 9 : 0);
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace doorkit
