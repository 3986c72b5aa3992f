// What the voting files' checks for a stale network client cost on a local disk.
//
// An append (FORMIX) and a vote written back (TALLIX) take turns with the calls their checks add
// (the lock file's space reservation and counter read again; USERVOTE.DAT's reservation and
// size for the append; the three record files' reservations for the vote), on the same files,
// so the machine's other work weighs on both alike. Printed: the medians and the ratio of each
// operation as built to the same operation less its checks.
//
//   bench_coherence [ROUNDS]
//
// Files live in a scratch directory under $TMPDIR (default /tmp).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posixfs.h"
#include "votefiles/records.h"
#include "votefiles/store.h"

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double timed(F&& f) {
  auto start = clock_type::now();
  f();
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

voting::application makeapp(int n) {
  voting::application app;
  voting::newapplication(app);
  voting::settext(app.user.handle, "Bench " + std::to_string(n));
  return app;
}

platform::PosixFileSystem posix;

platform::File openrw(const std::string& path) {
  return platform::openfile(posix, path, platform::ReadWrite, platform::Share::DenyNone).file;
}

// The calls the lock's check adds: the reservation and a second read of the counters.
void lockcheck(platform::File& lock) {
  std::array<unsigned char, 24> counters;
  (void)lock.refreshview();
  (void)lock.readat(0, counters);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (std::filesystem::path(tmp ? tmp : "/tmp") / "bench-coherence-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  {
    platform::File config = platform::openfile(posix, dir + "/CONFIG.DAT", platform::WriteOnly | platform::Create,
                                               platform::Share::DenyNone)
                                .file;
    (void)config.write(std::string_view("0\r\n3\r\n3\r\n10\r\n"));
  }
  if (voting::appendapplication(posix, dir, makeapp(0)).status != voting::storestatus::ok) return 1;
  platform::File lock = openrw(dir + "/VOTING.LCK");
  std::array<platform::File, 3> records = {openrw(dir + "/USERVOTE.DAT"), openrw(dir + "/WHOVOTED.DAT"),
                                           openrw(dir + "/COMMENTS.DAT")};

  std::vector<double> appends, appendchecks, votes, votechecks;
  voting::votefiles files(posix, dir);
  if (files.openfiles().status != voting::storestatus::ok) return 1;
  voting::application app;
  if (files.readapplication(app).status != voting::storestatus::ok) return 1;
  for (int i = 1; i <= rounds; ++i) {
    appends.push_back(timed([&] { (void)voting::appendapplication(posix, dir, makeapp(i)); }));
    appendchecks.push_back(timed([&] {
      lockcheck(lock);
      (void)records[0].refreshview();
      (void)records[0].size();
    }));
    votes.push_back(timed([&] {
      (void)files.changeapplication(app, [](voting::application& current) {
        ++current.user.yesvotes;
        return voting::change::writeback;
      });
    }));
    votechecks.push_back(timed([&] {
      lockcheck(lock);
      for (auto& f : records) (void)f.refreshview();
    }));
  }
  double append = median(appends), appendcheck = median(appendchecks);
  double vote = median(votes), votecheck = median(votechecks);
  std::printf("append (FORMIX): %.1f us, of which its checks %.2f us; ratio to the append without them %.3f\n",
              append, appendcheck, append / (append - appendcheck));
  std::printf("vote written back (TALLIX): %.1f us, of which its checks %.2f us; ratio to the vote without them %.3f\n",
              vote, votecheck, vote / (vote - votecheck));
  std::filesystem::remove_all(dir);
  return 0;
}
