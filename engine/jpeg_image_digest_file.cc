// jpegImageDigest for a file: reads it, reads its EXIF orientation through exiv2 (the one place
// this module meets exiv2, which may throw or print) and hands the bytes to the pure walk.
#include <mutex>

// exiv2 0.27 hands out std::auto_ptr, which C++17 deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "engine/atomic_file.h"
#include "engine/jpeg_image_digest.h"
#include "engine/paths.h"
#include "engine/raw_extensions.h"

namespace tavrin {
namespace {

void prepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The XMP toolkit's set-up is not thread-safe; do it once before any parse.
    Exiv2::XmpParser::initialize();
  });
}

bool isNumericType(Exiv2::TypeId type) {
  switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      return true;
    default:
      return false;
  }
}

// The EXIF orientation of the image, 1 when it has none or it is not a number; absent when
// exiv2 cannot read the bytes as an image.
std::optional<long> exifOrientation(const std::uint8_t* data, std::size_t size) {
  prepareExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
    if (image.get() == nullptr) return std::nullopt;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() < 1 || !isNumericType(found->typeId())) return 1;
    return found->toLong(0);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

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
  const auto orientation = exifOrientation(bytes.data(), bytes.size());
  if (!orientation || *orientation < 1 || *orientation > 8) return std::nullopt;
  return jpegImageDigestOfBytes(bytes, static_cast<int>(*orientation));
}

}  // namespace tavrin

#pragma GCC diagnostic pop
