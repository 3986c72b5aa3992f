/*
 * Takes blocks under 1,048,576 bytes from malloc and larger ones from an anonymous mapping.
 * mapped_ records which, and a move must carry it along with the pointer, since release picks
 * munmap or free by it. Release also clears the pointer, so a second call does nothing.
 */
#include "platform/bigbuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace platform {

namespace {

constexpr std::size_t mappedsize = std::size_t{1} << 20;

}  // namespace

// A request for 0 bytes becomes 1, and size() then reports 1.
bigbuffer::bigbuffer(std::size_t size) : size_(size ? size : 1) {
  if (size_ < mappedsize) {
    data_ = static_cast<char*>(std::malloc(size_));
    if (!data_) throw std::bad_alloc();
    return;
  }
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  mapped_ = true;
}

bigbuffer& bigbuffer::operator=(bigbuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void bigbuffer::release() noexcept {
  if (data_ && mapped_) ::munmap(data_, size_);
  if (data_ && !mapped_) std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
