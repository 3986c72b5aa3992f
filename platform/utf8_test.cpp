/*
 * Checks the conversion of output against known characters, the round trip of the upper half, and
 * the decoder's handling of malformed and late input. Time is passed in as a number, so the
 * timeout is tested without waiting.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Utf8, Cp437OutGoesAsItsCharactersAndControlBytesStay) {
  std::string out;
  cp437toutf8("\x1b[1m\xc9\xcd\xbb \x82t\xe9\r\n\x07", out);
  EXPECT_EQ(out, "\x1b[1m\u2554\u2550\u2557 \u00e9t\u0398\r\n\x07");
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string one;
    cp437toutf8(std::string(1, static_cast<char>(b)), one);
    // The way back gives the byte again, for every byte of the upper half.
    std::string keys;
    Utf8Keys in;
    // The constant time 0 keeps the timeout out of this test.
    for (char c : one) in.feed(static_cast<unsigned char>(c), 0, keys);
    EXPECT_EQ(keys, std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(Utf8, KeysAreCp437BytesAndTheRestIsDropped) {
  // Literals are split where the next letter is a hex digit, which would otherwise join the \x
  // escape before it.
  struct Case {
    const char* what;
    std::string in;
    std::string keys;
  } cases[] = {
      {"e acute", "\xc3\xa9", "\x82"},
      {"ASCII and controls", "a\r\x1b[A\x03", "a\r\x1b[A\x03"},
      {"no code page 437 byte", "x\xe2\x82\xac" "y", "xy"},  // the euro sign
      {"four-byte character", "\xf0\x9f\x98\x80!", "!"},
      {"stray continuation", "\x80\xbf" "a", "a"},
      {"broken off sequence", "\xc3" "b", "b"},
      {"overlong slash", "\xc0\xaf" "c", "c"},
      {"surrogate", "\xed\xa0\x80" "d", "d"},
      {"bytes that are never UTF-8", "\xfe\xff" "e", "e"},
  };
  for (const Case& c : cases) {
    // A new decoder for each case, so that no unfinished sequence leaks into the next.
    Utf8Keys in;
    std::string keys;
    for (char ch : c.in) in.feed(static_cast<unsigned char>(ch), 0, keys);
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

TEST(Utf8, UnfinishedSequenceWaitsOnlySoLong) {
  Utf8Keys in;
  std::string keys;
  in.feed(0xC3, 1000, keys);
  EXPECT_TRUE(in.partial());
  in.feed(0xA9, 1000 + Utf8Keys::partialms, keys);
  EXPECT_EQ(keys, "\x82") << "the rest came in time";
  in.feed(0xC3, 5000, keys);
  // 501 ms after the first byte, one past the limit. C3 is given up, and A9 alone is a stray
  // continuation byte, so neither gives a key.
  in.feed(0xA9, 5001 + Utf8Keys::partialms, keys);
  EXPECT_EQ(keys, "\x82") << "too late: both halves are dropped";
  EXPECT_FALSE(in.partial());
}

}  // namespace
}  // namespace platform
