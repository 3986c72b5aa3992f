// Test support for the door kit: a kit state on fake console and clock, a console that delivers
// keys at given times, and a way to see the output of a test that ends the program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/kitstate.h"
#include "platform/fakes.h"
#include "platform/posixfs.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace doorkit::testing {

// A console whose keys arrive at set times on the fake clock. A wait advances the clock to the
// next key or to its deadline; with nothing more to come and no deadline, the caller hangs up.
// Ctrl-C is seen by takectrlc only among keys that have already arrived.
class TimedConsole : public platform::FakeConsole {
 public:
  explicit TimedConsole(platform::FakeClock* clock) : FakeConsole(clock, false), clock_(clock) {}

  void typeat(int64_t ms, std::string_view keys) {
    for (char c : keys) events_.push_back({ms, static_cast<unsigned char>(c)});
  }

  int readbyte(int64_t timeoutms) override {
    ++reads;
    if (!events_.empty() && events_.front().first <= clock_->now_ms) return take();
    if (events_.empty() && (timeoutms < 0 || hangupatend)) return platform::KeyClosed;
    if (timeoutms < 0 || (!events_.empty() && events_.front().first <= clock_->now_ms + timeoutms)) {
      if (events_.empty()) return platform::KeyClosed;
      clock_->now_ms = std::max(clock_->now_ms, events_.front().first);
      return take();
    }
    clock_->advance(timeoutms);
    return platform::KeyTimeout;
  }

  bool takectrlc() override {
    for (std::size_t i = 0; i < events_.size() && events_[i].first <= clock_->now_ms; ++i) {
      if (events_[i].second == 3) {
        events_.erase(events_.begin() + static_cast<long>(i));
        return true;
      }
    }
    return false;
  }

  bool hangupatend = false;
  int reads = 0;

 private:
  int take() {
    int c = events_.front().second;
    events_.erase(events_.begin());
    return c;
  }
  platform::FakeClock* clock_;
  std::vector<std::pair<int64_t, unsigned char>> events_;
};

// Fails the test binary when the door ends during a test that did not say it would: such a
// test would otherwise pass with exit code 0, its checks never made and the tests after it in
// the binary never run. A fixture that drives the kit holds one.
class ExitGuard {
 public:
  ExitGuard() {
    static bool installed = false;
    if (!installed) {
      installed = true;
      platform::atprogramexit([] {
        if (expected()) return;
        std::fprintf(stderr, "\nthe door ended during a test that did not expect it\n");
        std::_Exit(99);
      });
    }
    expected() = false;
  }
  // For a test that ends the program on purpose (a death test).
  static void expectexit() { expected() = true; }

 private:
  static bool& expected() {
    static bool is = false;
    return is;
  }
};

// Puts the kit on the fakes; an ANSI colour terminal of 24 lines unless the test says otherwise.
class KitFixture {
 public:
  KitFixture() : console(&clock), files(clock) {
    resetkitstate();
    platform::resetsignalsfortest();
    kitstate.console = &console;
    kitstate.clock = &clock;
    kitstate.files = &files;
    kitstate.termflags = 3;
    kitstate.shownattr = 7;
    kitstate.pagelines = 24;
    kitstate.idlewarn = 60;
    kitstate.idlelimit = 120;
    kitstate.secsleft = 3600;
    kitstate.doorstart = static_cast<int32_t>(clock.wallseconds());
  }
  ~KitFixture() {
    resetkitstate();
    platform::resetsignalsfortest();
  }

  std::string out() { return console.takeoutput(); }

  // For tests that end the program: the output and the clock go to stderr on the way out, as
  // "OUT[...]" and "AT[ms]", so a death test can match them.
  void showonexit() {
    ExitGuard::expectexit();
    platform::atprogramexit([this] {
      std::fprintf(stderr, "OUT[%s] AT[%lld] READS[%d]", console.output.c_str(),
                   static_cast<long long>(clock.now_ms), console.reads);
      std::fflush(stderr);
    });
  }

  ExitGuard exitguard;  // first: armed before anything the kit runs
  platform::FakeClock clock;
  TimedConsole console;
  platform::PosixFileSystem files;  // real files in the test's directories, on the fake clock
};

// The wait log's lines for the length of one test: "ms what" of each, without program and pid.
class WaitLogged {
 public:
  explicit WaitLogged(std::string path) : path_(std::move(path)) {
    ::setenv("DOORS_WAITLOG", path_.c_str(), 1);
  }
  ~WaitLogged() { ::unsetenv("DOORS_WAITLOG"); }
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string when, program, pid, node, rest;
      f >> when >> program >> pid >> node >> std::ws;
      std::getline(f, rest);
      out.push_back(rest);
    }
    return out;
  }

 private:
  std::string path_;
};

}  // namespace doorkit::testing
