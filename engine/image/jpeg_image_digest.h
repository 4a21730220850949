// A digest of a JPEG file's image data that stays the same when only its EXIF/XMP (APP1),
// IPTC (APP13) or comment segments change, so that a copy whose rating was edited is still
// recognised as the same photo. Thread-safe; never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrin {

// The digest of the image data of a whole JPEG file held in memory, with `orientation` (the
// EXIF orientation of its first image, 1 to 8) folded in: 64 lower-case hexadecimal digits.
// Absent for anything that is not a well-formed JPEG of the expected shape (no end marker, a
// bad segment, a malformed multi-picture index, an orientation outside 1 to 8). Reads only
// inside `bytes`, whatever they hold.
std::optional<std::string> jpegImageDigestOfBytes(std::span<const std::uint8_t> bytes, int orientation);

// The same for a file: its extension must be "jpg" or "jpeg" (any case) and its EXIF
// orientation is read with exiv2 (absent when the file cannot be read as an image). Absent on
// any failure, including a file that cannot be opened.
std::optional<std::string> jpegImageDigest(const std::string& path);

}  // namespace tavrin
