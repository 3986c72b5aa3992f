// The voting record files as any crash, any damage or any co-user may leave them, with a journal
// and the temporary files of an unfinished change: the store's recovery, its reading, a vote
// written back and a removal must never crash, and must leave files that keep their promises.
//
// Input: the bytes of the files, in the order below, separated by "\n==\n". A part that is
// exactly "~" (or a missing part at the end) is a file that is not there. A journal part that
// begins with "!" is built into a well-formed journal from the bytes after it, so that the
// recovery of real journals is reached, not only their rejection.
//
// After the recovery: no journal and no temporary file is left; a well-formed journal's change
// is on file; any other journal left the record files and CONFIG.DAT as they were; a second
// recovery changes nothing. After a removal the three record files hold the same number of
// records, and that is CONFIG.DAT's count.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/testing/memoryfs.h"
#include "votefiles/config.h"
#include "votefiles/records.h"
#include "votefiles/store.h"

using namespace voting;

namespace {

// The files live on an in-memory disk, started afresh for each input.
platform::testing::MemoryFileSystem disk;

constexpr std::array<std::string_view, 10> names = {
    "USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT", "CONFIG.DAT", "VOTING.JNL",
    "UTEMP.DAT",    "VTEMP.DAT",    "CTEMP.DAT",    "VOTING.JNT", "CONFIG.NEW"};
constexpr std::array<std::string_view, 6> leftovers = {"VOTING.JNL", "UTEMP.DAT", "VTEMP.DAT",
                                                       "CTEMP.DAT",  "VOTING.JNT", "CONFIG.NEW"};
constexpr std::array<std::size_t, 3> sizes = {uservotesize, whovotedsize, commentssize};

[[noreturn]] void fault() { __builtin_trap(); }

std::string path(std::string_view name) { return std::string(name); }

std::optional<std::string> readfile(std::string_view name) { return disk.get(path(name)); }

void writefile(std::string_view name, std::string_view bytes) { disk.put(path(name), bytes); }

std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> files;
  for (const std::string& name : disk.list("/")) {
    if (name != "VOTING.LCK") files[name] = readfile(name).value_or("");
  }
  return files;
}

// ---- A well-formed journal, as the store writes one --------------------------------------

void put64(std::string& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
}

std::string sealed(std::string body) {
  uint32_t h = 2166136261u;
  for (unsigned char b : body) h = (h ^ b) * 16777619u;
  for (int i = 0; i < 4; ++i) body += static_cast<char>((h >> (8 * i)) & 0xFF);
  return body;
}

struct madejournal {
  std::string bytes;
  char kind = 'P';
  std::array<int64_t, 3> offsets{};
  bool truncate = false;
  int64_t count = -1;
  std::string records;  // the three records, one after another
};

// From the input bytes: kind, slot, truncate flag, count, then record bytes (repeated to fill).
madejournal makejournal(std::string_view shape) {
  auto at = [&](std::size_t i) { return i < shape.size() ? static_cast<unsigned char>(shape[i]) : 0; };
  madejournal j;
  j.kind = at(0) & 1 ? 'R' : 'P';
  int64_t count = at(3) % 8;
  j.count = at(2) & 2 ? -1 : count;
  std::string body = "VJNL";
  body += j.kind;
  if (j.kind == 'P') {
    int64_t slot = at(1) % 6;
    for (int i = 0; i < 3; ++i) j.offsets[i] = slot * static_cast<int64_t>(sizes[i]);
    j.truncate = at(2) & 1;
    std::string_view fill = shape.size() > 4 ? shape.substr(4) : std::string_view("x");
    for (std::size_t i = 0; i < applicationsize; ++i) j.records += fill[i % fill.size()];
    for (int64_t off : j.offsets) put64(body, off);
    body += static_cast<char>(j.truncate ? 1 : 0);
    put64(body, j.count);
    body += j.records;
  } else {
    put64(body, j.count);
  }
  j.bytes = sealed(body);
  return j;
}

std::vector<std::optional<std::string>> splitparts(std::string_view input) {
  std::vector<std::optional<std::string>> parts;
  constexpr std::string_view sep = "\n==\n";
  while (parts.size() < names.size()) {
    std::size_t end = input.find(sep);
    std::string_view part = input.substr(0, end);
    if (part == "~") parts.emplace_back(std::nullopt);
    else parts.emplace_back(std::string(part));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + sep.size());
  }
  while (parts.size() < names.size()) parts.emplace_back(std::nullopt);
  return parts;
}

int64_t records(std::string_view name, std::size_t size) {
  std::optional<std::string> bytes = readfile(name);
  return bytes ? static_cast<int64_t>(bytes->size() / size) : -1;
}

void checkrecovered(const std::map<std::string, std::string>& before, const std::optional<madejournal>& made,
                    const std::optional<std::string>& tempsbefore0, const std::optional<std::string>& tempsbefore1,
                    const std::optional<std::string>& tempsbefore2) {
  for (std::string_view name : leftovers)
    if (disk.exists(path(name))) fault();
  auto unchanged = [&](std::string_view name) {
    auto it = before.find(std::string(name));
    std::optional<std::string> now = readfile(name);
    bool was = it != before.end();
    if (was != now.has_value() || (was && it->second != *now)) fault();
  };
  if (!made) {
    for (std::string_view name : {"USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT", "CONFIG.DAT"}) unchanged(name);
    return;
  }
  if (made->kind == 'P') {
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      std::optional<std::string> now = readfile(names[static_cast<std::size_t>(i)]);
      auto off = static_cast<std::size_t>(made->offsets[static_cast<std::size_t>(i)]);
      std::size_t size = sizes[static_cast<std::size_t>(i)];
      if (!now || now->size() < off + size) fault();
      if (now->compare(off, size, made->records, start, size) != 0) fault();
      if (made->truncate && now->size() != off + size) fault();
      start += size;
    }
  } else {
    const std::optional<std::string>* temps[] = {&tempsbefore0, &tempsbefore1, &tempsbefore2};
    for (int i = 0; i < 3; ++i) {
      if (*temps[i]) {
        if (readfile(names[static_cast<std::size_t>(i)]) != **temps[i]) fault();
      } else {
        unchanged(names[static_cast<std::size_t>(i)]);
      }
    }
  }
  if (made->count >= 0) {
    std::optional<std::string> config = readfile("CONFIG.DAT");
    if (!config || firstvalue(*config) != made->count) fault();
  } else {
    unchanged("CONFIG.DAT");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto empty = platform::testing::MemoryFileSystem().liveimage();
  disk.restore(empty);
  std::vector<std::optional<std::string>> parts =
      splitparts(std::string_view(reinterpret_cast<const char*>(data), size));
  std::optional<madejournal> made;
  if (parts[4] && parts[4]->starts_with("!")) {
    made = makejournal(std::string_view(*parts[4]).substr(1));
    parts[4] = made->bytes;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (parts[i]) writefile(names[i], *parts[i]);

  std::map<std::string, std::string> before = snapshot();
  storeresult recovered = recoverfiles(disk, "");
  if (recovered.status == storestatus::failed) {
    // Nothing is lost: a well-formed journal that could not be carried out stays for the next run.
    if (made && readfile("VOTING.JNL") != made->bytes) fault();
    return 0;
  }
  if (recovered.status != storestatus::ok) fault();
  checkrecovered(before, made, parts[5], parts[6], parts[7]);
  std::map<std::string, std::string> settled = snapshot();
  if (recoverfiles(disk, "").status != storestatus::ok || snapshot() != settled) fault();

  // A run over the files: read every application, vote on the first, decide the second.
  votefiles run(disk, "");
  if (run.openfiles().status != storestatus::ok) return 0;
  int64_t onfile = records("USERVOTE.DAT", uservotesize);
  application app;
  int64_t read = 0;
  for (storeresult r; (r = run.readapplication(app)).status == storestatus::ok;) {
    if (++read > onfile) fault();
  }
  if (read != onfile) fault();
  if (onfile == 0) return 0;
  run.rewindfiles();
  if (run.readapplication(app).status != storestatus::ok) fault();
  changeresult vote = run.changeapplication(app, [](application& current) {
    ++current.user.novotes;
    return change::writeback;
  });
  if (vote.result.status != storestatus::ok || vote.unfinished.status != storestatus::ok) return 0;
  std::array<unsigned char, uservotesize> written{};
  encode(app.user, written);
  std::optional<std::string> users = readfile("USERVOTE.DAT");
  auto slot = static_cast<std::size_t>(run.slot());
  if (!users || users->compare(slot * uservotesize, uservotesize,
                               std::string(written.begin(), written.end())) != 0)
    fault();

  if (run.readapplication(app).status != storestatus::ok) return 0;
  int64_t before_remove = records("USERVOTE.DAT", uservotesize);
  changeresult decided = run.changeapplication(app, [](application&) { return change::remove; });
  if (decided.result.status != storestatus::ok || decided.unfinished.status != storestatus::ok) return 0;
  for (std::string_view name : leftovers)
    if (disk.exists(path(name))) fault();
  int64_t left = before_remove - 1;
  for (std::size_t i = 0; i < 3; ++i) {
    std::optional<std::string> bytes = readfile(names[i]);
    if (!bytes || bytes->size() != static_cast<std::size_t>(left) * sizes[i]) fault();
  }
  std::optional<std::string> config = readfile("CONFIG.DAT");
  if (!config || firstvalue(*config) != left) fault();
  return 0;
}
