#include "doorkit/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include <csignal>
#include <string>

#include "doorkit/kittestsupport.h"
#include "doorkit/output.h"
#include "doorkit/timers.h"

namespace doorkit {
namespace {

using testing::KitFixture;

class KeysTest : public ::testing::Test, public KitFixture {};
using KeysDeathTest = KeysTest;

TEST_F(KeysTest, WaitkeyModes) {
  struct Case { uint16_t mode; const char* typed; unsigned char key; } cases[] = {
      {upcase, "a", 'A'},
      {upcase, "\xe4", 0xE4},
      {0, "a", 'a'},
      {0, "\n\nx", 'x'},  // line feeds never count
      {digitsonly, "ab-5", '5'},
      {digitsonly, "a\r", '\r'},
      {digitsonly, "a\b", '\b'},
      {digitsonly, "a\x03", 0x03},
      {digitsonly, "a\xc8", 0xC8},
      {lettersonly, "1 .b", 'b'},
      {lettersonly, "1\r", '\r'},
      {digitsonly | upcase, "x7", '7'},
  };
  for (const Case& c : cases) {
    resetkitstate();
    kitstate.console = &console;
    kitstate.clock = &clock;
    kitstate.idlewarn = 60;
    kitstate.idlelimit = 120;
    kitstate.seclevel = 99;
    console.typeat(clock.now_ms, c.typed);
    EXPECT_EQ(waitkey(c.mode), c.key) << ::testing::PrintToString(std::string(c.typed));
    EXPECT_EQ(kitstate.aborted, c.key == 0x03 ? 1 : 0);
  }
}

TEST_F(KeysTest, ExtendedKeys) {
  int dialogues = 0;
  static int* counter;
  counter = &dialogues;
  kitstate.pagehook = [] { ++*counter; };
  struct Case { unsigned char scan, key; } cases[] = {
      {0x47, 0x02}, {0x48, 0x1E}, {0x4B, 0x1D}, {0x4D, 0x06}, {0x4F, 0x05},
      {0x50, 0x0D}, {0x52, 0x1F}, {0x53, 0x7F}, {0x3B, 0x00}, {0x49, 0x00},
  };
  for (const Case& c : cases) {
    const char typed[2] = {'\0', static_cast<char>(c.scan)};
    console.typeat(0, std::string_view(typed, 2));
    EXPECT_EQ(pollkey(), c.key) << int(c.scan);
  }
  EXPECT_EQ(dialogues, 0) << "the Up arrow is a cursor key, not the message key";

  console.typeat(0, "\x1e");  // Ctrl-^ typed as a character opens the dialogue
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(dialogues, 1);

  console.typeat(0, std::string_view("\0\x50", 2));  // Down works as Enter at a prompt
  EXPECT_TRUE(askyes("Sure"));

  // A caller's terminal sends no scan codes: a 0 from it (telnet's CR NUL) is no key, and the
  // byte after it is read as typed.
  console.deliverscancodes = false;
  console.typeat(0, std::string_view("\0P", 2));
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(pollkey(), 'P');
}

TEST_F(KeysTest, CtrlCAbortsUntilTheNextWait) {
  console.typeat(0, "\x03");
  EXPECT_EQ(pollkey(), keyctrlc);
  EXPECT_EQ(kitstate.aborted, 1);
  EXPECT_EQ(pollkey(), keyctrlc) << "every poll reads Ctrl-C while aborted";
  emitcoded("dropped");
  EXPECT_EQ(out(), "");

  console.typeat(0, "x");
  EXPECT_EQ(waitkey(0), 'x');
  EXPECT_EQ(kitstate.aborted, 0);

  platform::simulatebreak();  // Ctrl-Break during a wait
  EXPECT_EQ(waitkey(0), keyctrlc);
  EXPECT_EQ(kitstate.aborted, 1);
}

TEST_F(KeysTest, KeyQueueComesFirst) {
  console.typeat(0, "c");
  stuffkey('a');
  stuffkey('b');
  putbackkey('z');  // a key given back comes before the queue
  EXPECT_EQ(waitkey(0), 'z');
  EXPECT_EQ(waitkey(0), 'a');
  EXPECT_EQ(waitkey(0), 'b');
  EXPECT_EQ(waitkey(0), 'c');
}

TEST_F(KeysTest, IdleBellsRingOnceAndTheWaitBlocks) {
  console.typeat(90'000, "k");
  EXPECT_EQ(waitkey(0), 'k');
  EXPECT_EQ(out(), "\a\a\a\a\a");
  EXPECT_EQ(clock.now_ms, 90'000);
  EXPECT_LE(console.reads, 8) << "the wait must block until the next deadline, not poll";
  EXPECT_EQ(kitstate.linesshown, 0);
}

TEST_F(KeysDeathTest, IdleCallerIsEndedAfterTwoMinutes) {
  EXPECT_EXIT(
      {
        showonexit();
        waitkey(0);
      },
      ::testing::ExitedWithCode(0),
      "OUT\\[\a\a\a\a\a\r\nInactive too long\\.\r\n\\] AT\\[120000\\] READS\\[[0-9]\\]");
}

TEST_F(KeysDeathTest, IgnoredKeysDoNotRestartTheIdleCount) {
  EXPECT_EXIT(
      {
        console.typeat(50'000, "x");
        console.typeat(100'000, "y");
        showonexit();
        waitkey(digitsonly);
      },
      ::testing::ExitedWithCode(0), "Inactive too long\\.\r\n\\] AT\\[120000\\]");
}

// The console's own line input (the sysop's "New Value") keeps the key wait's idle rules: the
// bells after a minute without a key, the end after two; every key typed starts the count again.
TEST_F(KeysDeathTest, ConsoleLineInputEndsAnIdleCaller) {
  EXPECT_EXIT(
      {
        showonexit();
        readconsoleline(3);
      },
      ::testing::ExitedWithCode(0),
      "OUT\\[\a\a\a\a\a\r\nInactive too long\\.\r\n\\] AT\\[120000\\] READS\\[[0-9]\\]");
  EXPECT_EXIT(
      {
        console.typeat(100'000, "1");
        console.typeat(210'000, "2");
        showonexit();
        readconsoleline(3);
      },
      ::testing::ExitedWithCode(0),
      "OUT\\[\a\a\a\a\a1\a\a\a\a\a2\a\a\a\a\a\r\nInactive too long\\.\r\n\\] AT\\[330000\\]");
}

TEST_F(KeysTest, ConsoleLineInputTakesTheLineTypedInTime) {
  console.typeat(70'000, "4");
  console.typeat(150'000, "2\r");
  EXPECT_EQ(readconsoleline(3), "42");
  EXPECT_EQ(out(), "\a\a\a\a\a4\a\a\a\a\a2\r\n");
}

TEST_F(KeysDeathTest, TimeIsUp) {
  kitstate.secsleft = 0;
  kitstate.seclevel = 20;
  EXPECT_EXIT(
      {
        showonexit();
        waitkey(0);
      },
      ::testing::ExitedWithCode(0), "OUT\\[\n\x1b\\[31m\x1b\\[1mTime's up\\.\n\\] AT\\[1000\\]");

  // Started 0.7 s into a second of the system clock with 5 seconds left: the end comes as the
  // clock reaches the 6th second, not up to a second later, and the wait still blocks.
  clock.now_ms = 700;
  kitstate.doorstart = static_cast<int32_t>(clock.wallseconds());
  kitstate.secsleft = 5;
  EXPECT_EXIT(
      {
        showonexit();
        waitkey(0);
      },
      ::testing::ExitedWithCode(0), "Time's up\\.\n\\] AT\\[6000\\] READS\\[[0-9]{1,2}\\]");
}

// On a screen of two or three lines the farewell's line feeds reach the page pause; the door
// must still end, not wait for a key (and time out, and say it again).
TEST_F(KeysDeathTest, TheWayOutNeverPauses) {
  for (int8_t lines : {int8_t{2}, int8_t{3}}) {
    SCOPED_TRACE(lines);
    kitstate.pagelines = lines;
    EXPECT_EXIT(
        {
          showonexit();
          waitkey(0);
        },
        ::testing::ExitedWithCode(0), "OUT\\[\a\a\a\a\a\r\nInactive too long\\.\r\n\\] AT\\[120000\\]");
    kitstate.secsleft = 0;
    kitstate.seclevel = 20;
    EXPECT_EXIT(
        {
          showonexit();
          waitkey(0);
        },
        ::testing::ExitedWithCode(0), "OUT\\[\n\x1b\\[31m\x1b\\[1mTime's up\\.\n\\] AT\\[1000\\]");
    kitstate.secsleft = 3600;
  }
}

TEST_F(KeysDeathTest, SysopHasNoTimeLimit) {
  kitstate.secsleft = 0;
  kitstate.seclevel = 90;
  EXPECT_EXIT(
      {
        showonexit();
        waitkey(0);
      },
      ::testing::ExitedWithCode(0), "OUT\\[\a\a\a\a\a\r\nInactive too long\\.\r\n\\] AT\\[120000\\]");
}

TEST_F(KeysDeathTest, CallerGoneEndsTheWaitAtOnce) {
  EXPECT_EXIT(
      {
        console.hangupatend = true;
        showonexit();
        waitkey(0);
      },
      ::testing::ExitedWithCode(0), "OUT\\[\\] AT\\[0\\]");
  EXPECT_EXIT(
      {
        console.typeat(5'000, "a");
        showonexit();
        waitkey(0);
        platform::simulateend(SIGHUP);
        waitkey(0);
      },
      ::testing::ExitedWithCode(0), "OUT\\[\\] AT\\[5000\\]");
}

// Records the dialogue and, while told to, interrupts itself again with Ctrl-U.
struct NestedLists {
  static inline int depth = 0;
  static inline int deepest = 0;
  static inline int maxdepth = 0;
  static int run(int includeself) {
    EXPECT_EQ(includeself, 1);
    ++depth;
    deepest = std::max(deepest, depth);
    EXPECT_LE(kitstate.nestdepth, 4);
    emitraw("L" + std::to_string(depth));
    if (depth < maxdepth) {
      stuffkey(0x15);
      EXPECT_EQ(pollkey(), 0);
    }
    --depth;
    return 0;
  }
};

TEST_F(KeysTest, DialogueWritesTheLineAgainInItsColours) {
  kitstate.pagehook = [] { emitcoded("DIALOGUE"); };
  emitcoded("\x01" "h" "\x01" "c" "Name: ");
  emitraw("ab");
  out();
  kitstate.linesshown = 7;
  console.typeat(0, "\x10z");
  EXPECT_EQ(waitkey(0), 'z');
  EXPECT_EQ(out(), "\nDIALOGUE\n\x1b[0m\x1b[1m\x1b[36mName: ab");
  EXPECT_EQ(kitstate.inpaging, 0);
  EXPECT_EQ(kitstate.nestdepth, 0);
  EXPECT_EQ(kitstate.linesshown, 0);
  // The terminal shows bright cyan again, and the kit knows it.
  EXPECT_EQ(kitstate.shownattr, 0x0B);
  setcolour(7);
  EXPECT_EQ(out(), "\x1b[0m");
}

// A caller busy in a dialogue for minutes was not idle: the prompt's idle count starts again.
TEST_F(KeysTest, TimeInADialogueIsNotIdleTime) {
  static platform::FakeClock* dialogueclock;
  dialogueclock = &clock;
  kitstate.pagehook = [] { dialogueclock->advance(150'000); };
  emitraw("P> ");
  out();
  console.typeat(0, "\x10");
  console.typeat(200'000, "z");
  EXPECT_EQ(waitkey(0), 'z');
  EXPECT_EQ(out(), "\n\nP> ") << "no bells: the caller was idle 50 seconds since the dialogue";
}

TEST_F(KeysTest, MessageKeyInsideTheMessageDialogueIsSwallowed) {
  static int calls;
  calls = 0;
  kitstate.pagehook = [] {
    ++calls;
    stuffkey(0x10);
    EXPECT_EQ(pollkey(), 0);
  };
  stuffkey(0x10);
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(KeysTest, NestedInterruptionsStayInsideTheFourSlots) {
  puttext(kitstate.carrytext, "CARRY");
  kitstate.lastnode = 5;
  NestedLists::maxdepth = 7;
  kitstate.listhook = NestedLists::run;
  emitraw("P> ");
  out();
  stuffkey(0x15);
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(NestedLists::deepest, 7);
  EXPECT_EQ(kitstate.nestdepth, 0);
  EXPECT_EQ(textof(kitstate.carrytext), "CARRY");
  EXPECT_EQ(kitstate.lastnode, 5);
  // Each of the four outer levels writes back the line it interrupted; the deeper ones had
  // nothing put aside and write nothing.
  EXPECT_EQ(out(), "\nL1\nL2\nL3\nL4\nL5\nL6\nL7\n\n\n\nL3\nL2\nL1\nP> ");
}

TEST_F(KeysTest, PickKey) {
  struct Case { const char* keys; unsigned max; const char* typed; uint16_t result; const char* echo; } cases[] = {
      {"qa", 8, "a", 'A', "A\n"},
      {"qa", 8, "3", 0x8003, "3\n"},
      {"qa", 8, "9\r", 0, "\n"},
      {"qa", 8, "0\r", 0, "\n"},
      {"qa", 8, "\r", 0, "\n"},
      {"qa", 8, "\xe1q", 'Q', "Q\n"},
      {"", 20, "250", 0x8014, "20\n"},
      {"", 20, "2\b3", 0x8003, "2\b \b3\n"},
      {"QA", 20, "1a\r", 0x8001, "1\n"},
      {"YN\r", 0, "\r", '\r', "\r\n"},
      {"YN", 0, "5x\ry", 'Y', "Y\n"},
      {"", 255, "256\r", 0x8019, "25\n"},  // 250 would still fit, 256 does not
      // A remote terminal's cursor keys: none of their letters is an answer.
      {"YNA", 0, "\x1b[An", 'N', "N\n"},
      {"QA", 8, "\x1b[1;5Dq", 'Q', "Q\n"},
      {"YNA", 0, "\x1bOAy", 'Y', "Y\n"},
      {"YNA", 0, "\x1b" "a", 'A', "A\n"},  // ESC and a key: the key counts
  };
  for (const Case& c : cases) {
    console.typeat(clock.now_ms, c.typed);
    EXPECT_EQ(pickkey(c.keys, c.max), c.result) << c.keys << " " << c.max << " "
                                                << ::testing::PrintToString(std::string(c.typed));
    EXPECT_EQ(out(), c.echo) << ::testing::PrintToString(std::string(c.typed));
  }
}

TEST_F(KeysTest, CursorKeyAtAPauseIsNotTypedAhead) {
  console.typeat(clock.now_ms, "\x1b[A");  // Up ends the pause
  console.typeat(clock.now_ms + 1000, "y");
  pagepause();
  EXPECT_EQ(pickkey("YNA", 0), 'Y');
  // A lone ESC takes nothing typed after it.
  console.typeat(clock.now_ms, "\x1b");
  console.typeat(clock.now_ms + 1000, "a");
  EXPECT_EQ(pickkey("YNA", 0), 'A');
  out();
}

// Over a slow link a cursor key's bytes may come apart: within half a second of its ESC they
// are still one key, and past that they are keys of their own.
TEST_F(KeysTest, CursorKeySpreadOverASlowLinkIsStillOneKey) {
  struct Case { std::vector<std::pair<int, const char*>> typed; uint16_t result; } cases[] = {
      {{{0, "\x1b"}, {200, "["}, {450, "A"}, {2000, "n"}}, 'N'},
      {{{0, "\x1b"}, {150, "["}, {300, "1"}, {400, ";"}, {450, "5"}, {480, "A"}, {900, "y"}}, 'Y'},
      {{{0, "\x1b"}, {600, "[A"}}, 'A'},  // too late for the ESC: the A is typed
  };
  for (const Case& c : cases) {
    int64_t t0 = clock.now_ms;
    for (const auto& [at, keys] : c.typed) console.typeat(t0 + at, keys);
    EXPECT_EQ(pickkey("YNA", 0), c.result) << c.typed.back().second;
    out();
  }
}

TEST_F(KeysTest, AskNumber) {
  struct Case { unsigned max; const char* typed; int result; const char* echo; } cases[] = {
      {10, "q", -1, "Q\n"},
      {10, "10", 10, "10\n"},
      {10, "\r", 0, "\n"},
      {10, "05", 5, "5\n"},
      {10, "1\b7", 7, "1\b \b7\n"},
      {30, "x\xe9" "2\r", 2, "2\n"},
      {10, "\x03", -1, "\n"},
      {300, "29\r", 29, "29\n"},
  };
  for (const Case& c : cases) {
    console.typeat(clock.now_ms, c.typed);
    EXPECT_EQ(asknumber(c.max), c.result) << ::testing::PrintToString(std::string(c.typed));
    EXPECT_EQ(out(), c.echo) << ::testing::PrintToString(std::string(c.typed));
  }
}

TEST_F(KeysTest, YesNoQuestions) {
  struct Case { bool yesdefault; const char* typed; bool result; const char* answer; } cases[] = {
      {true, "\r", true, "Yes\r\n"},
      {true, "y", true, "Yes\r\n"},
      {true, "xn", false, "No\r\n"},
      {true, "\x03", false, "No\r\n"},
      {false, "\r", true, "No\r\n"},
      {false, "n", true, "No\r\n"},
      {false, "zY", false, "Yes\r\n"},
      {false, "\x03", true, "No\r\n"},
  };
  for (const Case& c : cases) {
    console.typeat(clock.now_ms + 1000, c.typed);  // typed once the question shows
    bool result = c.yesdefault ? askyes("Vote") : askno("Vote");
    EXPECT_EQ(result, c.result) << ::testing::PrintToString(std::string(c.typed));
    EXPECT_EQ(out(), std::string("\x1b[34m\x1b[1mVote ") + (c.yesdefault ? "(Y/n)" : "(y/N)") +
                         " ? \x1b[37m" + c.answer)
        << ::testing::PrintToString(std::string(c.typed));
    EXPECT_EQ(kitstate.aborted, 0);
    kitstate.shownattr = 7;
  }
}

}  // namespace
}  // namespace doorkit
