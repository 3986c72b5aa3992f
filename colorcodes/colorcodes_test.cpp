#include "colorcodes/colorcodes.h"

#include <gtest/gtest.h>

#include "colorcodes/testconsole.h"

namespace colorcodes {
namespace {

using testing::exitcodeof;
using testing::slot;
using testing::testconsole;

const std::string codeerror = "Color Code Error!\a\a";

TEST(PutCoded, TildeCodesAndErrors) {
  testconsole con;
  struct {
    std::string_view text;
    std::string written;
  } cases[] = {
      {"~Ahi~B", "\x1B[0;1;34;40mhi\x1B[0;34;40m"},
      // An invalid letter is swallowed, lower case included.
      {"x~ay", "x" + codeerror + "y"},
      // The second tilde is taken as the letter.
      {"~~B", codeerror + "B"},
      {"~M~L", codeerror + "\x1B[0;37;40m"},
      // A tilde at the very end counts as an invalid code.
      {"end~", "end" + codeerror},
      {"", ""},
  };
  for (const auto& c : cases) {
    putcoded(c.text);
    EXPECT_EQ(con.output(), c.written) << c.text;
  }
}

TEST(PutCoded, LineEndsBelongToTheSamePass) {
  testconsole con;
  putcodedln("");
  EXPECT_EQ(con.output(), "\r\n");
  putcodedln("~Jok~B");
  EXPECT_EQ(con.output(), slot('J') + "ok" + slot('B') + "\r\n");
  // A trailing tilde is an invalid code; the line still ends.
  putcodedln("a~");
  EXPECT_EQ(con.output(), "a" + codeerror + "\r\n");
  putrawln("~A raw");
  EXPECT_EQ(con.output(), "~A raw\r\n");
}

TEST(AnsiColour, Sequences) {
  struct {
    uint8_t attr, back;
    std::string_view after_esc;
  } cases[] = {
      {9, 0, "[0;1;34;40m"},    {1, 0, "[0;34;40m"},     {13, 0, "[0;1;35;40m"},
      {5, 0, "[0;35;40m"},      {0, 7, "[0;30;47m"},     {8, 7, "[0;1;30;47m"},
      {10, 0, "[0;1;32;40m"},   {2, 0, "[0;32;40m"},     {140, 0, "[0;5;1;31;40m"},
      {15, 1, "[0;1;37;44m"},   {7, 0, "[0;37;40m"},
      {44, 0, "[0;1;31;40m"},   // 300 as stored: bits 4-6 do not show, no blink
      {128, 6, "[0;5;30;43m"},  // blink without bright
      {7, 9, "[0;37;44m"},      // a background above 7 is taken modulo 8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ansisequence(c.attr, c.back), "\x1B" + std::string(c.after_esc))
        << int{c.attr} << "/" << int{c.back};
  }
}

TEST(Cursor, SequencesInPlainDecimal) {
  testconsole con;
  cursorleft(12);
  cursorto(1, 3);
  cursorto(36, 1);
  cursorright(255);
  ansiclear();
  EXPECT_EQ(con.output(), "\x1B[12D\x1B[3;1H\x1B[1;36H\x1B[255C\x1B[2J\x1B[H");
}

TEST(ColourInit, EverySlotBlinksRedUntilLoaded) {
  testconsole con;
  colourinit();
  putcoded("~A~L");
  EXPECT_EQ(con.output(), "\x1B[0;5;1;31;40m\x1B[0;5;1;31;40m");
}

TEST(Console, CtrlCEndsAtOnceWith255) {
  {
    testconsole con;
    con.type("\x03");
    EXPECT_EQ(exitcodeof([] { fetchkey(); }), 255);
  }
  {
    // Waiting in the input while output is written: the text is not written, and the keys
    // before it stay unread.
    testconsole con;
    con.type("ab\x03");
    EXPECT_EQ(exitcodeof([] { putraw("never shown"); }), 255);
    EXPECT_EQ(con.output(), "");
    EXPECT_EQ(con.fake.input, "ab");
  }
  {
    // Arriving during long output, it is seen within a block of output.
    testconsole con;
    con.type("k");
    EXPECT_EQ(fetchkey(), 'k');
    EXPECT_EQ(exitcodeof([&] {
                for (int i = 0; i < 10000; ++i) {
                  if (i == 100) con.type("\x03");
                  putraw("0123456789");
                }
              }),
              255);
    EXPECT_LT(con.output().size(), 1000u + 512u + 10u);
  }
  {
    testconsole con;
    platform::simulatebreak();
    EXPECT_EQ(exitcodeof([] { putraw("x"); }), 255);
  }
}

TEST(Console, CallerGoneRunsTheHookOnceAndEndsWithZero) {
  testconsole con;
  int saves = 0;
  setcallergone([&] {
    ++saves;
    putraw("bye");  // output while ending does not run the hook again
  });
  con.type("k");
  EXPECT_EQ(fetchkey(), 'k');
  EXPECT_EQ(exitcodeof([] { fetchkey(); }), 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(exitcodeof([] { fetchkey(); }), 0);
  EXPECT_EQ(saves, 1);

  setcallergone([&] { ++saves; });
  platform::simulateend(15);
  EXPECT_EQ(exitcodeof([] { putraw("x"); }), 0);
  EXPECT_EQ(saves, 2);
}

// Ctrl-C and an idle caller end the program as a hangup does, with the save hook run first:
// only the exit code differs.
TEST(Console, CtrlCAndTheIdleLimitKeepWhatWasConfirmed) {
  int saves = 0;
  {
    testconsole con;
    setcallergone([&] { ++saves; });
    con.type("\x03");
    EXPECT_EQ(exitcodeof([] { fetchkey(); }), 255);
    EXPECT_EQ(saves, 1);
  }
  {
    testconsole con;
    setcallergone([&] { ++saves; });
    con.fake.closeatend = false;
    con.type("k");
    EXPECT_EQ(fetchkey(), 'k');
    con.clock.advance(1000000);  // time spent elsewhere is not idle time
    EXPECT_EQ(exitcodeof([] { fetchkey(); }), 0);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(con.clock.now_ms, 1000000 + 120000);
    EXPECT_EQ(con.output(), "\a\a\a\a\a\r\nInactive too long.\r\n");
  }
  {
    // A named key is no key for Dialdex: the wait goes on to the idle end.
    testconsole con;
    con.fake.closeatend = false;
    EXPECT_EQ(exitcodeof([&] {
                con.type("\x1b[A");
                fetchkey();
              }),
              0);
    EXPECT_EQ(con.clock.now_ms, 120000);
  }
}

TEST(Console, KeysAreEightBitAndNotEchoed) {
  testconsole con;
  con.type("\xFF\x1B\x14");
  EXPECT_EQ(fetchkey(), 0xFF);
  EXPECT_EQ(fetchkey(), 0x1B);
  EXPECT_EQ(fetchkey(), 0x14);
  EXPECT_EQ(con.output(), "");
}

TEST(Console, CursorKeysAreNoKeysAndALoneEscStaysOne) {
  testconsole con;
  con.type("\x1b[Ax\x1bOBy\x1b[1;5Cz\x1b" "q\x1b[\x80");
  EXPECT_EQ(fetchkey(), 'x');
  EXPECT_EQ(fetchkey(), 'y');
  EXPECT_EQ(fetchkey(), 'z');
  EXPECT_EQ(fetchkey(), 0x1B) << "ESC and a letter: the ESC, then the letter";
  EXPECT_EQ(fetchkey(), 'q');
  EXPECT_EQ(fetchkey(), 0x80) << "a byte that ends no sequence is a key";
}

}  // namespace
}  // namespace colorcodes
