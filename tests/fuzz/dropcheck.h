// What every reader of another host's drop file must give for any bytes: a refusal that names a
// line of the file, or values within their ranges, a name that fits its field and holds no
// control byte; and a kit state made from them whose texts end within their fields.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doorkit/kitstate.h"
#include "doorkit/otherdrop.h"
#include "dropformats/dropinfo.h"

inline void checktextfield(std::string_view text, std::size_t most) {
  if (text.size() > most) std::abort();
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) std::abort();
  }
}

// `lines`: the most lines the format has, for the fault's line number.
inline void checkdropread(bool ok, const dropformats::dropinfo& info, const dropformats::dropfault& fault,
                          std::size_t namemost, int lines) {
  if (!ok) {
    if (fault.line < 0 || fault.line > lines || fault.what.empty()) std::abort();
    return;
  }
  if (info.callername.empty()) std::abort();
  checktextfield(info.callername, namemost);
  checktextfield(info.boardname, 80);
  checktextfield(info.sysopname, 161);
  if (info.node < 1 || info.node > 255 || info.userno > 65535 || info.seclevel > 65535) std::abort();
  if (info.comm != dropformats::commtype::local && info.comm != dropformats::commtype::serial &&
      info.comm != dropformats::commtype::telnet)
    std::abort();

  doorkit::resetkitstate();
  doorkit::takedropinfo(info);
  const doorkit::KitState& k = doorkit::kitstate;
  // A name the reader let through for the kit's field is kept whole (Dialdex's is wider).
  if (namemost <= 25 && doorkit::textof(k.callername) != info.callername) std::abort();
  if (k.nodeno != info.node || k.seclevel < 0 || k.pagelines < 0 || !k.nohostservices) std::abort();
}
