#include "doorkit/otherdrop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "doorkit/kitstate.h"
#include "doorkit/start.h"
#include "doorkit/textformat.h"
#include "dropformats/callerline.h"
#include "platform/pathtext.h"
#include "platform/process.h"
#include "platform/programoptions.h"

namespace doorkit {
namespace {

// What the kit keeps of a caller's name: callername's field.
constexpr std::size_t namemost = 25;

[[noreturn]] void failure(const std::string& text) {
  kitconsole().write(text);
  enddoor(1);
}

// Before the console is set up, nothing may be written to a line that may not be the caller's:
// the host's standard error gets the reason.
[[noreturn]] void linefailure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  platform::exitprogram(1);
}

}  // namespace

std::optional<dropformats::droplocation> otherdropfile() {
  const std::string& named = platform::dropfileoption();
  if (!named.empty()) {
    std::optional<dropformats::droplocation> where = dropformats::kindofname(named);
    if (!where) {
      linefailure("Unknown kind of drop file " + named +
                  ": its name must be XTRN.DAT, DOOR32.SYS, DOOR.SYS or DORINFOn.DEF");
    }
    if (where->kind == dropformats::dropkind::xtrn) return std::nullopt;
    return where;
  }
  return std::nullopt;
}

void takeotherdrop(const dropformats::droplocation& where) {
  dropformats::dropinfo info;
  dropformats::dropfault fault;
  const std::string shown = platform::shownpath(where.path);
  switch (dropformats::readotherdrop(kitfiles(), where, namemost, info, fault)) {
    case dropformats::dropstatus::ok: break;
    case dropformats::dropstatus::cantopen: failure(formatted("Can't open %s\n", shown.c_str()));
    case dropformats::dropstatus::cantread: failure(formatted("Can't read %s\n", shown.c_str()));
    case dropformats::dropstatus::damaged: failure(dropformats::faulttext(shown, fault) + "\n");
  }
  if (std::string refused = dropformats::takecallerline(info); !refused.empty())
    linefailure(shown + ": " + refused);
  takedropinfo(info);
}

void takedropinfo(const dropformats::dropinfo& info) {
  KitState& k = kitstate;
  puttext(k.callername, info.callername);
  puttext(k.boardname, info.boardname);
  puttext(k.opname, info.sysopname);
  puttext(k.chatname, info.sysopname);
  k.ctlpath[0] = '\0';
  k.datapath[0] = '\0';
  k.nodeno = static_cast<uint8_t>(info.node);
  k.nodecount = k.nodeno;  // the other nodes are not known
  k.secsleft = static_cast<uint16_t>(std::min<uint32_t>(info.secondsleft, 65535));
  k.termflags = info.ansi ? termansi | termcolour : 0;
  k.pagelines = static_cast<int8_t>(std::min<uint32_t>(info.screenlines, 127));
  // Levels above the kit's field stay a sysop's level instead of wrapping round to nothing.
  k.seclevel = static_cast<int8_t>(std::min<uint32_t>(info.seclevel, 127));
  k.callerno = static_cast<uint16_t>(info.userno);
  k.baud = info.baud;
  k.statuswatch = 0;
  k.progcount = 0;
  k.prognames.clear();
  k.nohostservices = true;
}

}  // namespace doorkit
