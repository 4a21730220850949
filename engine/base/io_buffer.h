// Memory for reads and writes that go past the page cache (O_DIRECT). Mapped, on a 2 MiB
// boundary and asked to be backed by huge pages where the kernel allows: the device then gets a
// chunk as one piece of memory, one request, where 4 KiB pages would come in hundreds of pieces
// and be split into several requests (a virtio disk takes 254 pieces per request). Measured on
// a virtio disk: 1.65 GB read directly in 2 MiB reads on four threads took 0.18 s in place of
// 0.28–0.33 s. Where huge pages are refused the buffer is the same memory in small pages.
#pragma once

#include <cstddef>
#include <memory>

namespace tavrin {

struct IoBufferUnmap {
  std::size_t size = 0;
  void operator()(char* memory) const noexcept;
};
using IoBuffer = std::unique_ptr<char, IoBufferUnmap>;

// A new buffer of `size` bytes (a multiple of 4096), zero-filled. Its memory is taken as it is
// first touched, a huge page at a time. Throws Error (no memory).
IoBuffer mapIoBuffer(std::size_t size);

}  // namespace tavrin
