/*
 * Checks the key comparison, the sorting of whole lists and the S command that asks for the order.
 * Random and long lists are compared with a reference order made by std::stable_sort, while small
 * hand-written lists pin down case, ties and unsigned speeds. The command tests type keys into a
 * test console and look at the shared board state, which their fixture clears before and after
 * each test.
 */
#include "boardlist/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "boardlist/boardfile.h"
#include "boardlist/boardsave.h"
#include "boardlist/sortcommand.h"
#include "boardlist/testboards.h"
#include "colorcodes/testconsole.h"

namespace boardlist {
namespace {

using colorcodes::testing::slot;
using colorcodes::testing::testconsole;
using colorcodes::testing::visible;
using testing::chain;
using testing::makeboard;
using testing::names;
using testing::phones;

// "\x80" sorts after "z" only because bytes compare as unsigned; as signed ones it would be
// negative. "2" does not sort after "3025550198": the first byte decides, and length counts only
// when the shorter text runs out.
TEST(KeyGreater, ComparesUpperCasedUnsignedBytesShorterFirst) {
  struct {
    std::string_view a, b;
    bool greater;
  } cases[] = {
      {"Beta", "alpha", true},   {"alpha", "Beta", false}, {"beta2", "Beta", true},
      {"Beta", "beta2", false},  {"beta", "BETA", false},  {"BETA", "beta", false},
      {"\x80", "z", true},       {"z", "\x80", false},     {"", "", false},
      {"a", "", true},           {"{", "z", true},         {"2", "3025550198", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keygreater(c.a, c.b), c.greater) << c.a << " " << c.b;
  EXPECT_EQ(keyupper("abz{~AZ\xE1"), "ABZ{~AZ\xE1");
}

// A reference order: std::stable_sort by the same key, reversed whole for Reverse. Boards are
// told apart by where their lines are, which a sort never moves.
std::vector<const char*> expected(const boardtable& list, sortkey key, bool forward) {
  std::vector<std::size_t> v(list.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i;
  // Position a goes before b when b's key is greater. Equal keys are greater in neither direction,
  // so stable_sort keeps their order.
  std::stable_sort(v.begin(), v.end(), [&](std::size_t a, std::size_t b) {
    return boardgreater(list.head(b), list.head(a), key);
  });
  // Reversing the finished order also turns ties round; a stable sort with the comparison flipped
  // would keep them as they were.
  if (!forward) std::reverse(v.begin(), v.end());
  std::vector<const char*> out;
  for (std::size_t i : v) out.push_back(list[i].data());
  return out;
}

std::vector<const char*> order(const boardtable& list) {
  std::vector<const char*> v;
  for (std::size_t i = 0; i < list.size(); ++i) v.push_back(list[i].data());
  return v;
}

// The six sorts run one after another on the same list, so each starts from the order the last one
// left and its ties must follow that order. The expected order therefore has to be taken before
// sortlist() changes the list.
void expectsorts(boardtable& list) {
  for (sortkey key : {sortkey::number, sortkey::name, sortkey::speed}) {
    for (bool forward : {true, false}) {
      auto want = expected(list, key, forward);
      sortlist(list, key, forward);
      ASSERT_EQ(order(list), want) << static_cast<char>(key) << forward;
    }
  }
}

TEST(SortList, GivesTheStableOrderForwardAndItsExactReverse) {
  // The fixed seed makes the same lists on each run, so a failing round can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<boardrec> boards;
    int n = 1 + static_cast<int>(rng() % 60);
    int spread = 1 + static_cast<int>(rng() % 8);  // few distinct keys: many ties
    for (int i = 0; i < n; ++i) {
      std::string phone(1 + rng() % 3, 'a');
      // A spread of 1 gives only 'a'; a spread of 2 adds 'A', which is an equal key with different
      // bytes.
      for (char& c : phone) c = static_cast<char>("aAbB1"[rng() % spread % 5]);
      // Names that agree in their first dozen bytes, differ in length or after a zero byte.
      std::string name = std::string(rng() % 14, 'n') + std::string(rng() % 2, '\0') + phone;
      // From 4 * 20000 on the product passes 65535 and wraps in the cast, 80000 to 14464; the
      // speeds are still valid keys.
      boards.push_back(makeboard(phone, name, static_cast<uint16_t>(rng() % spread * 20000)));
    }
    boardtable list = chain(boards);
    expectsorts(list);
  }
}

TEST(SortList, ExamplesOfTheKeys) {
  // Seven boards by number, forward; first digits 5 3 8 1 4 7 9.
  std::vector<boardrec> seven;
  for (char d : std::string("5381479")) seven.push_back(makeboard(std::string(1, d) + "025550000"));
  boardtable list = chain(seven);
  sortlist(list, sortkey::number, true);
  std::vector<std::string> got;
  for (const auto& p : phones(list)) got.push_back(p.substr(0, 1));
  EXPECT_EQ(got, (std::vector<std::string>{"1", "3", "4", "5", "7", "8", "9"}));

  // Names ignore case; equal names keep their order Forward and swap Reverse.
  std::vector<boardrec> named;
  for (auto [p, n] : {std::pair{"1", "beta2"}, {"2", "Same"}, {"3", "alpha"}, {"4", "SAME"},
                      {"5", "Beta"}}) {
    named.push_back(makeboard(p, n));
  }
  list = chain(named);
  sortlist(list, sortkey::name, true);
  // alpha, Beta, beta2, then Same before SAME as they were entered; the Reverse result below is
  // this sequence read backwards.
  EXPECT_EQ(phones(list), (std::vector<std::string>{"3", "5", "1", "2", "4"}));
  sortlist(list, sortkey::name, false);
  EXPECT_EQ(phones(list), (std::vector<std::string>{"4", "2", "1", "5", "3"}));

  // Speeds are unsigned.
  std::vector<boardrec> fast;
  // As signed 16-bit numbers 40000 and 65535 would be negative and come first. 65535 is also the
  // top value that the counting in speedorder() must have room for.
  for (auto [p, s] : {std::pair{"1", 40000}, {"2", 14400}, {"3", 2400}, {"4", 65535}}) {
    fast.push_back(makeboard(p, "x", static_cast<uint16_t>(s)));
  }
  list = chain(fast);
  sortlist(list, sortkey::speed, true);
  EXPECT_EQ(phones(list), (std::vector<std::string>{"3", "2", "1", "4"}));
}

// Long lists read from a file, in key order and shuffled, with names that often share their
// first bytes.
TEST(SortList, LongListsInOrderAndShuffled) {
  constexpr int n = 60000;
  std::mt19937 rng(3);
  std::vector<boardrec> boards;
  for (int i = 0; i < n; ++i) {
    // Ten digits and the closing zero fill the array exactly. Leading zeros make the phones ascend
    // with i, so the first sort by number finds the list already in order.
    char phone[11];
    std::snprintf(phone, sizeof phone, "%010d", i);
    // At most 6000 different names for 60000 boards, so ties are common. A plain name has 7 to 10
    // bytes and fits the packed key; with the ending it has 20 to 23, and names with equal first
    // bytes must be compared whole.
    std::string name = "Board " + std::to_string(rng() % 3000) + (rng() % 2 ? " - a fine one" : "");
    boards.push_back(makeboard(phone, name, static_cast<uint16_t>(rng() % 7 * 2400)));
  }
  // Formatting and parsing again gives a list that was read from file text, as in the program.
  readoutcome inorder = parseboards(formatboards(chain(boards)));
  expectsorts(inorder.list);
  std::shuffle(boards.begin(), boards.end(), rng);
  readoutcome shuffled = parseboards(formatboards(chain(boards)));
  expectsorts(shuffled.list);
  // Guards against boards lost on the way through the file text, which the order checks would not
  // notice.
  EXPECT_EQ(shuffled.list.size(), static_cast<std::size_t>(n));
}

class SortCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    boards().changes.clear();
    boards().listchanged = false;
  }
  void TearDown() override {
    boards().boardlist.clear();
    boards().changes.clear();
    boards().listchanged = false;
  }
  testconsole con;
};

TEST_F(SortCommand, OneBoardAsksNothing) {
  boards().boardlist = chain({makeboard("3025550198")});
  con.type("FA");
  sortboards();
  EXPECT_EQ(con.output(), slot('A') + "Sort" + slot('B') + "\r\n\r\n" + slot('J') +
                              "There is only one board on the list!" + slot('B') + "\r\n");
  EXPECT_FALSE(listchanged());
  // Both keys are still waiting: the command returned before asking for a direction or a key.
  EXPECT_EQ(con.fake.input, "FA");
}

TEST_F(SortCommand, LowerCaseChoicesOtherKeysIgnored) {
  boards().boardlist = chain({makeboard("1", "beta"), makeboard("2", "Alpha")});
  // The literal is split because \x1B followed directly by f would be read as one longer hex
  // escape. Enter, 7, x and ESC are passed over until f picks Forward; then Enter, 9 and z until b
  // picks Name.
  con.type("\r7x\x1B" "f\r9zb");
  sortboards();
  EXPECT_EQ(names(boards().boardlist), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_TRUE(listchanged());
  // Besides reordering the list, the command records one change with the chosen key and direction.
  ASSERT_EQ(boards().changes.size(), 1u);
  EXPECT_EQ(boards().changes[0].key, sortkey::name);
  EXPECT_TRUE(boards().changes[0].forward);
  std::string line15(15, '\xC4'), line12(12, '\xC4');
  EXPECT_EQ(visible(con.output()),
            "Sort\r\n\r\nSort order:\r\n" + line15 + "\r\n F - Forward\r\n R - Reverse\r\n" + line15 +
                "\r\nChoice\xAF Forward\r\n\r\nSort by:\r\n" + line12 +
                "\r\n A - Number\r\n B - Name\r\n C - Speed\r\n" + line12 +
                "\r\nChoice\xAF Name\r\n\r\nSorting...  Done!\r\n");
}

}  // namespace
}  // namespace boardlist
