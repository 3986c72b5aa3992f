// Ordering the board list by phone, name or speed, ascending (Forward) or descending (Reverse).
//
// The boards go into a binary search tree in list order; a board whose key equals a node's
// goes into that node's right subtree. Walking the tree in order therefore gives ascending keys
// with equal keys in their previous order, and the reverse walk exactly the opposite sequence.
// The tree is kept height-balanced (rotations leave the in-order sequence as it is), and both
// insertion and the walk are iterative, so any list the heap can hold sorts in n log n time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boardlist/boardlist.h"

namespace boardlist {

// The text with the letters a-z upper-cased.
std::string keyupper(std::string_view text);
// True when text a sorts after text b: upper-cased, byte by byte as unsigned, over the length of
// the shorter; when those are equal the shorter sorts first.
bool keygreater(std::string_view a, std::string_view b);
// True when board a's key sorts after board b's.
bool boardgreater(const boardrec& a, const boardrec& b, sortkey key);

// The sort tree of one sort. Nodes live in one array and refer to each other by index.
class sorttree {
 public:
  explicit sorttree(sortkey key, std::size_t boards = 0);
  // Inserts one board by the tie rule above.
  void treeinsert(boardrec* board);
  // The boards in tree order (reverse tree order when !forward).
  void treewalk(bool forward, std::vector<boardrec*>& order) const;
  std::size_t size() const { return nodes_.size(); }
  // Height of the tree (a single node has height 1); for checks.
  int height() const;

 private:
  struct treenode {
    boardrec* board;
    int32_t left = -1, right = -1, parent = -1;
    int8_t balance = 0;  // height of right subtree minus height of left subtree
  };
  int32_t rotateleft(int32_t x, int32_t z);
  int32_t rotateright(int32_t x, int32_t z);
  int32_t rotaterightleft(int32_t x, int32_t z);
  int32_t rotateleftright(int32_t x, int32_t z);
  void rebalance(int32_t z);

  sortkey key_;
  std::vector<treenode> nodes_;
  int32_t root_ = -1;
  int32_t first_ = -1, last_ = -1;  // leftmost and rightmost nodes
};

// The sort tree of the whole list, its boards inserted in list order.
sorttree buildtree(sortkey key, boardrec* list);

// Reorders the list: relinks the boards' `next` fields in the new order; no board is copied.
void sortlist(std::unique_ptr<boardrec>& list, sortkey key, bool forward);

}  // namespace boardlist
