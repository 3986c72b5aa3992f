/*
 * Rewrites the three record files as temporaries, leaving out one application's slot if asked, and
 * then renames them over the originals. It also replaces a single file by the same route.
 * copytotemp must succeed before replacefiles runs: it syncs each temporary, and drops all three
 * on a failure, with the originals untouched. replacefiles skips temporaries that are gone, so a
 * second call after an interruption finishes the remaining renames.
 */
#include "voting/pack.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "voting/config.h"

namespace voting {
namespace {

// size is the length of one application's record: slot n starts at byte n * size, and the same
// slot number belongs to the same application in all three files.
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

constexpr int64_t copychunk = 1 << 20;

// An err of 0 becomes EIO, so that a failed result never carries the code for success.
storeresult failure(std::string_view name, int err) {
  return storeresult{storestatus::failed, std::string(name), err ? err : EIO};
}

// Copies bytes [from, to) of `in` to the end of what has been written to `out`.
bool copyrange(platform::File& in, platform::File& out, int64_t from, int64_t to,
               std::vector<unsigned char>& buf) {
  // An empty range copies nothing and succeeds. buf must not be empty, or n would be 0 and from
  // would never advance.
  while (from < to) {
    int64_t n = std::min<int64_t>(to - from, static_cast<int64_t>(buf.size()));
    std::span<unsigned char> part(buf.data(), static_cast<std::size_t>(n));
    if (!in.readat(from, part) || !out.write(std::span<const unsigned char>(part))) return false;
    out.startwriteback();  // so that the closing flush has little left to wait for
    from += n;
  }
  return true;
}

// Writes `count` zero bytes at the end of what has been written to `out`.
bool padzeros(platform::File& out, int64_t count, std::vector<unsigned char>& buf) {
  if (count <= 0) return true;
  // buf still holds bytes from the last copy, which would otherwise be written as padding.
  std::fill(buf.begin(), buf.end(), 0);
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
    if (!out.write(std::span<const unsigned char>(buf.data(), static_cast<std::size_t>(n)))) return false;
    count -= n;
  }
  return true;
}

}  // namespace

std::string joinname(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

std::string configtempname(std::string_view configpath) {
  std::size_t sep = configpath.find_last_of("/\\");
  std::size_t base = sep == std::string_view::npos ? 0 : sep + 1;
  // The search starts after the last separator, so a dot in a directory name does not cut the
  // path: data.d/CONFIG.DAT gives data.d/CONFIG.NEW.
  std::size_t dot = configpath.find('.', base);
  std::string stem(configpath.substr(0, dot == std::string_view::npos ? configpath.size() : dot));
  return stem + ".NEW";
}

// When the model cannot be opened, the file keeps the mode it was created with and the caller is
// not told.
void keepmode(platform::File& file, std::string_view modelpath) {
  platform::OpenResult model =
      platform::openfile(modelpath, platform::ReadOnly, platform::Share::DenyNone);
  if (model.file.isopen()) file.copymode(model.file);
}

// Returns 0, or an error code with the old file still in place. An empty modelpath takes the mode
// from path itself.
int replacewithtemp(std::string_view path, std::string_view temppath, std::string_view data,
                    std::string_view modelpath) {
  platform::OpenResult r = platform::openfile(
      temppath, platform::WriteOnly | platform::Create | platform::Truncate, platform::Share::DenyNone);
  if (!r.file.isopen()) return r.err ? r.err : EIO;
  keepmode(r.file, modelpath.empty() ? path : modelpath);
  // Synced before the rename, so that a crash cannot leave path naming a file whose contents never
  // reached the disk.
  if (!r.file.write(data) || !r.file.sync()) {
    int err = r.file.lasterror();
    r.file.close();
    platform::removefile(temppath);
    return err ? err : EIO;
  }
  r.file.close();
  if (int err = platform::renamefile(temppath, path)) {
    platform::removefile(temppath);
    return err;
  }
  std::size_t sep = path.find_last_of("/\\");
  // Makes the rename itself durable. By now the new file is in place, so the outcome is not
  // reported.
  platform::syncdirectory(sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1));
  return 0;
}

storeresult copytotemp(std::string_view dir, int64_t skipslot, int64_t applications) {
  std::array<platform::File, 3> temps;
  for (std::size_t i = 0; i < recordfiles.size(); ++i) {
    platform::OpenResult r = platform::openfile(
        joinname(dir, recordfiles[i].temp),
        platform::WriteOnly | platform::Create | platform::Truncate, platform::Share::DenyNone);
    if (!r.file.isopen()) {
      for (auto& t : temps) t.close();
      droptemps(dir);
      return failure(recordfiles[i].temp, r.err);
    }
    keepmode(r.file, joinname(dir, recordfiles[i].name));
    temps[i] = std::move(r.file);
  }
  std::vector<unsigned char> buf(copychunk);
  for (std::size_t i = 0; i < recordfiles.size(); ++i) {
    const recordfile& rf = recordfiles[i];
    platform::OpenResult in = platform::openfile(joinname(dir, rf.name), platform::ReadOnly,
                                                 platform::Share::DenyNone);
    if (!in.file.isopen()) {
      for (auto& t : temps) t.close();
      droptemps(dir);
      return failure(rf.name, in.err);
    }
    int64_t length = in.file.size();
    int64_t end = std::min(length, applications * rf.size);
    // Example with 5 applications, skipslot 2 and a file of only 4 records: end is 4 records, cut
    // 2, resume 3 and kept 4. Slots 0, 1 and 3 are copied, and one zero record is added, so all
    // three files end with the same number of slots. A negative skipslot keeps every slot.
    int64_t cut = skipslot < 0 ? end : std::min(end, skipslot * rf.size);
    int64_t resume = skipslot < 0 ? end : std::min(end, (skipslot + 1) * rf.size);
    int64_t kept = (skipslot >= 0 && skipslot < applications ? applications - 1 : applications) * rf.size;
    bool ok = length >= 0 && copyrange(in.file, temps[i], 0, cut, buf) &&
              copyrange(in.file, temps[i], resume, end, buf) &&
              padzeros(temps[i], kept - (cut + (end - resume)), buf) && temps[i].sync();
    if (!ok) {
      int err = temps[i].lasterror() ? temps[i].lasterror() : in.file.lasterror();
      for (auto& t : temps) t.close();
      droptemps(dir);
      return failure(rf.temp, err);
    }
  }
  return {};
}

storeresult replacefiles(std::string_view dir) {
  for (const recordfile& rf : recordfiles) {
    std::string temp = joinname(dir, rf.temp);
    if (!platform::isordinaryfile(temp)) continue;
    if (int err = platform::renamefile(temp, joinname(dir, rf.name))) return failure(rf.name, err);
  }
  return {};
}

void droptemps(std::string_view dir) {
  for (const recordfile& rf : recordfiles) platform::removefile(joinname(dir, rf.temp));
}

int writecount(std::string_view dir, long count) {
  return updatecount(joinname(dir, configname), count);
}

}  // namespace voting
