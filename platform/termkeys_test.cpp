#include "platform/termkeys.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fakes.h"

namespace platform {
namespace {

// Every key of the bytes, as readkey hands them out, until the input ends.
std::vector<int> keysof(std::string_view typed, Key7f meaningof7f = Key7f::backspace) {
  FakeClock clock;
  FakeConsole con(&clock);
  con.meaningof7f = meaningof7f;
  con.closeatend = true;
  con.type(typed);
  std::vector<int> keys;
  for (int key = readkey(con, clock, 0); key != KeyClosed; key = readkey(con, clock, 0)) {
    keys.push_back(key);
  }
  return keys;
}

TEST(ReadKey, EachSequenceIsOneKey) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {KeyUp, KeyDown, KeyRight, KeyLeft}},
      {"\x1bOA\x1bOD\x1bOH\x1bOF", {KeyUp, KeyLeft, KeyHome, KeyEnd}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[7~\x1b[4~\x1b[8~", {KeyHome, KeyEnd, KeyHome, KeyHome, KeyEnd, KeyEnd}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {KeyInsert, KeyDelete, KeyPageUp, KeyPageDown}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[24~", {KeyF1, KeyF1 + 3, KeyF1 + 4, KeyF1 + 5, KeyF12}},
      {"\x1b[[A\x1b[[E", {KeyF1, KeyF1 + 4}},
      // Modifiers in the parameters name the same key.
      {"\x1b[1;5C\x1b[1;2P\x1b[3;5~\x1b[15;2~", {KeyRight, KeyF1, KeyDelete, KeyF1 + 4}},
      {"\x1b[Z\x1b[99~\x1bOM\x1b[?1;2c", {KeyOther, KeyOther, KeyOther, KeyOther}},
      // Not a sequence: ESC, then what followed as keys of their own.
      {"\x1bx\x1b\x1b[A", {keyescape, 'x', keyescape, KeyUp}},
      // Cut short by a byte that cannot be part of it: that byte is the next key.
      {"\x1b[1\r\x1b[\x03", {KeyOther, '\r', KeyOther, 0x03}},
      {"a\x7f" "b\x08", {'a', keybackspace, 'b', keybackspace}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysof(c.bytes), c.keys) << ::testing::PrintToString(std::string(c.bytes));
  }
  EXPECT_EQ(keysof("\x7f\x08", Key7f::del), (std::vector<int>{KeyDelete, keybackspace}));
}

TEST(ReadKey, ALoneEscWaitsOnlyTheWindowAndAHangupInsideASequenceIsAHangup) {
  FakeClock clock;
  FakeConsole con(&clock);
  con.type("\x1b");
  EXPECT_EQ(readkey(con, clock, -1), keyescape);
  EXPECT_EQ(clock.now_ms, sequencewindowms);
  con.type("\x1b[1");
  con.closeatend = true;
  EXPECT_EQ(readkey(con, clock, -1), KeyClosed);
}

TEST(Key7fForType, BbsTerminalsSendItForDelete) {
  for (const char* name : {"ANSI", "ansi-bbs", "SyncTERM", "syncterm-256color", "pcansi", "avatar"}) {
    EXPECT_EQ(key7ffortype(name), Key7f::del) << name;
  }
  for (const char* name : {"XTERM", "xterm-256color", "linux", "VT100", "vt220", "screen.xterm-256color",
                           "tmux-256color", "rxvt-unicode", "", "ansi-whatever-else"}) {
    EXPECT_EQ(key7ffortype(name), Key7f::backspace) << name;
  }
}

}  // namespace
}  // namespace platform
