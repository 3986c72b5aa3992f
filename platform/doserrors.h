// The classic DOS run-time error numbers: what platform::doserror maps an errno value to, and
// what Dialdex ends with.
#pragma once

namespace platform::dos {

inline constexpr int filenotfound = 2;
inline constexpr int pathnotfound = 3;
inline constexpr int toomanyfiles = 4;
inline constexpr int accessdenied = 5;
inline constexpr int lockviolation = 33;
inline constexpr int readfault = 100;
inline constexpr int writefault = 101;
inline constexpr int filenotopen = 103;
inline constexpr int badnumeric = 106;
inline constexpr int outofmemory = 203;

}  // namespace platform::dos
