/*
 * Settles the kind of a drop file from its bare name, reads the file under a size limit and hands
 * the text to the reader for that kind. A droplocation carries the result of the name lookup to
 * readotherdrop; its node matters for DORINFO files, whose text does not hold one. Trouble with
 * the file itself comes back as a FileResult, trouble with its contents as a dropfault, which
 * faulttext makes into a message.
 */
#include "dropformats/locate.h"

#include <array>
#include <cerrno>

#include "dropformats/readers.h"
#include "platform/asciicase.h"
#include "platform/boundedread.h"
#include "platform/decimal.h"
#include "platform/pathname.h"

namespace dropformats {
namespace {

std::string uppercased(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = platform::upperascii(c);
  return out;
}

}  // namespace

std::optional<droplocation> kindofname(std::string_view path) {
  const std::string name = uppercased(platform::pathparts(path).name);
  droplocation where{dropkind::xtrn, std::string(path), 1};
  if (name == "XTRN.DAT") return where;
  if (name == "DOOR32.SYS") {
    where.kind = dropkind::door32;
    return where;
  }
  if (name == "DOOR.SYS") {
    where.kind = dropkind::doorsys;
    return where;
  }
  constexpr std::string_view head = "DORINFO", tail = ".DEF";
  // DORINFO.DEF is just the 7 + 4 characters and leaves no digits, which gives node 1 below;
  // DORINFO12.DEF leaves "12".
  if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return std::nullopt;
  std::string_view digits = std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size());
  platform::DecimalDigits d = platform::readdigits(digits);
  // Refuses DORINFOA.DEF, where the digits end before the text does. With no digits both lengths
  // are 0 and the name passes.
  if (d.length != digits.size()) return std::nullopt;
  uint64_t node = digits.empty() ? 1 : d.value;
  if (node < 1 || node > 255) return std::nullopt;
  where.kind = dropkind::dorinfo;
  where.node = static_cast<uint32_t>(node);
  return where;
}

std::optional<droplocation> findotherdrop(platform::FileSystem& fs, std::string_view dir) {
  static constexpr std::array<std::string_view, 3> names{"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"};
  for (std::string_view name : names) {
    std::string path = std::string(dir) + std::string(name);
    // kindofname knows all three names, so a file found here gives a location.
    if (platform::isordinaryfile(fs, path)) return kindofname(path);
  }
  return std::nullopt;
}

dropstatus readotherdrop(platform::FileSystem& fs, const droplocation& where, std::size_t namemost,
                         dropinfo& info, dropfault& fault, platform::FileResult* io) {
  std::string text;
  platform::FileResult read = platform::readbounded(fs, where.path, dropbytesmost, text);
  if (!read) {
    // Set ahead of the size test, so `io` is filled for a file that is too large as well.
    if (io) *io = read;
    if (read.err == EFBIG) {
      fault = {0, "larger than " + std::to_string(dropbytesmost) + " bytes"};
      return dropstatus::damaged;
    }
    return read.op == platform::FileOp::Read ? dropstatus::cantread : dropstatus::cantopen;
  }
  bool ok = false;
  switch (where.kind) {
    case dropkind::door32: ok = readdoor32(text, namemost, info, fault); break;
    case dropkind::doorsys: ok = readdoorsys(text, namemost, info, fault); break;
    case dropkind::dorinfo: ok = readdorinfo(text, namemost, where.node, info, fault); break;
    case dropkind::xtrn: return dropstatus::cantread;  // read by the doors' own reader
  }
  return ok ? dropstatus::ok : dropstatus::damaged;
}

std::string faulttext(std::string_view shownpath, const dropfault& fault) {
  std::string text = "Damaged drop file " + std::string(shownpath) + ": ";
  if (fault.line > 0) text += "line " + std::to_string(fault.line) + ": ";
  return text + fault.what;
}

}  // namespace dropformats
