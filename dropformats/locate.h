// Where a door finds its drop file, and reading one that another host wrote.
//
// In the node directory (Dialdex: the current directory) the first of these that is there:
// XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFO1.DEF. Or the file --dropfile names, whose kind its
// bare name says: XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFO.DEF or DORINFOn.DEF (any case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dropformats/dropinfo.h"
#include "platform/files.h"

namespace dropformats {

struct droplocation {
  dropkind kind = dropkind::xtrn;
  std::string path;
  uint32_t node = 1;  // DORINFOn.DEF: n (DORINFO.DEF: 1)
};

// The kind of drop file a path's bare name says; nullopt for any other name.
std::optional<droplocation> kindofname(std::string_view path);

// The first of DOOR32.SYS, DOOR.SYS, DORINFO1.DEF in `dir` (ending in a separator, or empty
// for the current directory); nullopt when none is there. XTRN.DAT, which comes before them,
// is the doors' own first look.
std::optional<droplocation> findotherdrop(platform::FileSystem& fs, std::string_view dir);

// A drop file larger than this is not one.
inline constexpr std::size_t dropbytesmost = 65536;

enum class dropstatus { ok, cantopen, cantread, damaged };

// Reads and checks a drop file of another host (not XTRN.DAT). damaged: `fault` says why;
// cantopen, cantread: `io` (when given) has the failure.
dropstatus readotherdrop(platform::FileSystem& fs, const droplocation& where, std::size_t namemost,
                         dropinfo& info, dropfault& fault, platform::FileResult* io = nullptr);

// The one line a door shows a sysop for a damaged drop file (no line end).
std::string faulttext(std::string_view shownpath, const dropfault& fault);

}  // namespace dropformats
