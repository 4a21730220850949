#include "engine/base/io_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tavrin {
namespace {

// Direct reads and writes need the buffer on a 4096 boundary, huge pages on a 2 MiB one; the
// whole size is the caller's, zero-filled, whatever room the mapping was trimmed from.
TEST(IoBuffer, IsOnAHugePageBoundaryZeroFilledAndWritableToItsEnd) {
  for (const std::size_t size : {std::size_t{4096}, std::size_t{2} << 20, (std::size_t{4} << 20) + 4096}) {
    SCOPED_TRACE(size);
    IoBuffer buffer = mapIoBuffer(size);
    ASSERT_NE(buffer.get(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % (2 << 20), 0u);
    EXPECT_EQ(buffer.get_deleter().size, size);
    bool zero = true;
    for (std::size_t at = 0; at < size; at += 4096) zero = zero && buffer.get()[at] == 0 && buffer.get()[size - 1] == 0;
    EXPECT_TRUE(zero);
    std::memset(buffer.get(), 0x5a, size);
    EXPECT_EQ(buffer.get()[size - 1], 0x5a);
  }
}

}  // namespace
}  // namespace tavrin
