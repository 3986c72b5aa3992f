// Fault injection for tests: makes the file layer's Nth open, write, fsync, rename or unlink
// fail with a chosen errno, and counts the calls a change makes.
//
// Only calls made by this platform layer are counted (openfile, File::write/writeat, sync,
// syncdirectory, renamefile, removefile, the replace and lock primitives), never the test's own.
// A program picks up a fault from the environment, so end-to-end tests can drive real runs:
//   DOORS_FAULT=OP:N:ERR   OP is any, open, write, fsync, rename or unlink; N counts from 1;
//                          ERR is EIO, ENOSPC or EACCES (or a number)
//   DOORS_FAULTLOG=path    each injected fault appends "OP N ERR path" as one line
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::faults {

enum class op { open, write, fsync, rename, unlink };
inline constexpr int opcount = 5;

// Calls of each kind since the last reset.
struct counts {
  std::array<int64_t, opcount> of{};
  int64_t operator[](op o) const { return of[static_cast<int>(o)]; }
  int64_t total() const;
};

// Fails the nth call (from 1, counted from now) of kind `which` with errno `err`, once.
void failnth(op which, int64_t n, int err);
// Fails the nth call of any kind, counted from now, once.
void failnthany(int64_t n, int err);
// Disarms every fault and zeroes the counts.
void reset();
counts counted();
// True once the armed fault has fired (since the last failnth/failnthany/reset).
bool fired();

// The file layer's check before each call: counts it, and gives the errno to fail it with (0: go
// ahead). `path` is for the fault log.
int check(op which, std::string_view path);

// Names as the environment spells them; false for an unknown name.
bool parseop(std::string_view name, op& which);
bool parseerrno(std::string_view name, int& err);

}  // namespace platform::faults
