/*
 * Checks that takedropinfo caps values too large for the kit's fields instead of letting them
 * wrap.
 */
#include "doorkit/otherdrop.h"

#include <gtest/gtest.h>

#include "doorkit/kitstate.h"

namespace doorkit {
namespace {

TEST(OtherDrop, ValuesBeyondTheKitsFieldsStayOnTheirSide) {
  resetkitstate();
  dropformats::dropinfo info;
  info.callername = "Ann";
  info.seclevel = 255;          // a sysop on most hosts: still one here, not -1
  info.secondsleft = 1000000;
  info.screenlines = 200;
  info.node = 4;
  info.userno = 70;
  info.baud = 115200;
  info.ansi = true;
  takedropinfo(info);
  const KitState& k = kitstate;
  EXPECT_EQ(k.seclevel, 127);
  EXPECT_TRUE(issysop());
  // 1000000 cut to 16 bits would leave 16960 seconds; the cap gives the longest time the field
  // holds.
  EXPECT_EQ(k.secsleft, 65535);
  EXPECT_EQ(k.pagelines, 127);
  // The node count repeats the door's own number, as the others aren't known.
  EXPECT_EQ((std::tuple{k.nodeno, k.nodecount, k.callerno}), (std::tuple{4, 4, 70}));
  EXPECT_EQ(k.baud, 115200u);
  EXPECT_EQ(k.termflags, termansi | termcolour);
  EXPECT_TRUE(k.nohostservices);
  EXPECT_EQ(textof(k.ctlpath), "");
  EXPECT_EQ(textof(k.opname), "");
  resetkitstate();
}

}  // namespace
}  // namespace doorkit
