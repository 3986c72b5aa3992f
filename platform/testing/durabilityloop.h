// Runs one durable change over and over on an in-memory disk, each time with one of its file
// calls going wrong: every call failing (EIO; ENOSPC for a call that writes or flushes, EACCES
// for an open), every write made short, every read failing part-way, and the power lost right
// after every call. The check then judges what the caller was told against what is on file.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/faultyfs.h"
#include "platform/testing/memoryfs.h"

namespace platform::testing {

enum class Mishap { none, fault, shortwrite, readerror, powerloss };

// What went wrong in one run of the change.
struct Trial {
  Mishap mishap = Mishap::none;
  int64_t call = 0;  // the call it happened to (from 1)
  int err = 0;       // a fault's errno
  // The change had returned (told the caller its outcome) before anything was lost: always,
  // except when the power went before its last call.
  bool told = true;
  Call kind = Call::open;  // what that call was
};

struct LoopFigures {
  int64_t changes = 0, calls = 0, faults = 0, shortwrites = 0, readerrors = 0, powerlosses = 0;
};

// `change(FileSystem&)` makes the change on the disk as it stands and returns what the caller
// was shown; `check(outcome, trial)` judges the disk afterwards (after a power loss, the disk
// is what was durable at the instant). Each run starts on the disk as it was when this was
// called.
template <typename Change, typename Check>
LoopFigures durabilityloop(std::string_view what, MemoryFileSystem& disk, Change change, Check check) {
  auto fixture = disk.liveimage();
  FaultyFileSystem fs(disk);
  LoopFigures figures;
  figures.changes = 1;
  std::vector<CallRecord> calls;
  {
    SCOPED_TRACE(std::string(what) + ": nothing goes wrong");
    fs.reset();
    auto outcome = change(fs);
    calls = fs.record;
    check(outcome, Trial{});
  }
  figures.calls = static_cast<int64_t>(calls.size());
  auto describe = [&](const Trial& trial) {
    const CallRecord& c = calls[static_cast<std::size_t>(trial.call - 1)];
    return std::string(what) + ": call " + std::to_string(trial.call) + " (" + std::string(callname(c.call)) + " " +
           c.path + ") " +
           (trial.mishap == Mishap::fault        ? "fails with errno " + std::to_string(trial.err)
            : trial.mishap == Mishap::shortwrite ? "writes short"
            : trial.mishap == Mishap::readerror  ? "fails part-way"
                                                 : "is the last before the power goes");
  };
  auto run = [&](const Trial& trial, FaultyFileSystem::Fault fault, std::function<void()> hook = {}) {
    disk.restore(fixture);
    fs.plan(fault, trial.call, trial.err, std::move(hook));
    auto outcome = change(fs);
    EXPECT_TRUE(fs.fired()) << "the planned mishap happened";
    return outcome;
  };
  for (int64_t n = 1; n <= figures.calls; ++n) {
    Call call = calls[static_cast<std::size_t>(n - 1)].call;
    std::vector<int> errs{EIO};
    if (writescall(call) || call == Call::fsync || call == Call::ftruncate) errs.push_back(ENOSPC);
    if (call == Call::open) errs.push_back(EACCES);
    for (int err : errs) {
      Trial trial{Mishap::fault, n, err, true, call};
      SCOPED_TRACE(describe(trial));
      auto outcome = run(trial, FaultyFileSystem::Fault::error);
      check(outcome, trial);
      ++figures.faults;
    }
    if (writescall(call) || readscall(call)) {
      Trial trial{writescall(call) ? Mishap::shortwrite : Mishap::readerror, n, 0, true, call};
      SCOPED_TRACE(describe(trial));
      auto outcome = run(trial, FaultyFileSystem::Fault::shortio);
      check(outcome, trial);
      ++(writescall(call) ? figures.shortwrites : figures.readerrors);
    }
    std::shared_ptr<const MemoryFileSystem::Image> atloss;
    Trial trial{Mishap::powerloss, n, 0, false, call};
    SCOPED_TRACE(describe(trial));
    auto outcome = run(trial, FaultyFileSystem::Fault::hookafter, [&] { atloss = disk.durableimage(); });
    trial.told = n >= fs.calls();
    if (atloss) disk.restore(atloss);
    check(outcome, trial);
    ++figures.powerlosses;
  }
  std::printf("durability loop: %.*s: %lld calls; %lld faults, %lld short writes, %lld read errors, %lld power losses\n",
              static_cast<int>(what.size()), what.data(), static_cast<long long>(figures.calls),
              static_cast<long long>(figures.faults), static_cast<long long>(figures.shortwrites),
              static_cast<long long>(figures.readerrors), static_cast<long long>(figures.powerlosses));
  disk.restore(fixture);
  return figures;
}

}  // namespace platform::testing
