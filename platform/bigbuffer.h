// Memory for a large block that is filled at once, such as a whole file read in.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct bigbufferfree {
  void operator()(char* p) const noexcept;
};
using bigbuffer = std::unique_ptr<char[], bigbufferfree>;

// `size` bytes, not cleared. Where the system has large pages it is asked to use them for the
// whole megabytes of the block, so that filling it costs a few page faults instead of one per
// small page. Throws std::bad_alloc.
bigbuffer allocatebig(std::size_t size);

}  // namespace platform
