// libFuzzer target for the JPEG image digest: any bytes must yield a digest or nothing, and
// never a read outside them. The input is the whole file, so the seed corpus is plain JPEG
// files; the orientation follows from the size and stays in range, so every input is walked
// (the range check itself is a unit test).
#include <cstddef>
#include <cstdint>

#include "engine/image/jpeg_image_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int orientation = 1 + static_cast<int>(size % 8);
  (void)tavrin::jpegImageDigestOfBytes({data, size}, orientation);
  return 0;
}
