#include "platform/bigbuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace platform {

namespace {

constexpr std::size_t largepage = std::size_t{2} << 20;

}  // namespace

void bigbufferfree::operator()(char* p) const noexcept { std::free(p); }

bigbuffer allocatebig(std::size_t size) {
  if (size < largepage) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return bigbuffer(static_cast<char*>(p));
  }
  // Only the whole large pages are asked for: the last part of the block stays in small pages,
  // so it costs no more memory than it uses.
  std::size_t whole = size / largepage * largepage;
  std::size_t rounded = (size + largepage - 1) / largepage * largepage;
  void* p = std::aligned_alloc(largepage, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, whole, MADV_HUGEPAGE);
#endif
  return bigbuffer(static_cast<char*>(p));
}

}  // namespace platform
