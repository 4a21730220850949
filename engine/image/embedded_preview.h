// The preview image a camera stores inside a photo file, for showing a RAW file quickly and for
// exporting it in the preview's colours. Read with exiv2 (its preview list), else LibRaw (its
// thumbnail); RAW data is never decoded. Thread-safe: any number of calls may run at once.
#pragma once

#include <optional>
#include <string>

#include "engine/image/image_file.h"

namespace tavrin {

// The failure message when a file has no usable preview.
inline constexpr const char* kNoEmbeddedPreviewMessage = "没有可用的内嵌预览，请选择全尺寸转换；其颜色可能不同";

struct EmbeddedPreview {
  // The preview's JPEG bytes as stored. A preview stored as TIFF or as plain pixels is encoded
  // as JPEG at quality 95. Any orientation tag inside these bytes is to be ignored: apply
  // `orientation` instead.
  std::string jpeg;
  int width;  // upright (display) size: the stored size, swapped for orientations 5 to 8
  int height;
  int orientation;  // EXIF orientation of the photo to apply to the preview, 1-8
};

// The largest preview of the file's first image that decodes completely; absent when the file
// cannot be opened or has no usable preview. Never throws.
std::optional<EmbeddedPreview> embeddedPreview(const std::string& path);
// The same, for a file already opened.
std::optional<EmbeddedPreview> embeddedPreview(const ImageFile& image);

// The preview decoded, turned upright, in sRGB and encoded as JPEG at `quality` (1-100) without
// metadata; absent when that fails. Never throws.
std::optional<std::string> uprightPreviewJpeg(const EmbeddedPreview& preview, int quality);

}  // namespace tavrin
