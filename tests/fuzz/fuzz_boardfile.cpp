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
    if (first.list) __builtin_trap();
    return 0;
  }
  std::string written = formatboards(first.list.get());
  readoutcome again = parseboards(written);
  if (again.result != readoutcome::ok || formatboards(again.list.get()) != written) {
    __builtin_trap();
  }
  for (const boardrec *a = first.list.get(), *b = again.list.get(); a || b;
       a = a->next.get(), b = b->next.get()) {
    if (!a || !b || !sameboard(*a, *b)) __builtin_trap();
  }
  std::size_t count = countboards(first.list.get());
  for (sortkey key : {sortkey::number, sortkey::name, sortkey::speed}) {
    for (bool forward : {true, false}) {
      sortlist(first.list, key, forward);
      if (countboards(first.list.get()) != count) __builtin_trap();
      for (const boardrec* b = first.list.get(); b && b->next; b = b->next.get()) {
        bool outoforder = forward ? boardgreater(*b, *b->next, key) : boardgreater(*b->next, *b, key);
        if (outoforder) __builtin_trap();
      }
    }
  }
  return 0;
}
