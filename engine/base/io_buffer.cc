#include "engine/base/io_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "engine/base/error.h"

namespace tavrin {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

void IoBufferUnmap::operator()(char* memory) const noexcept {
  if (memory != nullptr) ::munmap(memory, size);
}

IoBuffer mapIoBuffer(std::size_t size) {
  // Mapped with a huge page's room to spare, then trimmed to the boundary.
  const std::size_t mapped = size + kHugePage;
  void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw Error::posix(errno);
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t head = aligned - start;
  if (head > 0) ::munmap(memory, head);
  if (mapped - head > size) ::munmap(reinterpret_cast<char*>(aligned + size), mapped - head - size);
  char* buffer = reinterpret_cast<char*>(aligned);
  // A refusal (no huge pages on this kernel) leaves small pages: the same bytes, more pieces.
  (void)::madvise(buffer, size, MADV_HUGEPAGE);
  return IoBuffer(buffer, IoBufferUnmap{size});
}

}  // namespace tavrin
