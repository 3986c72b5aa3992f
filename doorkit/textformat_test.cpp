/*
 * Checks that long, padded and empty texts come back exactly, with a 3,000-character path to
 * outgrow any small fixed buffer.
 */
#include "doorkit/textformat.h"

#include <gtest/gtest.h>

#include <string>

namespace doorkit {
namespace {

TEST(Formatted, WholeTextWhateverItsLength) {
  const std::string path(3000, 'p');
  EXPECT_EQ(formatted("Can't open %s\n", path.c_str()), "Can't open " + path + "\n");
  EXPECT_EQ(formatted("Node %2d: %s", 3, ""), "Node  3: ");
  EXPECT_EQ(formatted("%s", ""), "");
}

}  // namespace
}  // namespace doorkit
