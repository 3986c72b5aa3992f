#include "platform/termkeys.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/decimal.h"

namespace platform {
namespace {

// Sequences longer than this are read to their end but not told apart.
constexpr std::size_t longestparameters = 16;

bool isparameterbyte(int c) { return c >= 0x20 && c <= 0x3F; }
bool isfinalbyte(int c) { return c >= 0x40 && c <= 0x7E; }

// The first number of the parameters ("15" of "15;2"), or 0 without one.
int firstnumber(std::string_view parameters) {
  return static_cast<int>(std::min<uint64_t>(readdigits(parameters).value, 1000));
}

// ESC "[" n "~": the editing keys and the function keys of the VT220 family.
int tildekey(int n) {
  switch (n) {
    case 1: case 7: return KeyHome;
    case 2: return KeyInsert;
    case 3: return KeyDelete;
    case 4: case 8: return KeyEnd;
    case 5: return KeyPageUp;
    case 6: return KeyPageDown;
    default: break;
  }
  // F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24.
  if (n >= 11 && n <= 15) return KeyF1 + (n - 11);
  if (n >= 17 && n <= 21) return KeyF1 + 5 + (n - 17);
  if (n == 23 || n == 24) return KeyF1 + 10 + (n - 23);
  return KeyOther;
}

// A byte of the line, or what was read past the last sequence.
int nextbyte(Console& console, int64_t timeoutms) {
  if (console.lookahead != Console::nolookahead) {
    int c = console.lookahead;
    console.lookahead = Console::nolookahead;
    return c;
  }
  return console.readbyte(timeoutms);
}

// Keeps a byte (or a signal) for the next read; a timeout is nothing to keep.
void keep(Console& console, int c) {
  if (c != KeyTimeout) console.lookahead = c;
}

}  // namespace

Key7f key7ffortype(std::string_view terminaltype) {
  std::string name;
  for (char c : terminaltype) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Names of the BBS terminal programs, and the terminal types they give.
  constexpr std::array<std::string_view, 7> bbsterminals = {
      "ansi", "ansi-bbs", "pc-ansi", "pcansi", "syncterm", "netrunner", "avatar"};
  for (std::string_view bbs : bbsterminals) {
    if (name == bbs) return Key7f::del;
  }
  // ansi-bbs's relatives: "ansi-bbs-cp437", "syncterm-256color" and the like.
  if (name.starts_with("ansi-bbs") || name.starts_with("syncterm")) return Key7f::del;
  return Key7f::backspace;
}

int namesequence(char introducer, std::string_view parameters, char final) {
  switch (final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': case 'Q': case 'R': case 'S':
      // ESC O P is F1; xterm sends the modified F1-F4 as ESC "[" "1;2P".
      if (introducer == 'O' || !parameters.empty()) return KeyF1 + (final - 'P');
      return KeyOther;
    case '~':
      return introducer == '[' ? tildekey(firstnumber(parameters)) : KeyOther;
    default:
      return KeyOther;
  }
}

int readkey(Console& console, Clock& clock, int64_t timeoutms) {
  int c = nextbyte(console, timeoutms);
  if (c == 0x7F) return console.key7f() == Key7f::del ? KeyDelete : keybackspace;
  if (c != keyescape) return c;
  int64_t deadline = clock.monotonicms() + sequencewindowms;
  auto next = [&] { return nextbyte(console, std::max<int64_t>(deadline - clock.monotonicms(), 0)); };
  int introducer = next();
  // A caller who hangs up in the middle of a key is gone: the key is no longer of use.
  if (introducer == KeyClosed) return KeyClosed;
  if (introducer != '[' && introducer != 'O') {
    keep(console, introducer);
    return keyescape;
  }
  std::string parameters;
  for (;;) {
    int b = next();
    if (b == KeyClosed) return KeyClosed;
    if (isparameterbyte(b)) {
      if (parameters.size() < longestparameters) parameters += static_cast<char>(b);
      continue;
    }
    if (!isfinalbyte(b)) {
      keep(console, b);
      return KeyOther;
    }
    // The Linux console's F1-F5: ESC "[" "[" and a letter.
    if (b == '[' && introducer == '[' && parameters.empty()) {
      int letter = next();
      if (letter == KeyClosed) return KeyClosed;
      if (letter >= 'A' && letter <= 'E') return KeyF1 + (letter - 'A');
      keep(console, letter);
      return KeyOther;
    }
    return namesequence(static_cast<char>(introducer), parameters, static_cast<char>(b));
  }
}

}  // namespace platform
