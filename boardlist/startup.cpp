#include "boardlist/startup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "boardlist/boardfile.h"
#include "boardlist/boardsave.h"
#include "boardlist/caller.h"
#include "boardlist/dropchoice.h"
#include "boardlist/fields.h"
#include "boardlist/menu.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/colorsfile.h"
#include "colorcodes/console.h"
#include "colorcodes/fileerror.h"
#include "platform/boundedread.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/pathtext.h"
#include "platform/signals.h"

namespace boardlist {
namespace {

using colorcodes::crlf;
using colorcodes::putcoded;
using colorcodes::putcodedln;
using colorcodes::putraw;
using colorcodes::putrawln;

constexpr std::size_t droplines = 17;
constexpr std::size_t linelook = 255;  // characters of a line that are looked at
constexpr std::size_t valuemax = 39;
constexpr std::size_t dropprefixbytes = 65536;

const std::string resetcolour = "\x1B[0m";

// The first 13 lines of a drop file; missing lines are empty. Lines end with CR LF, LF or CR;
// a DOS end-of-file mark ends the text.
std::array<std::string, droplines> splitdroplines(std::string_view text) {
  if (std::size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::array<std::string, droplines> lines;
  std::size_t at = 0;
  for (std::string& line : lines) {
    if (at >= text.size()) break;
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(at, std::min(end - at, linelook));
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

[[noreturn]] void dropfilemissing() {
  crlf();
  crlf();
  putcodedln("~JDialdex Error...\a");
  putcodedln("Warn your sysop that XTRN.DAT can't be found...");
  platform::logerror("Dialdex Error... Warn your sysop that XTRN.DAT can't be found...",
                     platform::FileResult{ENOENT, platform::FileOp::Open, std::string(dropfilename)});
  putraw(resetcolour);
  crlf();
  crlf();
  colorcodes::endprogram(1);
}

void exitsequence() {
  crlf();
  if (listchanged()) {
    putcodedln("Updating data files...");
    // The save may wait for another node's save: the caller sees why.
    colorcodes::flushoutput();
    saveonquit();
  }
  const callerinfo& who = caller();
  putcodedln("Be sure to thank ~A" + shownname(who.sysopname) + "~B for installing this Dial Dex.");
  putcodedln("Returning to ~A" + shownname(who.systemname) + "~B...");
  putraw(resetcolour);
  crlf();
  crlf();
}

}  // namespace

callerinfo& caller() {
  static callerinfo info;
  return info;
}

void showbanner() {
  putraw(resetcolour);
  crlf();
  crlf();
  putraw("\x0C");
  putrawln("Dialdex - v1.2");
  putrawln("  written by Dorian Kell (The Lamplit)");
  putrawln("");
  putrawln("Loading files, please wait...");
}

std::string readdropvalue(std::string_view line) {
  line = line.substr(0, std::min(line.size(), valuemax));
  std::size_t from = !line.empty() && line[0] == '\t' ? 1 : 0;
  std::size_t tab = line.find('\t', from);
  return std::string(line.substr(from, tab == std::string_view::npos ? line.npos : tab - from));
}

uint8_t dropnumber(std::string_view value) {
  std::size_t pos = value.find_first_not_of(' ');
  if (pos == std::string_view::npos) return 0;
  uint8_t low = 0;
  if (!colorcodes::readlowbyte(value, pos, low)) return 0;
  if (value.find_first_not_of(' ', pos) != std::string_view::npos) return 0;
  return low;
}

namespace {

// A drop file of another host, read by choosedropfile.
void takeotherdrop(const dropchoice& c) {
  const std::string shown = platform::shownpath(c.other->path);
  switch (c.status) {
    case dropformats::dropstatus::ok: break;
    case dropformats::dropstatus::cantopen:
    case dropformats::dropstatus::cantread: colorcodes::fileerror(shown, c.io.err);
    case dropformats::dropstatus::damaged:
      crlf();
      crlf();
      putcodedln("~JDialdex Error...\a");
      putrawln("Warn your sysop: " + dropformats::faulttext(shown, c.fault));
      platform::logevent("damaged", {{"file", shown},
                                     {"fault", dropformats::faulttext(shown, c.fault)},
                                     {"action", "the door ended"}});
      putraw(resetcolour);
      crlf();
      crlf();
      colorcodes::endprogram(1);
  }
  callerinfo& who = caller();
  who.callername = c.info.callername;
  who.systemname = c.info.boardname;
  who.sysopname = c.info.sysopname;
  if (!c.info.ansi) ansirequired();
  who.callerlevel = static_cast<uint8_t>(std::min<uint32_t>(c.info.seclevel, 255));
  who.nodeno = static_cast<uint8_t>(c.info.node);
  who.callerno = c.info.hasuserno ? static_cast<long>(c.info.userno) : 0;
  platform::setlogcaller(who.nodeno, who.callerno, who.callername);
  platform::logstart();
}

}  // namespace

void readdropfile() {
  const dropchoice& c = chosendrop();
  if (c.other) {
    takeotherdrop(c);
    return;
  }
  const std::string& xtrn = c.xtrnpath;
  // A drop file that does not open for reading and writing is taken for missing, as always; the
  // one that does is read through that open.
  platform::File file = takechosenxtrn();
  if (!file.isopen()) file = platform::openfile(boardfiles(), xtrn, platform::ReadWrite, platform::Share::DenyNone).file;
  if (!file.isopen()) dropfilemissing();
  std::string text;
  // Only the first 13 lines are used: a host's drop file has them within its first bytes, and a
  // drop file of any size is read no further than that.
  if (platform::FileResult read = platform::readprefix(file, dropprefixbytes, text); !read)
    colorcodes::fileerror(xtrn, read.err);
  file.close();
  auto lines = splitdroplines(text);
  callerinfo& who = caller();
  who.callername = readdropvalue(lines[0]);
  who.systemname = readdropvalue(lines[1]);
  who.sysopname = readdropvalue(lines[2]);
  if (readdropvalue(lines[9]) != "Yes") ansirequired();
  who.callerlevel = dropnumber(readdropvalue(lines[12]));
  who.nodeno = dropnumber(readdropvalue(lines[7]));
  who.callerno = std::atol(readdropvalue(lines[16]).c_str());
  platform::setlogcaller(who.nodeno, who.callerno, who.callername);
  platform::logstart();
}

void ansirequired() {
  crlf();
  crlf();
  putraw("\x0C");
  putrawln("  Sorry, this program requires ANSI Graphics support.  Later versions may have");
  putrawln("mono or ascii support.");
  crlf();
  crlf();
  crlf();
  putrawln("Returning to " + shownname(caller().systemname) + "...");
  colorcodes::endprogram(0);
}

int rundialdex(platform::FileSystem& files) {
  boards().files = &files;
  openlistlog();
  platform::installsignals();
  choosedropfile();
  colorcodes::colourinit();
  // A caller who hangs up, or a host that ends the door, keeps what was confirmed.
  colorcodes::setcallergone([] { saveboards(); });
  // The banner goes out with the first screen, in one write, unless a step before it takes a
  // moment (a file to make, a long list to read): that step hands it to the caller first.
  showbanner();
  colorcodes::loadcolours(files);
  readdropfile();
  loadboards();
  putcoded("~BAll done!");
  colorcodes::ansiclear();
  mainmenu();
  exitsequence();
  return 0;
}

}  // namespace boardlist
