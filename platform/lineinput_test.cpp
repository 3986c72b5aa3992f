// The Enter rule and the line-mode echo filter.
#include <gtest/gtest.h>

#include "platform/enterkey.h"
#include "platform/localecho.h"

namespace platform {
namespace {

// One EnterKey sees all the bytes, one at a time, so a pair such as CR LF is recognised across
// separate calls.
std::string enters(std::string_view in) {
  EnterKey e;
  std::string keys;
  for (char c : in) e.feed(static_cast<unsigned char>(c), keys);
  return keys;
}

TEST(EnterKey, EveryLineEndIsOneCr) {
  EXPECT_EQ(enters("y\rn"), "y\rn");
  EXPECT_EQ(enters("y\r\nn"), "y\rn");
  // The explicit length keeps the bytes from the NUL onward, where a plain literal would be cut
  // short.
  EXPECT_EQ(enters(std::string("y\r\0n", 4)), "y\rn");
  EXPECT_EQ(enters("y\nn"), "y\rn");
  EXPECT_EQ(enters("\r\r\n\n"), "\r\r\r") << "CR, CR LF, LF";
  EXPECT_EQ(enters(std::string("\0a\0", 3)), std::string("\0a\0", 3)) << "a NUL alone stays";
  EXPECT_EQ(enters("\r\n\r\n"), "\r\r");
}

std::string filtered(LocalEcho& echo, std::string_view keys, std::string_view out) {
  for (char c : keys) echo.delivered(static_cast<unsigned char>(c));
  std::string kept;
  echo.filter(out, kept);
  return kept;
}

// In the second case '1' matches at once, then '2' is found behind 'a', and both keys are dropped.
// The Enter survives the CR and goes with the line feed, so nothing is kept.
TEST(LocalEcho, TheDoorsEchoOfWhatTheClientShowedIsDropped) {
  struct Case {
    const char* what;
    const char* keys;
    const char* out;
    const char* kept;
  } cases[] = {
      {"typed text and its line end", "john\r", "John\x1b[0m\r\r\nNext: ", "\x1b[0mNext: "},
      {"keys the field ignored", "1a2\r", "12\r\n", ""},
      {"a bell for a full field", "abc\r", "ab\a\r\n", "\a"},
      {"nothing typed: nothing dropped", "", "Name: ", "Name: "},
      {"a prompt after the echo", "ab\r", "ab\r\nCity: ab", "City: ab"},
  };
  for (const Case& c : cases) {
    LocalEcho echo;
    EXPECT_EQ(filtered(echo, c.keys, c.out), c.kept) << c.what;
  }
  // Without clear, the remembered 'y' would match the "Y" whatever its case, and only "es" would
  // be left.
  LocalEcho cleared;
  cleared.delivered('y');
  cleared.clear();
  EXPECT_EQ(filtered(cleared, "", "Yes"), "Yes") << "an answered prompt's keys are forgotten";
}

}  // namespace
}  // namespace platform
