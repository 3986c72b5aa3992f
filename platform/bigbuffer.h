// Memory for a large block that is filled at once, such as a whole file read in.
#pragma once

#include <cstddef>

namespace platform {

// `size` bytes, their contents unspecified. A block of a megabyte or more is made present all
// at once: one request to the system instead of a page fault for every page as it is first
// written. Move-only; throws std::bad_alloc.
class bigbuffer {
 public:
  bigbuffer() = default;
  explicit bigbuffer(std::size_t size);
  bigbuffer(bigbuffer&& other) noexcept : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  bigbuffer& operator=(bigbuffer&& other) noexcept;
  bigbuffer(const bigbuffer&) = delete;
  bigbuffer& operator=(const bigbuffer&) = delete;
  ~bigbuffer() { release(); }

  char* get() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace platform
