/*
 * Plays addboard and deleteboard on a fake console: a test types the keys ahead, runs the command,
 * then checks the output, the list and the recorded changes. The list and the caller are shared
 * state, so the Commands fixture sets both before a test and empties the list after it. Delete
 * builds on that with two more boards from different filers. Keys still waiting in con.fake.input
 * show where a command stopped reading.
 */
#include "boardlist/adddelete.h"

#include <gtest/gtest.h>

#include "boardlist/boardfile.h"
#include "boardlist/boardsave.h"
#include "boardlist/caller.h"
#include "boardlist/testboards.h"
#include "colorcodes/testconsole.h"

namespace boardlist {
namespace {

using colorcodes::testing::exitcodeof;
using colorcodes::testing::slot;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;
using testing::chain;
using testing::makeboard;
using testing::phones;

class Commands : public ::testing::Test {
 protected:
  // The built-in file gives a list of one board, 3025550198. The caller's level of 10 is below
  // deletelevel, so only ownership allows a deletion until a test raises it.
  void SetUp() override {
    boards().boardlist = parseboards(builtinfile()).list;
    boards().listchanged = false;
    boards().changes.clear();
    caller() = {"Ann Reader", "Gray Harbor", "The Lamplit", 10};
  }
  void TearDown() override {
    boards().boardlist.clear();
    boards().changes.clear();
    boards().listchanged = false;
  }
  // Texts appear in this order in the visible output.
  void expectinorder(const std::string& out, std::initializer_list<std::string_view> texts) {
    // Each search starts behind the previous match, so a text listed three times has to be printed
    // three times. A failed ASSERT_NE leaves only this helper; the calling test goes on.
    std::size_t at = 0;
    for (std::string_view t : texts) {
      std::size_t found = out.find(t, at);
      ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << t;
      at = found + t.size();
    }
  }
  testconsole con;
};

TEST_F(Commands, AddWithNodesAfterRefusedNodeCounts) {
  // The yes/no questions read a single key, so their answers have no \r. After the short name, the
  // first 0 is the disk size; then 0, 300 and 2 are three tries at the node total. The first two
  // are refused with different messages, and 2 leads to two node dialogues.
  con.type("y" "5551234567\r" "New BBS - Quux\r" "9600\r" "v32bis\r" "Y" "New BBS\r" "0\r"
           "0\r" "300\r" "2\r" "first\r" "second\r" "third\r"
           "5551234567\r" "9600\r" "Modem one\r" "5551234568\r" "2400\r" "Modem two\r" "y");
  addboard();
  std::string raw = con.output();
  std::string out = visible(raw);
  expectinorder(out, {
      "Add\r\n\r\nAre you sure you want to add a BBS to the list?  [y/N] Yes\r\n\r\n",
      "the number of the first node.\r\n\xAF ",
      "Enter the name of the BBS WITHOUT any comments.",
      "Enter the Hard Drive capacity of the BBS.  If you do not know, use 0.\r\n\xAF       MB",
      "Enter the number of nodes the BBS has.",
      "Ya, and how DID you manage to call this board?!?\r\n",
      "Enter the number of nodes the BBS has.",
      "Too many nodes.  If your board really has that many, I doubt they have separate\r\n"
      "phone numbers.  If this is the case, specify ONE node.\r\n",
      "Enter the number of nodes the BBS has.",
      "will have three lines.\r\n1\xAF ", "2\xAF ", "3\xAF ",
      "Now you will be entering data for the nodes you specified.\r\n\r\nData for Node #1:",
      "Enter the phone number for this node.", "Enter the maximum speed of the node.",
      "Enter information about the type of modem handling the node.",
      "Data for Node #2:",
      "Are you sure you want to add this board to the list?  [y/N] Yes\r\n\r\n",
  });
  EXPECT_EQ(out.find("Data for Node #3"), std::string::npos);
  EXPECT_EQ(phones(boards().boardlist),
            (std::vector<std::string>{"3025550198", "5551234567"}));
  const boardrec b = boardfields(boards().boardlist[1]);
  EXPECT_EQ(b.name.view(), "New BBS - Quux");
  EXPECT_EQ(b.speed, 9600);
  EXPECT_EQ(b.filedby.view(), "Ann Reader");
  ASSERT_TRUE(b.ext);
  EXPECT_EQ(b.ext->diskmb, 0);
  EXPECT_EQ(b.ext->nodetotal, 2);
  EXPECT_EQ(b.ext->comments[1].view(), "second");
  ASSERT_EQ(b.ext->nodes.size(), 2u);
  EXPECT_EQ(b.ext->nodes[1].modemtype.view(), "Modem two");
  EXPECT_TRUE(listchanged());
  ASSERT_EQ(boards().changes.size(), 1u);
  // addboard builds the list entry and the change entry from one boardlines result, so the two
  // must be equal.
  EXPECT_EQ(boards().changes[0].board, boards().boardlist[1]);
  // The colour slots around the message are checked in the raw output, because visible leaves them
  // out.
  EXPECT_NE(raw.find(slot('J') + "Ya, and how DID you manage to call this board?!?" + slot('B')),
            std::string::npos);
}

TEST_F(Commands, AddRefusesADuplicatePhoneAtOnce) {
  con.type("y3025550198\rmore keys");
  addboard();
  std::string out = con.output();
  std::string refusal =
      slot('J') + "Hey!  Another board is already using that number!" + slot('B') + "\r\n\r\n";
  // Guards the subtraction below, which would wrap round if the output were shorter than the
  // refusal.
  ASSERT_GE(out.size(), refusal.size());
  EXPECT_EQ(out.substr(out.size() - refusal.size()), refusal);
  // The unread keys prove that addboard returned without asking for the name.
  EXPECT_EQ(con.fake.input, "more keys");
  EXPECT_FALSE(listchanged());
  EXPECT_EQ(boards().boardlist.size(), 1u);
}

TEST_F(Commands, AddDeclinedLeavesNoTrace) {
  // Enter alone has to decline just as n does.
  for (std::string_view first : {"n", "\r"}) {
    con.type(first);
    addboard();
    EXPECT_EQ(visible(con.output()),
              "Add\r\n\r\nAre you sure you want to add a BBS to the list?  [y/N] No\r\n");
  }
  // The n turns down the extended description and the x the final question, where any key but Y
  // means no. Everything typed before is dropped.
  con.type("y5551234567\rName\r300\rv32\r" "n" "x");
  addboard();
  EXPECT_NE(visible(con.output()).find("Do you wish to file an extended description?  [y/N] No\r\n"
                                       "Are you sure you want to add this board to the list?  [y/N] No\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(boards().boardlist.size(), 1u);
  EXPECT_FALSE(listchanged());
  EXPECT_TRUE(boards().changes.empty());

  // The same answers with a final Y do file the board, still without an extended part.
  con.type("y5551234567\rName\r300\rv32\rnY");
  addboard();
  ASSERT_EQ(boards().boardlist.size(), 2u);
  EXPECT_FALSE(boardfields(boards().boardlist[1]).ext);
  EXPECT_NE(formatboards(boards().boardlist).find("v32\r\nAnn Reader\r\nF\r\nF\r\n"),
            std::string::npos);
}

class Delete : public Commands {
 protected:
  // The base SetUp has to run first, since it replaces the whole list. The order is then the
  // built-in board, One and Two, at indexes 0 to 2.
  void SetUp() override {
    Commands::SetUp();
    boards().boardlist.append(makeboard("5550000001", "One", 2400, "Ann Reader"));
    boards().boardlist.append(makeboard("5550000002", "Two", 2400, "Bob"));
  }
  std::string run(std::string_view keys) {
    con.type(keys);
    deleteboard();
    return visible(con.output());
  }
};

TEST_F(Delete, OwnerOrLevelDecides) {
  // The rows cover both sides of the limit, 88 and 89, for a caller who is not the filer. Bob at
  // level 0 shows that the owner needs no level, and bob at 88 that a name in another case is not
  // the owner.
  struct {
    std::string_view name;
    uint8_t level;
    bool allowed;
  } cases[] = {{"Ann Reader", 0, false}, {"Bob", 0, true}, {"bob", 88, false},
               {"Ann Reader", 88, false}, {"Ann Reader", 89, true}, {"Cy", 255, true}};
  for (const auto& c : cases) {
    // An allowed deletion takes Two off the list, so each row rebuilds the fixture by hand. The
    // framework's own calls around the test do no harm, as both functions only reset state.
    SetUp();
    caller().callername = c.name;
    caller().callerlevel = c.level;
    std::string out = run("y5550000002\ry");
    if (c.allowed) {
      EXPECT_NE(out.find("Two"), std::string::npos);  // the board is shown first
      EXPECT_NE(out.find("ARE YOU SURE?  [y/N] Yes\r\n\r\nDeleted\r\n"), std::string::npos);
      EXPECT_EQ(phones(boards().boardlist),
                (std::vector<std::string>{"3025550198", "5550000001"}));
      EXPECT_TRUE(listchanged());
      ASSERT_EQ(boards().changes.size(), 1u);
      EXPECT_EQ(headof(boards().changes[0].board).name, "Two");
    } else {
      EXPECT_NE(out.find("You didn't create that entry.\r\n"), std::string::npos) << c.name;
      EXPECT_EQ(boards().boardlist.size(), 3u);
      EXPECT_FALSE(listchanged());
    }
    TearDown();
  }
}

TEST_F(Delete, BuiltInBoardIsRefusedBeforeAnySearch) {
  caller().callerlevel = 255;
  boards().boardlist.erase(0);  // not even on the list
  std::string out = run("y3025550198\ry");
  EXPECT_NE(out.find("Gray Harbor BBS cannot be removed from the list.\r\n"), std::string::npos);
  // The last y is still waiting, so the final question was never asked. With the board off the
  // list, a search made first would have answered that there is no record.
  EXPECT_EQ(con.fake.input, "y");
}

TEST_F(Delete, UnknownNumberAndDeclinedQuestions) {
  std::string out = run("y1112223333\r");
  EXPECT_NE(out.find("No record of that BBS here.\r\n"), std::string::npos);
  // The whole text is compared although a command ran before, so con.output() must give only what
  // was printed since the last call.
  EXPECT_EQ(run("n"), "Delete\r\n\r\nAre you sure you want to delete a board?  [y/N] No\r\n\r\n");
  out = run("y5550000001\rn");
  EXPECT_NE(out.find("This is the only information available:"), std::string::npos);
  // deleteboard passes false to showboard, and a board without an extended description is then
  // shown without the apology for it.
  EXPECT_EQ(out.find("Sorry, there is no extended description"), std::string::npos);
  EXPECT_NE(out.find("ARE YOU SURE?  [y/N] No\r\n"), std::string::npos);
  EXPECT_EQ(boards().boardlist.size(), 3u);
  EXPECT_FALSE(listchanged());
}

TEST_F(Delete, FirstAndLastBoards) {
  // Level 100 is above deletelevel, so it does not matter who filed the boards.
  caller().callerlevel = 100;
  // The built-in board aside, a first board can be deleted when the list starts elsewhere.
  boards().boardlist.erase(0);
  // The list is now 5550000001, 5550000002 and 5550000003. Deleting at the front and then at the
  // end must leave the middle board whole.
  boards().boardlist.append(makeboard("5550000003"));
  run("y5550000001\ry");
  EXPECT_EQ(phones(boards().boardlist), (std::vector<std::string>{"5550000002", "5550000003"}));
  run("y5550000003\ry");
  EXPECT_EQ(phones(boards().boardlist), (std::vector<std::string>{"5550000002"}));
  EXPECT_EQ(boards().changes.size(), 2u);
}

}  // namespace
}  // namespace boardlist
