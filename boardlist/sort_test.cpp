#include "boardlist/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "boardlist/commands.h"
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

// A reference order: std::stable_sort by the same key, reversed whole for Reverse.
std::vector<const boardrec*> expected(const boardrec* list, sortkey key, bool forward) {
  std::vector<const boardrec*> v;
  for (; list; list = list->next.get()) v.push_back(list);
  std::stable_sort(v.begin(), v.end(),
                   [key](const boardrec* a, const boardrec* b) { return boardgreater(*b, *a, key); });
  if (!forward) std::reverse(v.begin(), v.end());
  return v;
}

std::vector<const boardrec*> order(const boardrec* list) {
  std::vector<const boardrec*> v;
  for (; list; list = list->next.get()) v.push_back(list);
  return v;
}

TEST(SortList, GivesTheStableOrderForwardAndItsExactReverse) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::unique_ptr<boardrec>> boards;
    int n = 1 + static_cast<int>(rng() % 60);
    int spread = 1 + static_cast<int>(rng() % 8);  // few distinct keys: many ties
    for (int i = 0; i < n; ++i) {
      std::string phone(1 + rng() % 3, 'a');
      for (char& c : phone) c = static_cast<char>("aAbB1"[rng() % spread % 5]);
      boards.push_back(makeboard(phone, phone, static_cast<uint16_t>(rng() % spread * 20000)));
    }
    auto list = chain(std::move(boards));
    for (sortkey key : {sortkey::number, sortkey::name, sortkey::speed}) {
      for (bool forward : {true, false}) {
        auto want = expected(list.get(), key, forward);
        sortlist(list, key, forward);
        ASSERT_EQ(order(list.get()), want);
      }
    }
  }
}

TEST(SortList, ExamplesOfTheKeys) {
  // Seven boards by number, forward; first digits 5 3 8 1 4 7 9.
  std::vector<std::unique_ptr<boardrec>> seven;
  for (char d : std::string("5381479")) seven.push_back(makeboard(std::string(1, d) + "025550000"));
  auto list = chain(std::move(seven));
  sortlist(list, sortkey::number, true);
  std::vector<std::string> got;
  for (const auto& p : phones(list.get())) got.push_back(p.substr(0, 1));
  EXPECT_EQ(got, (std::vector<std::string>{"1", "3", "4", "5", "7", "8", "9"}));

  // Names ignore case; equal names keep their order Forward and swap Reverse.
  std::vector<std::unique_ptr<boardrec>> named;
  for (auto [p, n] : {std::pair{"1", "beta2"}, {"2", "Same"}, {"3", "alpha"}, {"4", "SAME"},
                      {"5", "Beta"}}) {
    named.push_back(makeboard(p, n));
  }
  list = chain(std::move(named));
  sortlist(list, sortkey::name, true);
  EXPECT_EQ(phones(list.get()), (std::vector<std::string>{"3", "5", "1", "2", "4"}));
  sortlist(list, sortkey::name, false);
  EXPECT_EQ(phones(list.get()), (std::vector<std::string>{"4", "2", "1", "5", "3"}));

  // Speeds are unsigned.
  std::vector<std::unique_ptr<boardrec>> fast;
  for (auto [p, s] : {std::pair{"1", 40000}, {"2", 14400}, {"3", 2400}, {"4", 65535}}) {
    fast.push_back(makeboard(p, "x", static_cast<uint16_t>(s)));
  }
  list = chain(std::move(fast));
  sortlist(list, sortkey::speed, true);
  EXPECT_EQ(phones(list.get()), (std::vector<std::string>{"3", "2", "1", "4"}));
}

TEST(SortTree, StaysBalancedOnAListAlreadyInOrder) {
  constexpr int n = 100000;
  std::vector<std::unique_ptr<boardrec>> boards;
  for (int i = 0; i < n; ++i) {
    char phone[11];
    std::snprintf(phone, sizeof phone, "%010d", i);
    boards.push_back(makeboard(phone, "x", static_cast<uint16_t>(n - i)));
  }
  auto list = chain(std::move(boards));
  for (sortkey key : {sortkey::number, sortkey::speed, sortkey::name}) {
    sorttree tree(key, n);
    for (boardrec* b = list.get(); b; b = b->next.get()) tree.treeinsert(b);
    // An AVL tree of n nodes is at most about 1.44 log2(n) high.
    EXPECT_LE(tree.height(), static_cast<int>(1.45 * std::log2(n + 2)));
  }
  // Random keys exercise all four rotations.
  std::mt19937 rng(3);
  std::vector<std::unique_ptr<boardrec>> shuffled;
  for (int i = 0; i < n; ++i) shuffled.push_back(makeboard(std::to_string(rng() % 5000)));
  auto mixed = chain(std::move(shuffled));
  sorttree tree(sortkey::number, n);
  for (boardrec* b = mixed.get(); b; b = b->next.get()) tree.treeinsert(b);
  EXPECT_LE(tree.height(), static_cast<int>(1.45 * std::log2(n + 2)));
  std::vector<boardrec*> walked;
  tree.treewalk(true, walked);
  auto want = expected(mixed.get(), sortkey::number, true);
  EXPECT_TRUE(std::equal(walked.begin(), walked.end(), want.begin(), want.end()));

  want = expected(list.get(), sortkey::number, false);
  sortlist(list, sortkey::number, false);
  EXPECT_EQ(order(list.get()), want);
  EXPECT_EQ(countboards(list.get()), static_cast<std::size_t>(n));
}

class SortCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    boards().changes.clear();
    boards().listchanged = false;
  }
  void TearDown() override {
    boards().boardlist.reset();
    boards().changes.clear();
    boards().listchanged = false;
  }
  testconsole con;
};

TEST_F(SortCommand, OneBoardAsksNothing) {
  boards().boardlist = makeboard("3025550198");
  con.type("FA");
  sortboards();
  EXPECT_EQ(con.output(), slot('A') + "Sort" + slot('B') + "\r\n\r\n" + slot('J') +
                              "There is only one board on the list!" + slot('B') + "\r\n");
  EXPECT_FALSE(listchanged());
  EXPECT_EQ(con.fake.input, "FA");
}

TEST_F(SortCommand, LowerCaseChoicesOtherKeysIgnored) {
  std::vector<std::unique_ptr<boardrec>> v;
  v.push_back(makeboard("1", "beta"));
  v.push_back(makeboard("2", "Alpha"));
  boards().boardlist = chain(std::move(v));
  con.type("\r7x\x1B" "f\r9zb");
  sortboards();
  EXPECT_EQ(names(boards().boardlist.get()), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_TRUE(listchanged());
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
