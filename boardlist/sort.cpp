#include "boardlist/sort.h"

#include <algorithm>

#include "boardlist/commands.h"
#include "colorcodes/colorcodes.h"
#include "colorcodes/console.h"

namespace boardlist {

namespace {

unsigned char upper(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

}  // namespace

std::string keyupper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper(c));
  return out;
}

bool keygreater(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = upper(a[i]), y = upper(b[i]);
    if (x != y) return x > y;
  }
  return a.size() > b.size();
}

bool boardgreater(const boardrec& a, const boardrec& b, sortkey key) {
  switch (key) {
    case sortkey::number: return keygreater(a.phone, b.phone);
    case sortkey::name: return keygreater(a.name, b.name);
    case sortkey::speed: return a.speed > b.speed;
  }
  return false;
}

sorttree::sorttree(sortkey key, std::size_t boards) : key_(key) { nodes_.reserve(boards); }

void sorttree::treeinsert(boardrec* board) {
  auto fresh = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(treenode{board});
  if (root_ < 0) {
    root_ = first_ = last_ = fresh;
    return;
  }
  // A key not below the largest goes after every node: the right child of the rightmost node,
  // where the descent from the root would end too. Likewise a key below the smallest. This makes
  // a list already in order (or in reverse order) cost one comparison per board.
  int32_t parent;
  bool left;
  if (!boardgreater(*nodes_[last_].board, *board, key_)) {
    parent = last_;
    left = false;
  } else if (boardgreater(*nodes_[first_].board, *board, key_)) {
    parent = first_;
    left = true;
  } else {
    int32_t at = root_;
    for (;;) {
      left = boardgreater(*nodes_[at].board, *board, key_);
      int32_t next = left ? nodes_[at].left : nodes_[at].right;
      if (next < 0) break;
      at = next;
    }
    parent = at;
  }
  nodes_[fresh].parent = parent;
  if (left) {
    nodes_[parent].left = fresh;
    if (parent == first_) first_ = fresh;
  } else {
    nodes_[parent].right = fresh;
    if (parent == last_) last_ = fresh;
  }
  rebalance(fresh);
}

// Walks up from a new leaf, updating balances, and rotates once where a subtree got two levels
// taller on one side.
void sorttree::rebalance(int32_t z) {
  for (int32_t x = nodes_[z].parent; x >= 0; x = nodes_[z].parent) {
    int32_t g, n;
    if (z == nodes_[x].right) {
      if (nodes_[x].balance > 0) {
        g = nodes_[x].parent;
        n = nodes_[z].balance < 0 ? rotaterightleft(x, z) : rotateleft(x, z);
      } else {
        if (nodes_[x].balance < 0) {
          nodes_[x].balance = 0;
          return;
        }
        nodes_[x].balance = 1;
        z = x;
        continue;
      }
    } else {
      if (nodes_[x].balance < 0) {
        g = nodes_[x].parent;
        n = nodes_[z].balance > 0 ? rotateleftright(x, z) : rotateright(x, z);
      } else {
        if (nodes_[x].balance > 0) {
          nodes_[x].balance = 0;
          return;
        }
        nodes_[x].balance = -1;
        z = x;
        continue;
      }
    }
    nodes_[n].parent = g;
    if (g < 0) {
      root_ = n;
    } else if (nodes_[g].left == x) {
      nodes_[g].left = n;
    } else {
      nodes_[g].right = n;
    }
    return;
  }
}

int32_t sorttree::rotateleft(int32_t x, int32_t z) {
  int32_t inner = nodes_[z].left;
  nodes_[x].right = inner;
  if (inner >= 0) nodes_[inner].parent = x;
  nodes_[z].left = x;
  nodes_[x].parent = z;
  if (nodes_[z].balance == 0) {
    nodes_[x].balance = 1;
    nodes_[z].balance = -1;
  } else {
    nodes_[x].balance = 0;
    nodes_[z].balance = 0;
  }
  return z;
}

int32_t sorttree::rotateright(int32_t x, int32_t z) {
  int32_t inner = nodes_[z].right;
  nodes_[x].left = inner;
  if (inner >= 0) nodes_[inner].parent = x;
  nodes_[z].right = x;
  nodes_[x].parent = z;
  if (nodes_[z].balance == 0) {
    nodes_[x].balance = -1;
    nodes_[z].balance = 1;
  } else {
    nodes_[x].balance = 0;
    nodes_[z].balance = 0;
  }
  return z;
}

int32_t sorttree::rotaterightleft(int32_t x, int32_t z) {
  int32_t y = nodes_[z].left;
  int32_t t3 = nodes_[y].right;
  nodes_[z].left = t3;
  if (t3 >= 0) nodes_[t3].parent = z;
  nodes_[y].right = z;
  nodes_[z].parent = y;
  int32_t t2 = nodes_[y].left;
  nodes_[x].right = t2;
  if (t2 >= 0) nodes_[t2].parent = x;
  nodes_[y].left = x;
  nodes_[x].parent = y;
  if (nodes_[y].balance == 0) {
    nodes_[x].balance = 0;
    nodes_[z].balance = 0;
  } else if (nodes_[y].balance > 0) {
    nodes_[x].balance = -1;
    nodes_[z].balance = 0;
  } else {
    nodes_[x].balance = 0;
    nodes_[z].balance = 1;
  }
  nodes_[y].balance = 0;
  return y;
}

int32_t sorttree::rotateleftright(int32_t x, int32_t z) {
  int32_t y = nodes_[z].right;
  int32_t t3 = nodes_[y].left;
  nodes_[z].right = t3;
  if (t3 >= 0) nodes_[t3].parent = z;
  nodes_[y].left = z;
  nodes_[z].parent = y;
  int32_t t2 = nodes_[y].right;
  nodes_[x].left = t2;
  if (t2 >= 0) nodes_[t2].parent = x;
  nodes_[y].right = x;
  nodes_[x].parent = y;
  if (nodes_[y].balance == 0) {
    nodes_[x].balance = 0;
    nodes_[z].balance = 0;
  } else if (nodes_[y].balance < 0) {
    nodes_[x].balance = 1;
    nodes_[z].balance = 0;
  } else {
    nodes_[x].balance = 0;
    nodes_[z].balance = -1;
  }
  nodes_[y].balance = 0;
  return y;
}

void sorttree::treewalk(bool forward, std::vector<boardrec*>& order) const {
  order.clear();
  order.reserve(nodes_.size());
  // Ancestors still to be visited; the tree's height bounds the stack.
  std::vector<int32_t> pending;
  pending.reserve(64);
  int32_t at = root_;
  while (at >= 0 || !pending.empty()) {
    while (at >= 0) {
      pending.push_back(at);
      at = forward ? nodes_[at].left : nodes_[at].right;
    }
    at = pending.back();
    pending.pop_back();
    order.push_back(nodes_[at].board);
    at = forward ? nodes_[at].right : nodes_[at].left;
  }
}

int sorttree::height() const {
  int best = 0;
  std::vector<std::pair<int32_t, int>> pending;
  if (root_ >= 0) pending.emplace_back(root_, 1);
  while (!pending.empty()) {
    auto [at, depth] = pending.back();
    pending.pop_back();
    best = std::max(best, depth);
    if (nodes_[at].left >= 0) pending.emplace_back(nodes_[at].left, depth + 1);
    if (nodes_[at].right >= 0) pending.emplace_back(nodes_[at].right, depth + 1);
  }
  return best;
}

sorttree buildtree(sortkey key, boardrec* list) {
  sorttree tree(key);
  for (boardrec* b = list; b; b = b->next.get()) tree.treeinsert(b);
  return tree;
}

void sortlist(std::unique_ptr<boardrec>& list, sortkey key, bool forward) {
  if (!list || !list->next) return;
  // Everything that allocates happens before the links are taken apart.
  sorttree tree = buildtree(key, list.get());
  std::vector<boardrec*> order;
  tree.treewalk(forward, order);
  // Chain the boards again from the last of the new order to the first. Every board is in
  // `order` exactly once, so releasing its old link before setting the new one frees nothing.
  (void)list.release();
  std::unique_ptr<boardrec> head;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    (void)(*it)->next.release();
    (*it)->next = std::move(head);
    head.reset(*it);
  }
  list = std::move(head);
}

// The S command.

namespace {

// Waits for one of the letters (upper-cased key); other keys are ignored silently.
char choose(std::string_view letters) {
  for (;;) {
    unsigned char key = colorcodes::fetchanswer();
    if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 'a' + 'A');
    if (letters.find(static_cast<char>(key)) != std::string_view::npos) {
      return static_cast<char>(key);
    }
  }
}

}  // namespace

void sortboards() {
  using colorcodes::crlf;
  using colorcodes::putcoded;
  using colorcodes::putcodedln;
  boardstate& st = boards();
  putcodedln("~ASort~B");
  crlf();
  if (!st.boardlist || !st.boardlist->next) {
    putcodedln("~JThere is only one board on the list!~B");
    return;
  }
  const std::string line15(15, '\xC4'), line12(12, '\xC4');
  putcodedln("Sort order:");
  putcodedln(line15);
  putcodedln(" ~AF~B - Forward");
  putcodedln(" ~AR~B - Reverse");
  putcodedln(line15);
  putcoded("Choice\xAF ");
  bool forward = choose("FR") == 'F';
  putcodedln(forward ? "~AForward~B" : "~AReverse~B");
  crlf();
  putcodedln("Sort by:");
  putcodedln(line12);
  putcodedln(" ~AA~B - Number");
  putcodedln(" ~AB~B - Name");
  putcodedln(" ~AC~B - Speed");
  putcodedln(line12);
  putcoded("Choice\xAF ");
  auto key = static_cast<sortkey>(choose("ABC"));
  // The key completes the command: the list is sorted before anything is echoed, so that a
  // caller gone during the echo keeps the new order.
  sortlist(st.boardlist, key, forward);
  st.changes.push_back(listchange{listchange::sort, nullptr, key, forward});
  st.listchanged = true;
  putcodedln(key == sortkey::number ? "~ANumber~B" : key == sortkey::name ? "~AName~B" : "~ASpeed~B");
  crlf();
  putcoded("~ASorting...  ");
  putcodedln("Done!~B");
}

}  // namespace boardlist
