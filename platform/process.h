// The one way out, environment and system facts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Registers work to run on exit (last registered runs first), for example putting data
// files in order. Hooks run once.
void atprogramexit(std::function<void()> hook);
// Ends the program: runs the exit hooks, flushes and restores the console, exits with code.
[[noreturn]] void exitprogram(int code);

std::optional<std::string> getenvvar(const char* name);

// This program's process number.
int processid();
// A process of this number runs on this machine (as any user).
bool processruns(int pid);

// Facts for Dialdex's system screen. Sizes in bytes.
struct SystemFacts {
  int osmajor = 0, osminor = 0;  // kernel release
  uint64_t memavailable = 0;
  uint64_t disktotal = 0, diskfree = 0;  // file system of the current directory
};
SystemFacts systemfacts();

// The host status word: there is no host memory to read here, so it always says carry on.
inline uint16_t hoststatusword(uint32_t /*segoff*/) { return 0x8000; }

}  // namespace platform
