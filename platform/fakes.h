// Fakes of the console and clock for unit tests: scripted input, captured output, a clock that
// only moves when the test (or a wait) moves it.
#pragma once

#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"

namespace platform {

class FakeClock : public Clock {
 public:
  int64_t monotonicms() override { return now_ms; }
  int64_t wallseconds() override { return wall_base + now_ms / 1000; }
  DateTime localnow() override { return local; }
  void sleepms(int64_t ms) override { now_ms += ms; }
  bool napunlesshungup(int64_t ms, bool watchinput) override {
    if (watchinput && inputhungup) return true;
    now_ms += ms;
    return false;
  }
  void advance(int64_t ms) { now_ms += ms; }

  int64_t now_ms = 0;
  int64_t wall_base = 1'000'000'000;
  DateTime local{2026, 12, 22, 12, 0, 0, 0, 2};
  bool inputhungup = false;  // what a nap watching standard input sees
};

// Scripted input: bytes are delivered in order; a wait with nothing scripted advances the fake
// clock to the deadline and times out (or reports closed when `closeatend`).
class FakeConsole : public Console {
 public:
  explicit FakeConsole(FakeClock* clock = nullptr, bool textmode = false)
      : clock_(clock), textmode_(textmode) {}
  void write(std::string_view bytes) override;
  void flush() override { ++flushes; }
  int readbyte(int64_t timeoutms) override;
  bool takectrlc() override;
  bool closed() const override { return closed_; }
  bool textmode() const override { return textmode_; }
  bool scancodes() const override { return deliverscancodes; }
  Key7f key7f() override { return meaningof7f; }

  void type(std::string_view keys) { input.append(keys); }
  std::string takeoutput() { std::string s; s.swap(output); return s; }

  std::string input;    // bytes still to be read
  std::string output;   // everything written (after CR LF translation in text mode)
  bool closeatend = false;
  bool deliverscancodes = true;  // scripted keys stand for a local keyboard
  Key7f meaningof7f = Key7f::del;  // ... on which 7Fh is the Delete key
  int flushes = 0;

 private:
  FakeClock* clock_;
  bool textmode_;
  bool closed_ = false;
};

}  // namespace platform
