// The board list at 100 000 boards:
//
//   - start-up load plus the save at exit, after an add and after a sort, as a program run
//     (tests/dialdexlist_saver, linked as the doors are), against `cp` of the same file followed
//     by a flush of the copy, once to a new file and once over an existing one; the program's
//     peak resident memory against the file's size. The program works on the list the previous
//     turn saved, with the DIALDEX.BAK that save left, as a door does from its second run on.
//   - sorting a list in key order and a shuffled one, by each key, Forward and Reverse, as read
//     from its file, against std::stable_sort of the same keys (the phones or names as views of
//     the list's bytes, compared as the sort compares them; the speeds as numbers).
//
// Program runs and references take turns, and so do each sort and its reference, so that the
// machine's other work weighs on both alike. Figures are medians.
//
//   bench_boardlist [--benchmark_min_time=...]
//
// Files live in a scratch directory under $TMPDIR (default /tmp).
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
#include "boardlist/sort.h"
#include "platform/files.h"
#include "platform/posixfs.h"
#include "platform/replace.h"

extern char** environ;

namespace {

platform::PosixFileSystem& posix = platform::systemfiles();

using namespace boardlist;
namespace fs = std::filesystem;
using clockused = std::chrono::steady_clock;

constexpr int boardcount = 100000;

std::vector<double>& samples(const std::string& name) {
  static std::map<std::string, std::vector<double>> all;
  return all[name];
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds(clockused::time_point start) {
  return std::chrono::duration<double>(clockused::now() - start).count();
}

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
std::vector<boardrec> makeboards() {
  std::mt19937 rng(42);
  std::vector<boardrec> list;
  static const uint16_t speeds[] = {2400, 9600, 14400, 16800, 19200, 28800, 38400};
  for (int i = 0; i < boardcount; ++i) {
    boardrec& b = list.emplace_back();
    char phone[11];
    std::snprintf(phone, sizeof phone, "%03u555%04u", static_cast<unsigned>(200 + rng() % 800),
                  static_cast<unsigned>(rng() % 10000));
    b.phone = phone;
    b.name = text(rng, 12, 50);
    b.speed = speeds[rng() % 7];
    b.modemtype = text(rng, 3, 6);
    b.filedby = text(rng, 6, 24);
    if (rng() % 3) {
      boardext& ext = b.ext.emplace();
      ext.shortname = text(rng, 6, 30);
      ext.diskmb = static_cast<uint16_t>(rng() % 4000);
      ext.nodetotal = static_cast<uint8_t>(1 + rng() % 3);
      for (auto& c : ext.comments) c = text(rng, 0, 60);
      for (int n = 0; n < ext.nodetotal; ++n) {
        boardnode& node = ext.nodes.emplace_back();
        node.phone = phone;
        node.speed = speeds[rng() % 7];
        node.modemtype = text(rng, 8, 32);
      }
    }
  }
  return list;
}

std::string filebytes(const std::vector<boardrec>& boards) {
  boardtable list;
  for (const boardrec& b : boards) list.append(b);
  return formatboards(list);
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
  double t = seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  fs::current_path(old);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return t;
}

// cp of the list to `to`, then a flush of the copy to storage.
double cpflush(const std::string& to) {
  auto start = clockused::now();
  runprogram({"cp", master(), to}, workdir());
  platform::OpenResult c = platform::openfile(posix, to, platform::ReadOnly, platform::Share::DenyNone);
  c.file.sync();
  return seconds(start);
}

long peakkb(const std::string& errfile) {
  std::FILE* f = std::fopen(errfile.c_str(), "r");
  long kb = 0;
  if (f && std::fscanf(f, "VmHWM: %ld", &kb) != 1) kb = 0;
  if (f) std::fclose(f);
  return kb;
}

void BM_loadsave_vs_cp(benchmark::State& state) {
  fs::create_directories(workdir());
  platform::replacefile(posix, master(), filebytes(makeboards()));
  fs::copy_file(master(), workdir() + "/DIALDEX.DAT", fs::copy_options::overwrite_existing);
  fs::copy_file(master(), workdir() + "/OVER.DAT", fs::copy_options::overwrite_existing);
  std::string saver = (fs::read_symlink("/proc/self/exe").parent_path() / "dialdexlist_saver").string();
  // The program reports its own high-water mark: the resident size a spawned child inherits
  // for a moment from this (much larger) process would count otherwise.
  setenv("DIALDEXLIST_PEAK", "1", 1);
  std::string errfile = scratch() + "/peak.txt";
  long peak = 0;
  // A first save leaves the DIALDEX.BAK that every later one finds.
  runprogram({saver, "add", "9990000000"}, workdir());
  unsigned turn = 0;
  const char* sorts[] = {"B", "A", "c", "b"};
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(workdir() + "/NEW.DAT", ec);
    // The removed copy's blocks are given back before the turn, not during it.
    platform::syncdirectory(posix, workdir());
    // Each program run comes after a reference, as a door's run comes a while after the save
    // before it.
    samples("cp+fsync to a new file").push_back(cpflush(workdir() + "/NEW.DAT"));
    char phone[11];
    std::snprintf(phone, sizeof phone, "99%08u", turn);
    double add = runprogram({saver, "add", phone}, workdir(), errfile.c_str());
    peak = std::max(peak, peakkb(errfile));
    samples("load + add + save").push_back(add);
    samples("cp+fsync over an existing file").push_back(cpflush(workdir() + "/OVER.DAT"));
    double sort = runprogram({saver, "sort", sorts[turn % 4]}, workdir(), errfile.c_str());
    peak = std::max(peak, peakkb(errfile));
    samples("load + sort + save").push_back(sort);
    state.SetIterationTime(add);
    ++turn;
  }
  unsetenv("DIALDEXLIST_PEAK");
  samples("peak kB").push_back(static_cast<double>(peak));
  state.counters["peak_kB"] = static_cast<double>(peak);
}

BENCHMARK(BM_loadsave_vs_cp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);

std::string keyname(sortkey key) {
  return key == sortkey::number ? "number" : key == sortkey::name ? "name" : "speed";
}

// The list's file with its boards in key order, or shuffled.
const std::string& sortfile(sortkey key, bool ordered) {
  static std::map<std::pair<sortkey, bool>, std::string> files;
  std::string& bytes = files[{key, ordered}];
  if (bytes.empty()) {
    std::vector<boardrec> boards = makeboards();
    if (ordered) {
      std::stable_sort(boards.begin(), boards.end(), [key](const boardrec& a, const boardrec& b) {
        boardhead x{a.phone, a.name, a.speed, a.modemtype, a.filedby};
        boardhead y{b.phone, b.name, b.speed, b.modemtype, b.filedby};
        return boardgreater(y, x, key);
      });
    } else {
      std::shuffle(boards.begin(), boards.end(), std::mt19937(5));
    }
    bytes = filebytes(boards);
  }
  return bytes;
}

// std::stable_sort of the list's keys, ascending for Forward, descending for Reverse.
double stablesortkeys(const boardtable& list, sortkey key, bool forward) {
  if (key == sortkey::speed) {
    std::vector<uint16_t> keys(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) keys[i] = list.speed(i);
    auto start = clockused::now();
    if (forward) {
      std::stable_sort(keys.begin(), keys.end());
    } else {
      std::stable_sort(keys.begin(), keys.end(), std::greater<>());
    }
    double t = seconds(start);
    benchmark::DoNotOptimize(keys.data());
    return t;
  }
  std::vector<std::string_view> keys(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    keys[i] = key == sortkey::number ? list.phone(i) : list.name(i);
  }
  auto start = clockused::now();
  if (forward) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](std::string_view a, std::string_view b) { return keygreater(b, a); });
  } else {
    std::stable_sort(keys.begin(), keys.end(),
                     [](std::string_view a, std::string_view b) { return keygreater(a, b); });
  }
  double t = seconds(start);
  benchmark::DoNotOptimize(keys.data());
  return t;
}

std::string sortname(sortkey key, bool forward, bool ordered) {
  return keyname(key) + (forward ? " F" : " R") + (ordered ? " ordered" : " shuffled");
}

void BM_sort(benchmark::State& state, sortkey key, bool forward, bool ordered) {
  const std::string& bytes = sortfile(key, ordered);
  std::string name = sortname(key, forward, ordered);
  for (auto _ : state) {
    readoutcome r = parseboards(bytes);
    samples("stable_sort " + name).push_back(stablesortkeys(r.list, key, forward));
    auto start = clockused::now();
    sortlist(r.list, key, forward);
    double t = seconds(start);
    samples("sort " + name).push_back(t);
    state.SetIterationTime(t);
  }
}

#define SORTBENCH(key, fwd, ordered, tag) \
  BENCHMARK_CAPTURE(BM_sort, tag, key, fwd, ordered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25)
SORTBENCH(sortkey::number, true, true, number_forward_ordered);
SORTBENCH(sortkey::number, false, true, number_reverse_ordered);
SORTBENCH(sortkey::name, true, true, name_forward_ordered);
SORTBENCH(sortkey::name, false, true, name_reverse_ordered);
SORTBENCH(sortkey::speed, true, true, speed_forward_ordered);
SORTBENCH(sortkey::speed, false, true, speed_reverse_ordered);
SORTBENCH(sortkey::number, true, false, number_forward_shuffled);
SORTBENCH(sortkey::number, false, false, number_reverse_shuffled);
SORTBENCH(sortkey::name, true, false, name_forward_shuffled);
SORTBENCH(sortkey::name, false, false, name_reverse_shuffled);
SORTBENCH(sortkey::speed, true, false, speed_forward_shuffled);
SORTBENCH(sortkey::speed, false, false, speed_reverse_shuffled);

void report() {
  auto ms = [](double s) { return s * 1000; };
  std::error_code ec;
  double filesize = static_cast<double>(fs::file_size(master(), ec));
  if (ec) filesize = 0;
  std::printf("\n100 000 boards; medians\n");
  if (filesize > 0) std::printf("DIALDEX.DAT %.1f MB\n", filesize / 1e6);
  if (!samples("load + add + save").empty()) {
    double fresh = median(samples("cp+fsync to a new file"));
    double over = median(samples("cp+fsync over an existing file"));
    std::printf("cp+fsync to a new file          %8.2f ms\n", ms(fresh));
    std::printf("cp+fsync over an existing file  %8.2f ms\n", ms(over));
    for (const char* what : {"load + add + save", "load + sort + save"}) {
      double t = median(samples(what));
      std::printf("%-31s %8.2f ms  = %.2f x cp+fsync to a new file, %.2f x over an existing one\n",
                  what, ms(t), t / fresh, t / over);
    }
  }
  double peak = median(samples("peak kB"));
  if (peak > 0 && filesize > 0) {
    std::printf("peak memory of the program runs: %.0f kB = %.2f x the file\n", peak,
                peak * 1024 / filesize);
  }
  for (bool ordered : {true, false}) {
    for (sortkey key : {sortkey::number, sortkey::name, sortkey::speed}) {
      for (bool forward : {true, false}) {
        std::string name = sortname(key, forward, ordered);
        if (samples("sort " + name).empty()) continue;
        double a = median(samples("sort " + name)), b = median(samples("stable_sort " + name));
        std::printf("sort %-20s %8.2f ms, stable_sort %8.2f ms  = %.2f x\n", name.c_str(), ms(a),
                    ms(b), a / b);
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
