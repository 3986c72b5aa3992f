#include "boardlist/dropchoice.h"

#include <cstdio>
#include <utility>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "dropformats/callerline.h"
#include "platform/pathtext.h"
#include "platform/process.h"
#include "platform/programoptions.h"

namespace boardlist {
namespace {

// Dialdex keeps a caller's name of at most 39 characters.
constexpr std::size_t namemost = 39;

dropchoice& choice() {
  static dropchoice c;
  return c;
}

[[noreturn]] void refused(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  platform::exitprogram(1);
}

}  // namespace

void choosedropfile() {
  dropchoice& c = choice();
  const std::string& named = platform::dropfileoption();
  if (!named.empty()) {
    c.other = dropformats::kindofname(named);
    if (!c.other) {
      refused("Unknown kind of drop file " + named +
              ": its name must be XTRN.DAT, DOOR32.SYS, DOOR.SYS or DORINFOn.DEF");
    }
    if (c.other->kind == dropformats::dropkind::xtrn) {
      c.xtrnpath = named;
      c.other.reset();
    }
  } else {
    // The XTRN.DAT that opens as readdropfile reads it is an ordinary file: only one that does
    // not is looked at by name, before the drop files of other hosts are looked for.
    c.xtrn = platform::openfile(boardfiles(), c.xtrnpath, platform::ReadWrite, platform::Share::DenyNone).file;
    if (!c.xtrn.isopen() && !platform::isordinaryfile(boardfiles(), c.xtrnpath))
      c.other = dropformats::findotherdrop(boardfiles(), "");
  }
  if (!c.other) return;
  c.status = dropformats::readotherdrop(boardfiles(), *c.other, namemost, c.info, c.fault, &c.io);
  if (c.status != dropformats::dropstatus::ok) return;
  if (std::string why = dropformats::takecallerline(c.info); !why.empty())
    refused(platform::shownpath(c.other->path) + ": " + why);
}

const dropchoice& chosendrop() { return choice(); }

platform::File takechosenxtrn() { return std::move(choice().xtrn); }

}  // namespace boardlist
