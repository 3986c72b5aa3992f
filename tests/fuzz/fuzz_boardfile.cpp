// The DIALDEX.DAT reader on arbitrary bytes: it must never crash or read outside its input,
// and whatever it accepts must write back to bytes that read to the same list (and then write
// back identically), and sort without losing a board.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "boardlist/boardfile.h"
#include "boardlist/sort.h"

using namespace boardlist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readoutcome first = parseboards(bytes);
  if (first.result != readoutcome::ok) {
    if (!first.list.empty()) __builtin_trap();
    return 0;
  }
  std::string written = formatboards(first.list);
  readoutcome again = parseboards(written);
  if (again.result != readoutcome::ok || formatboards(again.list) != written) {
    __builtin_trap();
  }
  if (again.list.size() != first.list.size()) __builtin_trap();
  for (std::size_t i = 0; i < first.list.size(); ++i) {
    // Each board's lines are those its fields give.
    if (again.list[i] != first.list[i] || boardlines(boardfields(first.list[i])) != first.list[i]) {
      __builtin_trap();
    }
  }
  std::size_t count = first.list.size();
  for (sortkey key : {sortkey::number, sortkey::name, sortkey::speed}) {
    for (bool forward : {true, false}) {
      sortlist(first.list, key, forward);
      if (first.list.size() != count) __builtin_trap();
      for (std::size_t i = 0; i + 1 < count; ++i) {
        boardhead a = first.list.head(i), b = first.list.head(i + 1);
        bool outoforder = forward ? boardgreater(a, b, key) : boardgreater(b, a, key);
        if (outoforder) __builtin_trap();
      }
    }
  }
  return 0;
}
