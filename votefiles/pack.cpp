#include "votefiles/pack.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/pathname.h"
#include "platform/replace.h"
#include "votefiles/config.h"

namespace voting {
namespace {

struct recordfile {
  std::string_view name;
  std::string_view temp;
  int64_t size;
};

constexpr std::array<recordfile, 3> recordfiles{{
    {uservotename, utempname, uservotesize},
    {whovotedname, vtempname, whovotedsize},
    {commentsname, ctempname, commentssize},
}};

constexpr int64_t copychunk = 2 << 20;

storeresult failure(const platform::FileResult& io) { return storeresult{storestatus::failed, io}; }

// Copies bytes [from, to) of `in` to the end of what has been written to `out`, a piece at a
// time, starting each piece's writing to storage at once so that the closing flush has little
// left to wait for.
platform::FileResult copyrange(platform::File& in, platform::File& out, int64_t from, int64_t to) {
  while (from < to) {
    int64_t n = std::min(to - from, copychunk);
    if (platform::FileResult copied = out.copyfrom(in, from, n); !copied) return copied;
    out.startwriteback();
    from += n;
  }
  return {};
}

// Writes `count` zero bytes at the end of what has been written to `out`.
platform::FileResult padzeros(platform::File& out, int64_t count) {
  if (count <= 0) return {};
  std::vector<unsigned char> zeros(static_cast<std::size_t>(std::min(count, copychunk)), 0);
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(zeros.size()));
    if (platform::FileResult put = out.write(std::span<const unsigned char>(zeros.data(), static_cast<std::size_t>(n)));
        !put)
      return put;
    count -= n;
  }
  return {};
}

}  // namespace

std::string joinname(std::string_view dir, std::string_view name) {
  return platform::joinpath(dir, name);
}

tempnames standardtemps() {
  return {std::string(utempname), std::string(vtempname), std::string(ctempname)};
}

storeresult copytotemp(platform::FileSystem& fs, std::string_view dir, int64_t skipslot, int64_t applications, tempnames& made) {
  std::array<platform::Replacement, 3> temps;
  for (std::size_t i = 0; i < recordfiles.size(); ++i) {
    platform::ReplaceOptions options;
    options.tempname = recordfiles[i].temp;
    if (platform::FileResult begun = temps[i].begin(fs, joinname(dir, recordfiles[i].name), options); !begun)
      return failure(begun);
  }
  // All three are copied before the first is flushed, so that their writing to storage overlaps.
  for (std::size_t i = 0; i < recordfiles.size(); ++i) {
    const recordfile& rf = recordfiles[i];
    platform::OpenResult in = platform::openfile(fs, joinname(dir, rf.name), platform::ReadOnly | platform::NoFollow,
                                                 platform::Share::DenyNone);
    if (!in.file.isopen()) return failure(in.result);
    platform::File& out = temps[i].file();
    int64_t length = in.file.size();
    if (length < 0) return failure(platform::failure(platform::FileOp::Read, in.file.path(), EIO));
    int64_t end = std::min(length, applications * rf.size);
    int64_t cut = skipslot < 0 ? end : std::min(end, skipslot * rf.size);
    int64_t resume = skipslot < 0 ? end : std::min(end, (skipslot + 1) * rf.size);
    int64_t kept = (skipslot >= 0 && skipslot < applications ? applications - 1 : applications) * rf.size;
    platform::FileResult copied = copyrange(in.file, out, 0, cut);
    if (copied) copied = copyrange(in.file, out, resume, end);
    if (copied) copied = padzeros(out, kept - (cut + (end - resume)));
    if (!copied) return failure(copied);
  }
  for (platform::Replacement& temp : temps) {
    if (platform::FileResult flushed = temp.finish(); !flushed) return failure(flushed);
  }
  for (std::size_t i = 0; i < temps.size(); ++i) {
    const std::string& temp = temps[i].temppath();
    made[i] = platform::pathparts(temp).name;
    temps[i].detach();
  }
  return {};
}

storeresult replacefiles(platform::FileSystem& fs, std::string_view dir, const tempnames& names) {
  for (std::size_t i = 0; i < recordfiles.size(); ++i) {
    std::string temp = joinname(dir, names[i]);
    // Already renamed, or not ours: only a plain file the removal made becomes a record file.
    platform::EntryKind kind;
    if (platform::FileResult looked = platform::lookentry(fs, temp, kind); !looked) return failure(looked);
    if (kind != platform::EntryKind::File) continue;
    if (platform::FileResult moved = platform::renamefile(fs, temp, joinname(dir, recordfiles[i].name)); !moved)
      return failure(moved);
  }
  return {};
}

platform::FileResult writecount(platform::FileSystem& fs, std::string_view dir, long count) {
  return updatecount(fs, joinname(dir, configname), count);
}

}  // namespace voting
