// jpegImageDigest for a file: reads it, reads its EXIF orientation through the exiv2 adapter
// (which sets exiv2 up and holds its lock) and hands the bytes to the pure walk.
#include <string_view>

#include "engine/base/atomic_file.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/image/internal/image_adapters.h"
#include "engine/image/jpeg_image_digest.h"

namespace tavrin {

std::optional<std::string> jpegImageDigest(const std::string& path) {
  if (!isJpgExtension(lowercaseExtension(path))) return std::nullopt;
  // Read, not mapped: a mapped file that another program shortens kills the process with
  // SIGBUS, and destination files belong to the user.
  std::string whole;
  try {
    whole = readWholeFile(path);
  } catch (...) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
  if (bytes.size() <= 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  const auto orientation = exifOrientationWithExiv2(std::string_view(whole));
  if (!orientation || *orientation < 1 || *orientation > 8) return std::nullopt;
  return jpegImageDigestOfBytes(bytes, static_cast<int>(*orientation));
}

}  // namespace tavrin
