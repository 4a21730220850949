// The metadata segments of a JPEG file's header (everything before its first start-of-scan),
// found by the same rules as exiv2's JPEG reader, so that the direct JPEG reader sees exactly
// what exiv2 would. Pure: no I/O, no library. Thread-safe; never throws.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

struct JpegHeader {
  // The first APP1 segment that begins "Exif\0\0": the TIFF block after that id.
  std::optional<std::string_view> tiff;
  // The first APP1 segment that begins with the XMP id: the packet after the id.
  std::optional<std::string_view> xmpPacket;
  // From the first start-of-frame segment with a non-zero height (the last one when every one
  // has zero height), as big-endian 16-bit values; 0 when there is none.
  std::uint16_t pixelWidth = 0;
  std::uint16_t pixelHeight = 0;
};

// `complete`: the header was walked up to its start-of-scan marker. `truncated`: the bytes end
// inside the header; more of the file may complete it. `unusual`: anything exiv2 might read
// differently (a bad marker or length, a segment too short for its kind, an invalid colour
// profile, an end-of-image before the scan, ...); the caller leaves such a file to exiv2.
enum class JpegHeaderStatus { complete, truncated, unusual };

struct JpegHeaderScan {
  JpegHeaderStatus status = JpegHeaderStatus::unusual;
  JpegHeader header;  // meaningful only when complete; its views point into the scanned bytes
};

// Walks the header of the JPEG file that begins with `bytes` (the start of the file, any
// length). Reads only inside `bytes`.
JpegHeaderScan scanJpegHeader(std::string_view bytes);

}  // namespace tavrin
