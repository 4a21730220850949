// Private to the pixel layer (image_pixels.h): what one adapter hands to another. Thread-safe.
#pragma once
#ifndef TAVRIN_IMAGE_INTERNALS
#error "engine/image/internal/ is private to tavrin_image: use the headers of engine/image/"
#endif

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// 8-bit pixels LibRaw made from RAW data, upright, rows of `bands` bytes per pixel.
struct RawPixels {
  std::shared_ptr<const void> owner;  // keeps `data` alive
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  int width = 0;
  int height = 0;
  int bands = 0;  // 3 (RGB) or 1 (grey)
};

// Demosaics the RAW data in sRGB with the camera's white balance; at half size when the result
// still has a long edge of at least `longEdge`. Absent when LibRaw cannot decode the data.
std::optional<RawPixels> decodeRawWithLibRaw(const std::string& path, int longEdge);

}  // namespace tavrin
