// The pixel size of an exported JPEG: the size modes and the long edge they ask for. Pure
// functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "engine/records/records.h"

namespace tavrin {

// `sizeMode`, or when absent "longEdge" if `maxEdge` is set and "original" if it is 0.
std::string sizeModeOf(const ExportOptions& options);

// The long edge T of the new image for a source of `width` × `height` pixels shown as
// `displayWidth` × `displayHeight` (swapped for a quarter turn). Never more than the source's
// long edge, never less than 1. Throws Error:
//   "长边请输入 1～30000 的整数像素"  "longEdge" with `maxEdge` 0;
//   "短边请输入 1～30000 的整数像素"  "shortEdge" with `maxEdge` 0;
//   "宽高请输入 1～30000 的整数像素"  "bounds" without both box sides of 1 to 30000;
//   "无效的尺寸模式"                 any other mode.
// Sizes must be positive.
std::int64_t targetLongEdge(const ExportOptions& options, std::int64_t width, std::int64_t height,
                            std::int64_t displayWidth, std::int64_t displayHeight);

// The size (width, height) a rendering at long edge `longEdge` is expected to have for a source
// shown as `displayWidth` × `displayHeight`: scaled down, rounded down, never enlarged.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
PixelSize expectedSize(std::int64_t longEdge, std::int64_t displayWidth, std::int64_t displayHeight);

}  // namespace tavrin
