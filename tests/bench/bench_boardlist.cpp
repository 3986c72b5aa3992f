// The board list at 100 000 boards:
//
//   - start-up load plus the save at exit (one board added, so the save runs) as a program run
//     (tests/dialdexlist_saver), against cp of the same file and against cp followed by a flush
//     of the copy, and how much of it is the flush of the new file to storage and the removal of
//     the file it replaces; the program run's peak resident memory against the file's size;
//   - sorting a list already in key order, by each key, Forward and Reverse, against
//     std::stable_sort of the same boards by the same key.
//
//   bench_boardlist [--benchmark_min_time=...]
//
// The ratios are printed after the benchmarks. Files live in a scratch directory under $TMPDIR
// (default /tmp), warm in the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "boardlist/boardfile.h"
#include "boardlist/boardlist.h"
#include "boardlist/commands.h"
#include "boardlist/sort.h"
#include "platform/files.h"
#include "platform/replace.h"

extern char** environ;

namespace {

using namespace boardlist;
namespace fs = std::filesystem;
using clockused = std::chrono::steady_clock;

constexpr int boardcount = 100000;

struct figures {
  double seconds = 0;
  int64_t runs = 0;
  double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
std::map<std::string, figures>& results() {
  static std::map<std::string, figures> r;
  return r;
}
long peakkb = 0;

std::string scratch() {
  static std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/bench-boardlist-XXXXXX";
    return std::string(mkdtemp(tmpl.data()));
  }();
  return dir;
}
std::string master() { return scratch() + "/MASTER.DAT"; }
std::string workdir() { return scratch() + "/work"; }

std::string text(std::mt19937& rng, std::size_t lo, std::size_t hi) {
  std::string s(lo + rng() % (hi - lo + 1), ' ');
  for (char& c : s) c = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"[rng() % 64];
  return s;
}

// Boards as callers file them: ten-digit phones, names and comments of mixed length, two in
// three with an extended description of one to three nodes.
std::unique_ptr<boardrec> makelist() {
  std::mt19937 rng(42);
  std::unique_ptr<boardrec> list;
  std::unique_ptr<boardrec>* tail = &list;
  static const uint16_t speeds[] = {2400, 9600, 14400, 16800, 19200, 28800, 38400};
  for (int i = 0; i < boardcount; ++i) {
    auto b = std::make_unique<boardrec>();
    char phone[11];
    std::snprintf(phone, sizeof phone, "%03u555%04u", static_cast<unsigned>(200 + rng() % 800),
                  static_cast<unsigned>(rng() % 10000));
    b->phone = phone;
    b->name = text(rng, 12, 50);
    b->speed = speeds[rng() % 7];
    b->modemtype = text(rng, 3, 6);
    b->filedby = text(rng, 6, 24);
    if (rng() % 3) {
      b->ext = std::make_unique<boardext>();
      b->ext->shortname = text(rng, 6, 30);
      b->ext->diskmb = static_cast<uint16_t>(rng() % 4000);
      b->ext->nodetotal = static_cast<uint8_t>(1 + rng() % 3);
      for (auto& c : b->ext->comments) c = text(rng, 0, 60);
      std::unique_ptr<boardnode>* ntail = &b->ext->nodes;
      for (int n = 0; n < b->ext->nodetotal; ++n) {
        *ntail = std::make_unique<boardnode>();
        (*ntail)->phone = phone;
        (*ntail)->speed = speeds[rng() % 7];
        (*ntail)->modemtype = text(rng, 8, 32);
        ntail = &(*ntail)->next;
      }
    }
    *tail = std::move(b);
    tail = &(*tail)->next;
  }
  return list;
}

void ensurefiles() {
  static bool done = false;
  if (done) return;
  done = true;
  auto list = makelist();
  platform::replacefile(master(), formatboards(list.get()));
  fs::create_directories(workdir());
}

void freshcopy() {
  fs::copy_file(master(), workdir() + "/DIALDEX.DAT", fs::copy_options::overwrite_existing);
}

// Runs a program to its end; returns wall seconds. Its standard error goes to `errfile` when
// one is named.
double runprogram(const std::vector<std::string>& argv, const std::string& cwd,
                  const char* errfile = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  fs::path old = fs::current_path();
  fs::current_path(cwd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errfile) {
    posix_spawn_file_actions_addopen(&actions, 2, errfile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  auto start = clockused::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = clockused::now();
  posix_spawn_file_actions_destroy(&actions);
  fs::current_path(old);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return std::chrono::duration<double>(end - start).count();
}

void record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  figures& f = results()[name];
  f.seconds += seconds;
  ++f.runs;
}

std::vector<double>& samples(const std::string& name) {
  static std::map<std::string, std::vector<double>> all;
  return all[name];
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// cp, the program's load and save, and the flush of a file of the same size alone, in turns, so
// that the machine's other work weighs on all three alike.
void BM_loadsave_vs_cp(benchmark::State& state) {
  ensurefiles();
  std::string saver = (fs::read_symlink("/proc/self/exe").parent_path() / "dialdexlist_saver").string();
  // The program reports its own high-water mark: the resident size a spawned child inherits
  // for a moment from this (much larger) process would count otherwise.
  setenv("DIALDEXLIST_PEAK", "1", 1);
  std::string errfile = scratch() + "/peak.txt";
  std::string bytes;
  platform::readwholefile(master(), bytes);
  for (auto _ : state) {
    std::error_code ec;
    // The list the previous turn saved is on storage: removing it shows what the program pays
    // for letting go of the file it replaces.
    auto dropstart = clockused::now();
    fs::remove(workdir() + "/DIALDEX.DAT", ec);
    double tdrop = std::chrono::duration<double>(clockused::now() - dropstart).count();
    double tcp = runprogram({"cp", master(), workdir() + "/DIALDEX.DAT"}, workdir());
    // cp followed by a flush of the copy: what a copy that survives a power loss costs.
    std::string copied = workdir() + "/COPIED.DAT";
    fs::remove(copied, ec);
    double tcpflush = runprogram({"cp", master(), copied}, workdir());
    {
      auto start = clockused::now();
      platform::OpenResult c = platform::openfile(copied, platform::ReadOnly, platform::Share::DenyNone);
      c.file.sync();
      tcpflush += std::chrono::duration<double>(clockused::now() - start).count();
    }
    freshcopy();
    double tprog = runprogram({saver, "add", "9995550000"}, workdir(), errfile.c_str());
    std::FILE* f = std::fopen(errfile.c_str(), "r");
    long kb = 0;
    if (f && std::fscanf(f, "VmHWM: %ld", &kb) == 1) peakkb = std::max(peakkb, kb);
    if (f) std::fclose(f);
    std::string flushed = workdir() + "/FLUSHED.DAT";
    fs::remove(flushed, ec);
    platform::OpenResult out =
        platform::openfile(flushed, platform::WriteOnly | platform::Create, platform::Share::DenyNone);
    out.file.write(bytes);
    auto start = clockused::now();
    out.file.sync();
    double tsync = std::chrono::duration<double>(clockused::now() - start).count();
    samples("cp").push_back(tcp);
    samples("cp+flush").push_back(tcpflush);
    samples("drop").push_back(tdrop);
    samples("program").push_back(tprog);
    samples("fsync").push_back(tsync);
    state.SetIterationTime(tprog);
  }
  unsetenv("DIALDEXLIST_PEAK");
  state.counters["peak_kB"] = static_cast<double>(peakkb);
}

BENCHMARK(BM_loadsave_vs_cp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);

// The list in ascending order of the key (equal keys in list order), as the sort expects it at
// its worst.
std::unique_ptr<boardrec>& orderedlist(sortkey key) {
  static std::map<sortkey, std::unique_ptr<boardrec>> lists;
  auto& list = lists[key];
  if (!list) {
    list = makelist();
    sortlist(list, key, true);
  }
  return list;
}

std::string keyname(sortkey key) {
  return key == sortkey::number ? "number" : key == sortkey::name ? "name" : "speed";
}

void BM_sort(benchmark::State& state, sortkey key, bool forward) {
  auto& list = orderedlist(key);
  std::vector<boardrec*> order;
  for (boardrec* b = list.get(); b; b = b->next.get()) order.push_back(b);
  for (auto _ : state) {
    auto start = clockused::now();
    sortlist(list, key, forward);
    double t = std::chrono::duration<double>(clockused::now() - start).count();
    record(state, "sort " + keyname(key) + (forward ? " F" : " R"), t);
    if (!forward) sortlist(list, key, true);  // back to key order, untimed
  }
}

void BM_stablesort(benchmark::State& state, sortkey key, bool forward) {
  auto& list = orderedlist(key);
  std::vector<boardrec*> master;
  for (boardrec* b = list.get(); b; b = b->next.get()) master.push_back(b);
  std::vector<boardrec*> v;
  for (auto _ : state) {
    v = master;
    auto start = clockused::now();
    if (forward) {
      std::stable_sort(v.begin(), v.end(), [key](const boardrec* a, const boardrec* b) {
        return boardgreater(*b, *a, key);
      });
    } else {
      std::stable_sort(v.begin(), v.end(), [key](const boardrec* a, const boardrec* b) {
        return boardgreater(*a, *b, key);
      });
    }
    double t = std::chrono::duration<double>(clockused::now() - start).count();
    benchmark::DoNotOptimize(v.data());
    record(state, "stable_sort " + keyname(key) + (forward ? " F" : " R"), t);
  }
}

#define SORTBENCH(key, fwd, tag)                                                          \
  BENCHMARK_CAPTURE(BM_sort, tag, key, fwd)->UseManualTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_stablesort, tag, key, fwd)->UseManualTime()->Unit(benchmark::kMillisecond)
SORTBENCH(sortkey::number, true, number_forward);
SORTBENCH(sortkey::number, false, number_reverse);
SORTBENCH(sortkey::name, true, name_forward);
SORTBENCH(sortkey::name, false, name_reverse);
SORTBENCH(sortkey::speed, true, speed_forward);
SORTBENCH(sortkey::speed, false, speed_reverse);

void report() {
  auto& r = results();
  auto ms = [](double s) { return s * 1000; };
  std::error_code ec;
  double filesize = static_cast<double>(fs::file_size(master(), ec));
  if (ec) filesize = 0;
  std::printf("\n100 000 boards, DIALDEX.DAT %.1f MB\n", filesize / 1e6);
  if (!samples("cp").empty()) {
    double cp = median(samples("cp")), prog = median(samples("program"));
    double sync = median(samples("fsync"));
    std::printf("medians of %zu turns:\n", samples("cp").size());
    double cpflush = median(samples("cp+flush")), drop = median(samples("drop"));
    std::printf("cp                          %8.2f ms\n", ms(cp));
    std::printf("cp, then flushing the copy  %8.2f ms  = %.2f x cp\n", ms(cpflush), cpflush / cp);
    std::printf("load + add + save (program) %8.2f ms  = %.2f x cp, %.2f x cp with flush\n",
                ms(prog), prog / cp, prog / cpflush);
    std::printf("  of which flushing the file %7.2f ms  = %.2f x cp (measured alone)\n", ms(sync),
                sync / cp);
    std::printf("  removing the replaced file %7.2f ms  = %.2f x cp (measured alone)\n", ms(drop),
                drop / cp);
    std::printf("  the rest                   %7.2f ms  = %.2f x cp\n", ms(prog - sync - drop),
                (prog - sync - drop) / cp);
  }
  if (peakkb && filesize > 0) {
    std::printf("peak memory of the program run: %ld kB = %.2f x the file\n", peakkb,
                static_cast<double>(peakkb) * 1024 / filesize);
  }
  for (const char* key : {"number", "name", "speed"}) {
    for (const char* dir : {" F", " R"}) {
      std::string a = std::string("sort ") + key + dir, b = std::string("stable_sort ") + key + dir;
      if (r.count(a) && r.count(b)) {
        std::printf("%-16s %8.2f ms, stable_sort %8.2f ms  = %.2f x\n", a.c_str(), ms(r[a].mean()),
                    ms(r[b].mean()), r[a].mean() / r[b].mean());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  if (std::getenv("BENCH_KEEP")) {
    std::printf("files kept in %s\n", scratch().c_str());
  } else {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
  }
  return 0;
}
