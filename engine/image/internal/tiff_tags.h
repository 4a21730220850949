// The few TIFF tags the folder scan needs, read straight from the TIFF block of a JPEG's Exif
// segment: Model and Orientation from the first directory, DateTimeOriginal and
// BodySerialNumber from the Exif directory. Nothing else is read (maker notes least of all).
// Pure and bounds-checked. Thread-safe; never throws.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct TiffTags {
  // Texts stored as ASCII, up to their first NUL, as stored (not yet UTF-8). Absent when the
  // tag is missing or stored with another type.
  std::optional<std::string> model;
  std::optional<std::string> dateTimeOriginal;
  std::optional<std::string> bodySerialNumber;
  // Orientation stored as one integer (BYTE, SHORT, LONG or their signed forms), whatever its
  // value; a negative one reads as a large number.
  std::optional<std::uint32_t> orientation;
};

// The tags of `block`; absent when anything about the block might make exiv2 read them
// differently: a header that is not "II*\0" or "MM\0*", a directory or value outside the block,
// a wanted tag twice, or with a count or (for Orientation and the Exif pointer) a type other
// than the usual ones, a directory that exiv2 would visit first at the Exif directory's place.
std::optional<TiffTags> readTiffTags(std::string_view block);

}  // namespace tavrin
