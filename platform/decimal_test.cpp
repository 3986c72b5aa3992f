/*
 * Runs readdigits over a table of texts, checking each one's digit count, capped value and 32-bit
 * remainder.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Decimal, DigitsTheirValueHeldAndWrapped) {
  struct Case {
    std::string_view text;
    std::size_t length;
    uint64_t value;
    // Kept apart from the capped value, not cut from it: 18446744073709551616 is 2^64, so value
    // stays at UINT64_MAX while this comes to 0.
    uint32_t wrapped;
  } cases[] = {
      {"", 0, 0, 0},
      {"x12", 0, 0, 0},
      {"-5", 0, 0, 0},
      {"007\r\n", 3, 7, 7},
      {"65535;2", 5, 65535, 65535},
      {"4294967296", 10, 4294967296u, 0},
      {"18446744073709551615", 20, UINT64_MAX, 4294967295u},
      {"18446744073709551616", 20, UINT64_MAX, 0},
      {"99999999999999999999999", 23, UINT64_MAX, 4135583743u},
  };
  for (const Case& c : cases) {
    DecimalDigits d = readdigits(c.text);
    EXPECT_EQ(d.length, c.length) << c.text;
    EXPECT_EQ(d.value, c.value) << c.text;
    EXPECT_EQ(d.wrapped, c.wrapped) << c.text;
  }
}

}  // namespace
}  // namespace platform
