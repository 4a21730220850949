// Thumbnails rendered from a file's full image (libvips, shrink-on-load), for photos shown
// without a usable stored preview, and the pixel size of JPEG bytes as they decode.
// Thread-safe: any number of calls may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A thumbnail turned upright by the file's orientation, longest side at most `longestSide`, never
// enlarged, encoded as JPEG at `quality`. `rendered` false: the image could not be rendered;
// `jpeg` absent with `rendered` true: it could not be encoded.
struct Thumbnail {
  bool rendered = false;
  std::optional<std::string> jpeg;
};
Thumbnail renderThumbnail(const std::string& path, int longestSide, int quality);

// The pixel size of JPEG bytes that decode completely; absent when they do not (a truncated
// JPEG does not).
struct DecodedSize {
  int width = 0;
  int height = 0;
};
std::optional<DecodedSize> decodedJpegSize(std::string_view bytes);

}  // namespace tavrin
