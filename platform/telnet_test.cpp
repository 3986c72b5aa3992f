/*
 * Drives TelnetFilter with hand-built byte strings and compares the keys, replies and wire bytes
 * it gives with exact expected ones. Most input goes through feedinsteps, which cuts it into
 * pieces, so that state kept between feed calls is tested as well as the parsing. Within a test
 * the filter remembers earlier negotiation, so the order of the steps matters wherever one filter
 * serves several of them.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using namespace telnet;

// Takes ints so that character literals and telnet's unsigned constants fit one list. A 0 in it
// stays a byte of the string, as option 0 (binary) needs.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Feeds the input in pieces of `step` bytes; returns the keys, replies in *replies.
std::string feedinsteps(TelnetFilter& t, const std::string& in, std::size_t step,
                        std::string* replies = nullptr) {
  std::string keys, answers;
  // The step must be above zero or the loop would not advance; substr shortens the last piece.
  for (std::size_t i = 0; i < in.size(); i += step) t.feed(std::string_view(in).substr(i, step), keys, answers);
  if (replies) *replies = answers;
  return keys;
}

// In the last case IAC WILL inside the subnegotiation ends it and is read as a command, which
// takes 24 as its option; so 's' is a key again.
TEST(TelnetFilter, CommandsAndSubnegotiationsAreNeverKeysHoweverSplit) {
  struct Case {
    const char* what;
    std::string in;
    std::string keys;
  } cases[] = {
      {"option requests", bytes({'a', IAC, DO, 3, 'b', IAC, WILL, 31, IAC, DONT, 1, IAC, WONT, 0}), "ab"},
      {"IAC IAC is FFh", bytes({'x', IAC, IAC, 'y'}), "x\xffy"},
      {"plain commands", bytes({IAC, NOP, IAC, GA, IAC, AYT, IAC, BRK, IAC, DM, IAC, AO, IAC, 0x90, 'k'}), "k"},
      {"interrupt is Ctrl-C", bytes({'a', IAC, IP, 'b'}), "a\x03" "b"},
      {"subnegotiation", bytes({IAC, SB, 24, 0, 'x', 't', 'e', 'r', 'm', IAC, SE, 'z'}), "z"},
      {"IAC IAC inside a subnegotiation", bytes({IAC, SB, 31, IAC, IAC, 3, IAC, SE, 'q'}), "q"},
      {"unknown option's subnegotiation", bytes({IAC, SB, 200, 1, 2, 3, IAC, SE, 'r'}), "r"},
      {"subnegotiation cut by a command", bytes({IAC, SB, 24, 'v', IAC, WILL, 24, 's'}), "s"},
  };
  for (const Case& c : cases) {
    // Whole first, then in small pieces: with 1, every command is split at each of its bytes.
    for (std::size_t step : {c.in.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      TelnetFilter t;
      EXPECT_EQ(feedinsteps(t, c.in, step), c.keys) << c.what << ", in pieces of " << step;
    }
  }
}

// The steps share one filter, so each starts from the option states the last one left. The first
// DONT optecho gets a WONT because the first step turned echo on; the second finds it off and gets
// nothing.
TEST(TelnetFilter, EveryRequestIsAnsweredOnceAndAnswersAreNotAnswered) {
  TelnetFilter t;
  EXPECT_EQ(t.start(),
            bytes({IAC, WILL, optecho, IAC, WILL, optsga, IAC, DO, optsga, IAC, DO, optttype}));
  struct Step {
    const char* what;
    std::string in;
    std::string replies;
  } steps[] = {
      {"answers to our requests", bytes({IAC, DO, optecho, IAC, DO, optsga, IAC, WILL, optsga}), ""},
      {"the same again is no news", bytes({IAC, DO, optecho, IAC, WILL, optsga}), ""},
      {"refused options", bytes({IAC, DO, 24, IAC, WILL, 31, IAC, DO, 200}),
       bytes({IAC, WONT, 24, IAC, DONT, 31, IAC, WONT, 200})},
      {"binary when asked", bytes({IAC, DO, optbinary, IAC, WILL, optbinary}),
       bytes({IAC, WILL, optbinary, IAC, DO, optbinary})},
      {"turning ours off is acknowledged once", bytes({IAC, DONT, optecho, IAC, DONT, optecho}),
       bytes({IAC, WONT, optecho})},
      {"a refusal of what is off needs nothing", bytes({IAC, WONT, 24, IAC, DONT, 24}), ""},
  };
  for (const Step& s : steps) {
    std::string replies;
    EXPECT_EQ(feedinsteps(t, s.in, 1, &replies), "") << s.what;
    EXPECT_EQ(replies, s.replies) << s.what;
  }
}

TEST(TelnetFilter, TheClientsFirstTerminalTypeIsKept) {
  const std::string ask = bytes({IAC, SB, optttype, ttypesend, IAC, SE});
  auto is = [](std::string_view name) {
    return bytes({IAC, SB, optttype, ttypeis}) + std::string(name) + bytes({IAC, SE});
  };
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    TelnetFilter t;
    t.start();
    // start() has marked the option as asked, which is enough for the name to be pending before
    // the client says anything.
    EXPECT_TRUE(t.terminaltypepending());
    std::string replies;
    EXPECT_EQ(feedinsteps(t, bytes({IAC, WILL, optttype}), step, &replies), "");
    EXPECT_EQ(replies, ask) << "agreed: the name is asked for";
    EXPECT_TRUE(t.terminaltypepending());
    replies.clear();
    // The first name sets ttypeanswered_, so VT100 is consumed without replacing it. The 'a' and
    // 'b' show that typing around the two still gets through.
    EXPECT_EQ(feedinsteps(t, "a" + is("XTERM-256COLOR") + "b" + is("VT100"), step, &replies), "ab");
    EXPECT_EQ(replies, "");
    EXPECT_EQ(t.terminaltype(), "XTERM-256COLOR") << "in pieces of " << step;
    EXPECT_FALSE(t.terminaltypepending());
  }
  TelnetFilter refused;
  refused.start();
  std::string replies;
  // WONT clears the asked mark while the option is off, so the wait ends without a name.
  feedinsteps(refused, bytes({IAC, WONT, optttype}), 1, &replies);
  EXPECT_EQ(replies, "");
  EXPECT_FALSE(refused.terminaltypepending());
  EXPECT_EQ(refused.terminaltype(), "");
}

// Two doors' filters wired back to back: whatever one says, the other answers, and the talk
// must die down rather than go on for ever.
TEST(TelnetFilter, TwoEndsNegotiatingWithEachOtherStop) {
  TelnetFilter a, b;
  // The two extra refusals make b withdraw what it has just agreed to. The WONT optsga turns the
  // option off at b, b's DONT does so at a, and a's WONT then finds it off at b: silence after
  // three rounds.
  std::string toa, tob = a.start() + bytes({IAC, DONT, optecho, IAC, WONT, optsga});
  toa = b.start();
  int rounds = 0;
  // The cap turns an endless exchange into a failed test instead of a hang.
  while ((!toa.empty() || !tob.empty()) && rounds < 20) {
    std::string keys, fromb, froma;
    b.feed(tob, keys, fromb);
    a.feed(toa, keys, froma);
    EXPECT_EQ(keys, "");
    toa = fromb;
    tob = froma;
    ++rounds;
  }
  EXPECT_LT(rounds, 20);
}

TEST(TelnetFilter, ClientEchoesOnlyOnceItRefusedOurs) {
  TelnetFilter t;
  t.start();
  std::string keys, replies;
  EXPECT_FALSE(t.clientechoes()) << "no answer yet: the door echoes";
  t.feed(bytes({IAC, DONT, optecho}), keys, replies);
  EXPECT_TRUE(t.clientechoes());
  // The refusal already settled the door's own offer, so this DO counts as a new request and is
  // answered with WILL.
  t.feed(bytes({IAC, DO, optecho}), keys, replies);
  EXPECT_FALSE(t.clientechoes()) << "switched to character mode later";
  EXPECT_EQ(replies, bytes({IAC, WILL, optecho}));
}

TEST(TelnetFilter, OutputDoublesFFAndEndsABareCrWithNul) {
  TelnetFilter t;
  std::string wire;
  // The last CR is sent at once, but whether a NUL follows depends on the next call: 'd' brings
  // one, the line feed after the second CR does not.
  t.encode("a\xff" "b\r\nc\r", wire);
  t.encode("d\r", wire);
  t.encode("\n", wire);
  EXPECT_EQ(wire, "a\xff\xff" "b\r\nc\r" + std::string(1, '\0') + "d\r\n");
}

}  // namespace
}  // namespace platform
