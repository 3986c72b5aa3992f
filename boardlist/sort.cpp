#include "boardlist/sort.h"

#include "platform/asciicase.h"

#include <algorithm>
#include <new>

namespace boardlist {

namespace {

// A text key's first bytes, upper-cased, in an order that integers compare the same way:
// `high` the first eight bytes and `low` the next three, big-endian and filled with zeros,
// then the text's length. Two keys of at most `exactlength` bytes compare exactly so (a zero
// after the end sorts like the end itself, which the length then settles); longer keys whose
// first bytes are equal are compared whole.
struct textkey {
  uint64_t high;
  uint32_t low;
  uint32_t index;  // the board's position in the list
};
constexpr std::size_t exactlength = 11;

textkey makekey(std::string_view text, uint32_t index) {
  unsigned char b[exactlength] = {};
  std::size_t n = std::min(text.size(), exactlength);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(platform::upperascii(text[i]));
  uint64_t high = 0;
  for (std::size_t i = 0; i < 8; ++i) high = high << 8 | b[i];
  uint32_t low = static_cast<uint32_t>(b[8]) << 24 | static_cast<uint32_t>(b[9]) << 16 |
                 static_cast<uint32_t>(b[10]) << 8 | static_cast<uint32_t>(std::min<std::size_t>(text.size(), 255));
  return {high, low, index};
}

// Stable ascending order of text keys: by key, equal keys by position.
template <typename Text>
std::vector<uint32_t> textorder(std::size_t n, Text&& text) {
  std::vector<textkey> keys;
  keys.reserve(n);
  // The keys lie a board apart in the file's bytes, further than the processor guesses ahead:
  // each is asked for a few boards before it is read.
  constexpr std::size_t ahead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + ahead < n) __builtin_prefetch(text(i + ahead).data());
    keys.push_back(makekey(text(i), static_cast<uint32_t>(i)));
  }
  auto less = [&](const textkey& a, const textkey& b) {
    if (a.high != b.high) return a.high < b.high;
    if ((a.low >> 8) != (b.low >> 8)) return a.low < b.low;
    uint32_t alen = a.low & 0xFF, blen = b.low & 0xFF;
    if (alen > exactlength || blen > exactlength) {
      std::string_view x = text(a.index), y = text(b.index);
      if (keygreater(y, x)) return true;
      if (keygreater(x, y)) return false;
    } else if (alen != blen) {
      return alen < blen;
    }
    return a.index < b.index;
  };
  // A list already in order (as after an earlier sort by the same key) costs one pass.
  if (!std::is_sorted(keys.begin(), keys.end(), less)) std::sort(keys.begin(), keys.end(), less);
  std::vector<uint32_t> order(n);
  for (std::size_t j = 0; j < n; ++j) order[j] = keys[j].index;
  return order;
}

// Stable ascending order of speeds: by counting, or for a short list (where clearing the
// counts would cost more than the sort) by comparing.
std::vector<uint32_t> speedorder(const boardtable& list) {
  if (list.size() < 4096) {
    std::vector<uint32_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return list.speed(a) < list.speed(b); });
    return order;
  }
  std::vector<uint32_t> start(65537, 0);
  for (std::size_t i = 0; i < list.size(); ++i) ++start[list.speed(i) + 1u];
  for (std::size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
  std::vector<uint32_t> order(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) order[start[list.speed(i)]++] = static_cast<uint32_t>(i);
  return order;
}

}  // namespace

std::string keyupper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = platform::upperascii(c);
  return out;
}

bool keygreater(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = platform::upperascii(static_cast<unsigned char>(a[i])),
                  y = platform::upperascii(static_cast<unsigned char>(b[i]));
    if (x != y) return x > y;
  }
  return a.size() > b.size();
}

bool boardgreater(const boardhead& a, const boardhead& b, sortkey key) {
  switch (key) {
    case sortkey::number: return keygreater(a.phone, b.phone);
    case sortkey::name: return keygreater(a.name, b.name);
    case sortkey::speed: return a.speed > b.speed;
  }
  return false;
}

std::vector<uint32_t> sortorder(const boardtable& list, sortkey key, bool forward) {
  // Positions are 32-bit: a list of four thousand million boards would not fit in memory.
  if (list.size() >= UINT32_MAX) throw std::bad_alloc();
  std::vector<uint32_t> order;
  switch (key) {
    case sortkey::number:
      order = textorder(list.size(), [&](std::size_t i) { return list.phone(i); });
      break;
    case sortkey::name:
      order = textorder(list.size(), [&](std::size_t i) { return list.name(i); });
      break;
    case sortkey::speed:
      order = speedorder(list);
      break;
  }
  if (!forward) std::reverse(order.begin(), order.end());
  return order;
}

void sortlist(boardtable& list, sortkey key, bool forward) {
  if (list.size() < 2) return;
  std::vector<uint32_t> order = sortorder(list, key, forward);
  list.reorder(order);
}

}  // namespace boardlist
