/*
 * Runs the output functions against the fixture's console and checks both the bytes sent, taken
 * with out(), and the bookkeeping left in kitstate. out() hands back only what was written since
 * its last call, so the loops compare case by case without clearing anything. The attribute in
 * kitstate carries over from one call to the next, which is why the colour loops set the starting
 * one each time.
 */
#include "doorkit/output.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/keys.h"
#include "doorkit/kittestsupport.h"

namespace doorkit {
namespace {

using testing::KitFixture;

// Tests that set no termflags or pagelines lean on the fixture's values: ANSI with colour, and a
// page of 24 lines, so that the pause comes after the 23rd line feed.
class OutputTest : public ::testing::Test, public KitFixture {};

// The texts are C strings, so no case can hold a NUL. With termflags 0, shown equals from, because
// setcolour returns before it touches shownattr.
struct ColourCase {
  uint8_t termflags;
  uint8_t from;
  const char* coded;
  const char* sent;
  uint8_t shown;
};

TEST_F(OutputTest, CodesSendOnlyWhatChanges) {
  const ColourCase cases[] = {
      // colour ANSI
      {3, 7, "\x01" "h" "\x01" "r" "Hello", "\x1b[1m\x1b[31mHello", 0x0C},
      {3, 0x0C, "\x01" "n", "\x1b[0m", 7},
      {3, 7, "\x01" "N", "", 7},
      {3, 0x1F, "\x01" "y", "\x1b[33m", 0x1E},
      {3, 0x0E, "\x01" "n" "\x01" "g", "\x1b[0m\x1b[32m", 2},
      {3, 0x8F, "\x01" "h" "\x01" "w", "", 0x8F},
      {3, 7, "\x01" "i", "\x1b[5m", 0x87},
      {3, 7, "\x01" "-", "", 7},
      {3, 0x0F, "\x01" "-", "\x1b[0m", 7},
      {3, 0x0F, "\x01" "_", "", 0x0F},
      {3, 0x17, "\x01" "_", "\x1b[0m", 7},
      {3, 7, "\x01" "k", "\x1b[30m", 0},
      {3, 7, "\x01" "B", "\x1b[34m", 1},
      {3, 7, "\x01" "G", "\x1b[32m", 2},
      {3, 7, "\x01" "c", "\x1b[36m", 3},
      {3, 7, "\x01" "R", "\x1b[31m", 4},
      {3, 7, "\x01" "m", "\x1b[35m", 5},
      {3, 0x09, "\x01" "W", "\x1b[37m", 0x0F},
      {3, 7, "\x01" "0", "", 7},
      {3, 7, "\x01" "1", "\x1b[41m", 0x47},
      {3, 7, "\x01" "2", "\x1b[42m", 0x27},
      {3, 7, "\x01" "3", "\x1b[43m", 0x67},
      {3, 7, "\x01" "4", "\x1b[44m", 0x17},
      {3, 7, "\x01" "5", "\x1b[45m", 0x57},
      {3, 7, "\x01" "6", "\x1b[46m", 0x37},
      {3, 7, "\x01" "7", "\x1b[47m", 0x77},
      {3, 0x1E, "\x01" "0", "\x1b[40m", 0x0E},
      {3, 7, "\x01" "z" "\x01" "!" "x", "x", 7},
      {3, 7, "ab\x01", "ab", 7},
      {3, 7, "\x01" "\x84", "\x1b[5C", 7},
      {3, 7, "\x01" "\x7f", "\x1b[0C", 7},
      // monochrome ANSI: colours become white, a background black on white
      {1, 7, "\x01" "r", "", 7},
      {1, 7, "\x01" "4", "\x1b[30m\x1b[47m", 0x70},
      {1, 7, "\x01" "h" "\x01" "b", "\x1b[1m", 0x0F},
      // no ANSI: no sequence, ever
      {0, 0, "\x01" "h" "\x01" "r" "\x01" "4" "\x01" "i" "X" "\x01" "n", "X", 0},
      {0, 0, "\x01" "l", "\f", 0},
      {0, 0, "\x01" "\x84", "     ", 0},
  };
  // First case: h turns 7 into 0x0F and sends only the bright sequence; r then gives (0x0F & 0xF8)
  // | 4 = 0x0C, and PC colour 4 is ANSI digit 1, hence 31. In monochrome, code 4 asks for 0x17,
  // which becomes 0x70, so 30 and 47 are sent. Code byte 0x84 is 132 - 127 = 5 columns.
  for (const ColourCase& c : cases) {
    kitstate.termflags = c.termflags;
    kitstate.shownattr = c.from;
    emitcoded(c.coded);
    EXPECT_EQ(out(), c.sent) << "code text " << ::testing::PrintToString(std::string(c.coded))
                             << " from " << int(c.from);
    EXPECT_EQ(kitstate.shownattr, c.shown) << ::testing::PrintToString(std::string(c.coded));
  }
}

TEST_F(OutputTest, ColourChangesInFixedOrder) {
  struct Case { uint8_t from, to; const char* sent; } cases[] = {
      {0x1F, 0x0E, "\x1b[33m\x1b[40m"},
      {0x0E, 0x02, "\x1b[0m\x1b[32m"},
      {0x00, 0x07, "\x1b[0m"},                       // what kitstart sends first
      {0x07, 0x9C, "\x1b[5m\x1b[1m\x1b[31m\x1b[44m"},  // blink, bright, fore, back
      {0x9C, 0x1C, "\x1b[0m\x1b[1m\x1b[31m\x1b[44m"},  // losing blink resets first
      {0x07, 0x07, ""},
  };
  // 0x1F to 0x0E keeps bright, so no reset is needed and just the two colours go out. 0x0E to 0x02
  // loses bright, which takes a reset; the colour is then compared with 7, not with the old 6.
  for (const Case& c : cases) {
    kitstate.shownattr = c.from;
    setcolour(c.to);
    EXPECT_EQ(out(), c.sent) << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(kitstate.shownattr, c.to);
  }
}

TEST_F(OutputTest, AbortStopsCodedOutputOnly) {
  kitstate.aborted = 1;
  // emitcoded tests the abort flag before each piece it writes, and printcoded ends in emitcoded;
  // the raw pair has no such test.
  emitcoded("dropped");
  printcoded("%s", "dropped too");
  emitraw("raw ");
  printraw("%d", 42);
  EXPECT_EQ(out(), "raw 42");
}

TEST_F(OutputTest, CtrlCWaitingInInputAbortsOutput) {
  console.typeat(0, "x\x03");
  // The console is asked for a waiting Ctrl-C before the first byte goes out, so the x queued
  // ahead of it does not delay the abort.
  emitcoded("never shown");
  EXPECT_EQ(out(), "");
  EXPECT_EQ(kitstate.aborted, 1);
  EXPECT_EQ(pollkey(), keyctrlc);  // the x waits behind, but the abort reads as Ctrl-C
}

TEST_F(OutputTest, CtrlBreakStopsTextAtTheNextByte) {
  platform::simulatebreak();
  emitcoded("abc");
  EXPECT_EQ(out(), "");
  EXPECT_EQ(kitstate.aborted, 1);
}

TEST_F(OutputTest, VisibleLength) {
  EXPECT_EQ(visiblelen("\x01" "h" "\x01" "r" "Hello"), 5);
  EXPECT_EQ(visiblelen("ab\x01"), 2);
  // The second Ctrl-A is the code byte of the first, not the start of another code, so only the x
  // counts.
  EXPECT_EQ(visiblelen("\x01" "\x01" "x"), 1);
  EXPECT_EQ(visiblelen(""), 0);
}

TEST_F(OutputTest, LineRecord) {
  kitstate.shownattr = 0x0E;
  // The start colour is taken when the first byte enters an empty record; raw sequences do not
  // change shownattr, so it stays 0x0E.
  emitraw("\x1b[1mab\bc");
  EXPECT_EQ(std::string(kitstate.linetext.data(), kitstate.linetextlen), "\x1b[1mac");
  EXPECT_EQ(kitstate.linestartattr, 0x0E);

  emitchar('\n');
  EXPECT_EQ(kitstate.linetextlen, 0);
  emitchar('\b');  // a backspace at the start of a line stays at 0
  EXPECT_EQ(kitstate.linetextlen, 0);

  // Taken back only where the line written again shows what the screen shows; kept after a
  // sequence, over text that a cursor move left under it, and after a bell.
  struct Case { const char* written; const char* recorded; } cases[] = {
      {"\x1b[1;31mab\bc", "\x1b[1;31mac"},
      {"ab\x1b[D\b", "ab\x1b[D\b"},
      {"abc\x1b[2D \b", "abc\x1b[2D \b"},
      {"   \x1b[3Dab\bc", "   \x1b[3Dac"},
      {"ab\a\b", "ab\a\b"},
  };
  // In the third case the cursor goes from column 3 back to 1, and the space lands on the b.
  // Dropping that space from the record would bring the b back when the line is written again, so
  // the backspace is kept.
  for (const Case& c : cases) {
    emitraw(c.written);
    EXPECT_EQ(std::string(kitstate.linetext.data(), kitstate.linetextlen), c.recorded)
        << ::testing::PrintToString(std::string(c.written));
    // Empties the record, so that the next case starts at column 0.
    emitchar('\n');
  }

  kitstate.shownattr = 7;
  std::string longline(512, 'a');
  // Fills the record exactly. It starts over when a further byte arrives, not when it becomes
  // full, so the length reads 512 here and not 0.
  emitraw(longline);
  EXPECT_EQ(kitstate.linetextlen, 512);
  kitstate.shownattr = 0x0C;
  emitraw("XY");  // the 513th byte starts the record over, without a new start colour
  EXPECT_EQ(std::string(kitstate.linetext.data(), kitstate.linetextlen), "XY");
  EXPECT_EQ(kitstate.linestartattr, 7);

  // Both fields start away from the values a form feed gives them, so the checks can't pass by
  // chance.
  kitstate.atpagetop = 0;
  kitstate.linesshown = 5;
  emitchar('\f');
  EXPECT_EQ(kitstate.linetextlen, 0);
  EXPECT_EQ(kitstate.linesshown, 0);
  EXPECT_EQ(kitstate.atpagetop, 1);
  emitchar('\n');
  EXPECT_EQ(kitstate.atpagetop, 0);
  EXPECT_EQ(kitstate.linesshown, 1);
}

TEST_F(OutputTest, PagePauseAfterAScreenLessOneLine) {
  console.typeat(0, "k");
  kitstate.shownattr = 0x0B;
  for (int i = 0; i < 22; ++i) emitchar('\n');
  EXPECT_EQ(out(), std::string(22, '\n'));
  emitchar('\n');
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  // The prompt's codes turn 0x0B into 0x0C, which changes only the foreground, so a single 31 is
  // sent. Its 12 visible bytes need 12 erasures, and going back to 0x0B sends 36 alone because
  // bright was never lost.
  EXPECT_EQ(out(), "\n\x1b[31m[Hit a key] " + erase + "\x1b[36m");
  EXPECT_EQ(kitstate.shownattr, 0x0B);
  EXPECT_EQ(kitstate.linesshown, 0);

  console.typeat(clock.now_ms, "k");  // the pause code does the same, wherever it stands
  emitcoded("a" "\x01" "p" "b");
  EXPECT_EQ(out(), "a\x1b[31m[Hit a key] " + erase + "\x1b[36mb");
}

TEST_F(OutputTest, NoPauseOnScreensUnderTwoLines) {
  for (int8_t lines : {int8_t{0}, int8_t{1}, int8_t{-5}}) {
    kitstate.pagelines = lines;
    kitstate.linesshown = 0;
    // The line count is kept in 8 signed bits, so 300 line feeds take it through all 256 values,
    // including pagelines - 1 for each of these sizes.
    for (int i = 0; i < 300; ++i) emitchar('\n');
    EXPECT_EQ(out(), std::string(300, '\n')) << int(lines);
  }
}

TEST_F(OutputTest, ClearScreen) {
  kitstate.linesshown = 4;
  clearscreen();
  EXPECT_EQ(out(), "\x1b[2J\x1b[H");
  EXPECT_EQ(kitstate.atpagetop, 1);
  EXPECT_EQ(kitstate.linesshown, 0);

  kitstate.termflags = 0;
  kitstate.atpagetop = 0;
  kitstate.linesshown = 4;
  clearscreen();
  EXPECT_EQ(out(), "\f");
  EXPECT_EQ(kitstate.atpagetop, 1);
  EXPECT_EQ(kitstate.linesshown, 0);
}

TEST_F(OutputTest, HotKeyMenu) {
  kitstate.menucolour = 2;
  kitstate.hotcolour = 15;
  kitstate.termflags = 0;
  kitstate.shownattr = 0;
  // The last ~ has no character after it and is written as it is.
  hotkeymenu("~Yes ~No ~");
  EXPECT_EQ(out(), "(Y)es (N)o ~");

  kitstate.termflags = 3;
  kitstate.shownattr = 7;
  hotkeymenu("~Yes ~No");
  EXPECT_EQ(out(),
            "\x1b[32m"                      // menu colour 2
            "\x1b[1m\x1b[37mY" "\x1b[0m\x1b[32mes "  // hot key in 15, back to 2
            "\x1b[1m\x1b[37mN" "\x1b[0m\x1b[32mo"
            "\x1b[0m");
}

}  // namespace
}  // namespace doorkit
