// One decision at slot 0 among 10 000 pending applications, with everything that brings the four
// voting files back to their invariants (copy to flushed temporary files, journal, renames, new
// count), against copying the three record files with cp. Report the ratio of the two times:
//
//   bench_decision --benchmark_counters_tabular=true
//
// Both run on the same files, warm in the page cache, in scratch directories under $TMPDIR
// (default /tmp).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "voting/config.h"
#include "voting/pack.h"
#include "voting/store.h"
#include "platform/replace.h"

namespace {

using namespace voting;
namespace fs = std::filesystem;

constexpr int pendingcount = 10000;

std::string scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/bench-decision-XXXXXX";
  return mkdtemp(tmpl.data());
}

// Three record files of `n` applications and CONFIG.DAT, in `dir`; kept as the master copy.
void seed(const std::string& dir, int n) {
  std::string u, w, c;
  u.reserve(n * uservotesize);
  w.reserve(n * whovotedsize);
  c.reserve(n * commentssize);
  for (int i = 0; i < n; ++i) {
    application app;
    newapplication(app);
    settext(app.user.handle, "Applicant " + std::to_string(i));
    std::array<unsigned char, uservotesize> ub;
    std::array<unsigned char, whovotedsize> wb;
    std::array<unsigned char, commentssize> cb;
    encode(app.user, ub);
    encode(app.who, wb);
    encode(app.notes, cb);
    u.append(reinterpret_cast<char*>(ub.data()), ub.size());
    w.append(reinterpret_cast<char*>(wb.data()), wb.size());
    c.append(reinterpret_cast<char*>(cb.data()), cb.size());
  }
  platform::replacefile(joinname(dir, uservotename), u);
  platform::replacefile(joinname(dir, whovotedname), w);
  platform::replacefile(joinname(dir, commentsname), c);
  platform::replacefile(joinname(dir, configname), std::to_string(n) + "\r\n3\r\n3\r\n10\r\n");
}

void restore(const std::string& master, const std::string& dir) {
  for (std::string_view name : {uservotename, whovotedname, commentsname, configname}) {
    fs::copy_file(joinname(master, name), joinname(dir, name), fs::copy_options::overwrite_existing);
  }
}

void BM_DecisionAtSlotZero(benchmark::State& state) {
  std::string master = scratch(), dir = scratch();
  seed(master, pendingcount);
  for (auto _ : state) {
    state.PauseTiming();
    restore(master, dir);
    if (state.range(0) == 0) ::sync();
    state.ResumeTiming();
    votefiles vf(dir);
    application app;
    if (vf.readapplication(app).status != storestatus::ok) state.SkipWithError("read failed");
    changeresult r = vf.changeapplication(app, [](application&) { return change::remove; });
    if (r.result.status != storestatus::ok) state.SkipWithError("decision failed");
  }
  if (fs::file_size(joinname(dir, uservotename)) != (pendingcount - 1) * uservotesize)
    state.SkipWithError("wrong result");
  fs::remove_all(master);
  fs::remove_all(dir);
}

void BM_CopyRecordFilesWithCp(benchmark::State& state) {
  std::string master = scratch(), dir = scratch();
  seed(master, pendingcount);
  std::string cmd = "cp";
  for (std::string_view name : {uservotename, whovotedname, commentsname}) cmd += " " + joinname(master, name);
  cmd += " " + dir + "/";
  for (auto _ : state) {
    if (state.range(0) == 0) {
      state.PauseTiming();
      ::sync();
      state.ResumeTiming();
    }
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  }
  fs::remove_all(master);
  fs::remove_all(dir);
}

// Argument 0: the files are at rest on disk, as on a board between runs (the case that counts).
// Argument 1: they were written just before and are still being written back, which slows
// every flush to the same disk.
BENCHMARK(BM_DecisionAtSlotZero)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CopyRecordFilesWithCp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
