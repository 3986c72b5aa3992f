#include "boardlist/fields.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "colorcodes/testconsole.h"

namespace boardlist {
namespace {

using colorcodes::testing::exitcodeof;
using colorcodes::testing::slot;
using colorcodes::testing::testconsole;

std::size_t bells(std::string_view out) { return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\a')); }

// The field as drawn in slot K with its cursor back at the first column.
std::string drawnphone(std::string_view shown) {
  return slot('K') + std::string(shown.substr(0, 3)) + "-" + std::string(shown.substr(4, 3)) +
         "-" + std::string(shown.substr(8, 4)) + slot('B') + "\x1B[12D";
}

TEST(InputPhone, TakesExactlyTenDigits) {
  testconsole con;
  // Enter after nine digits does nothing, an eleventh digit rings, letters ring, Backspace
  // takes the last digit back.
  con.type("302555019\r" "x" "9\x08" "8" "1" "\r");
  EXPECT_EQ(inputphone(), "3025550198");
  std::string out = con.output();
  EXPECT_EQ(bells(out), 2u);
  EXPECT_TRUE(out.ends_with(drawnphone("302-555-0198")));
  EXPECT_EQ(con.fake.input, "");
}

TEST(InputPhone, CursorSkipsTheDashes) {
  testconsole con;
  con.type("302");
  EXPECT_EQ(exitcodeof([] { inputphone(); }), 0);  // input ends while the fourth digit is awaited
  std::string out = con.output();
  // Blank field first; after 3, 0 and 2 the cursor stands on the first blank after the dash.
  EXPECT_TRUE(out.starts_with(drawnphone("   -   -    ")));
  EXPECT_TRUE(out.ends_with(drawnphone("302-   -    ") + "\x1B[4C")) << out;
  EXPECT_NE(out.find(drawnphone("3  -   -    ") + "\x1B[1C"), std::string::npos);
  EXPECT_NE(out.find(drawnphone("30 -   -    ") + "\x1B[2C"), std::string::npos);
}

TEST(InputPhone, BackspaceOnEmptyFieldRings) {
  testconsole con;
  con.type("\x08" "0000000000\r");
  EXPECT_EQ(inputphone(), "0000000000");
  EXPECT_EQ(bells(con.output()), 1u);
}

TEST(InputText, AcceptsBlankToBraceOnly) {
  testconsole con;
  // Enter on an empty field rings; "~", DEL, high bytes and control keys vanish silently; a
  // seventh character rings.
  con.type("\r" "v~3\x7F" "2\x80\xFF\x1B\x01" "bis" "7" "\x08" "}" "\r");
  EXPECT_EQ(inputtext(6), "v32bi}");
  std::string out = con.output();
  EXPECT_EQ(bells(out), 2u);
  EXPECT_EQ(out, slot('K') + "      \x1B[6D" "\a" "v32bis" "\a" "\x08 \x08" "}" + slot('B'));
}

TEST(InputText, BackspaceOnEmptyRings) {
  testconsole con;
  con.type("\x08 \r");
  EXPECT_EQ(inputtext(1), " ");
  EXPECT_EQ(bells(con.output()), 1u);
}

TEST(InputNumber, DigitsModulo65536) {
  struct {
    std::string_view keys;
    uint16_t value;
    std::size_t bells;
  } cases[] = {
      {"-5\r", 5, 0},          // the minus sign is ignored
      {"00042\r", 42, 0},
      {"14400\r", 14400, 0},
      {"99999\r", 99999 - 65536, 0},
      {"123456\r", 12345, 1},  // a sixth digit rings
      {"\r7a\r", 7, 1},        // Enter on an empty field rings; letters are ignored
  };
  for (const auto& c : cases) {
    testconsole con;
    con.type(c.keys);
    EXPECT_EQ(inputnumber(), c.value) << c.keys;
    std::string out = con.output();
    EXPECT_EQ(bells(out), c.bells) << c.keys;
    EXPECT_TRUE(out.starts_with(slot('K') + "     \x1B[5D")) << c.keys;
    EXPECT_TRUE(out.ends_with(slot('B'))) << c.keys;
  }
}

TEST(ShowPhone, FormatsAndNeverReadsPastTheText) {
  testconsole con;
  showphone("3025550198", 'A');
  EXPECT_EQ(con.output(), "\x1B[0;1;34;40m302-555-0198\x1B[0;34;40m");
  // A short phone from an edited file: the text is a view into a longer buffer whose rest
  // must not show.
  std::string buffer = "12345XXXXX";
  showphone(std::string_view(buffer).substr(0, 5), 'E');
  EXPECT_EQ(con.output(), slot('E') + "123-45 -    " + slot('B'));
  showphone("", 'E');
  EXPECT_EQ(con.output(), slot('E') + "   -   -    " + slot('B'));
}

TEST(Formatters, PaddingAndNumbers) {
  EXPECT_EQ(padcursor("abc", 50), "abc\x1B[47C");
  EXPECT_EQ(padcursor(std::string(50, 'n'), 50), std::string(50, 'n'));
  EXPECT_EQ(padspaces("ab", 5), "ab   ");
  EXPECT_EQ(padspaces("abcde", 5), "abcde");
  EXPECT_EQ(numtext(0), "0");
  EXPECT_EQ(numtext(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(numtext(65535), "65535");
}

}  // namespace
}  // namespace boardlist
