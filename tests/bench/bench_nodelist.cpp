// The node list (Ctrl-U) of a board of 255 nodes, every one in use: listnodes, which reads
// NAME.DAT through one open for the whole list, against the same list with each line reading
// its name through an open of its own (shownode without a name list, as each line once did).
// The two take turns (random interleaving, repeated), so the machine's other work weighs on
// both alike; the figure is the ratio of the medians.
//
//   bench_nodelist [--benchmark_repetitions=...]
//
// Files live in a scratch directory under $TMPDIR (default /tmp).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/kitstate.h"
#include "doorkit/nodes.h"
#include "platform/fakes.h"
#include "platform/files.h"
#include "platform/posixfs.h"

namespace {

using namespace doorkit;
namespace fs = std::filesystem;

constexpr int nodes = 255;

struct Board {
  Board() {
    std::string tmpl = (fs::temp_directory_path() / "benchnodelistXXXXXX").string();
    root = mkdtemp(tmpl.data());
    fs::create_directories(root / "USER");
    std::string dab, names;
    for (int n = 1; n <= nodes; ++n) {
      noderec r;
      r.state = noderec::stateinuse;
      r.activity = 8;
      r.nodeuser = static_cast<uint16_t>(n);
      r.rate = 38400;
      auto b = encodenoderec(r);
      dab.append(reinterpret_cast<const char*>(b.data()), b.size());
      std::string name = "Caller " + std::to_string(n);
      name.resize(25, '\x03');
      names += name + "\r\n";
    }
    std::ofstream(root / "NODE.DAB", std::ios::binary) << dab;
    std::ofstream(root / "USER" / "NAME.DAT", std::ios::binary) << names;
    resetkitstate();
    kitstate.console = &console;
    kitstate.clock = &clock;
    kitstate.files = &files;
    std::string dir = root.string() + "/";
    puttext(kitstate.ctlpath, dir);
    puttext(kitstate.datapath, dir);
    kitstate.nodehandle =
        platform::openfile(files, dir + "NODE.DAB", platform::ReadWrite, platform::Share::DenyNone).file;
    kitstate.nodecount = nodes;
    kitstate.nodeno = 1;
    kitstate.namewidth = 25;
    kitstate.termflags = termansi | termcolour;
    kitstate.pagelines = 0;
  }
  ~Board() {
    kitstate.nodehandle.close();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  platform::FakeClock clock;
  platform::FakeConsole console{&clock, true};
  platform::PosixFileSystem files{clock};
};

Board& board() {
  static Board b;
  return b;
}

void BM_ListOneOpen(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) {
    benchmark::DoNotOptimize(listnodes(1));
    b.console.output.clear();
  }
}

void BM_ListOpenPerLine(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) {
    for (int n = 1; n <= nodes; ++n) {
      noderec rec;
      loadnode(static_cast<uint8_t>(n), rec, false);
      shownode(static_cast<uint8_t>(n), rec);
    }
    b.console.output.clear();
  }
}

BENCHMARK(BM_ListOneOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListOpenPerLine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repeat = "--benchmark_repetitions=12";
  std::string only = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave.data(), repeat.data(), only.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
