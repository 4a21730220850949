// The image an export encodes, rendered at a long edge from its base: the full image of the
// file, or the preview the camera stored in it. Throws the export's messages; one call per
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/export/export_encoder.h"
#include "engine/export/export_size.h"
#include "engine/image/embedded_preview.h"
#include "engine/image/image_pixels.h"

namespace tavrin {

struct FullImage {
  std::string path;
  std::string name;
  bool rawData = false;              // rendered from RAW data by LibRaw rather than by libvips
  std::optional<PixelSize> guarded;  // the display size, when the RAW fidelity guard applies
  bool atOnce = true;                // false: decoded during the one encoding (see renderImage)
};

// Throws Error "系统暂不支持此照片转 JPG：" + name + "，请选原格式导出" when the image cannot be
// rendered, and the fidelity guard's "系统未能输出所需 RAW 像素，…：" + name when a guarded
// rendering is more than 2 pixels off the expected size (a low-resolution stand-in).
ImagePixels renderFullImage(const FullImage& image, std::int64_t longEdge);

// The stored preview, upright, redrawn so that its long edge is `longEdge` (never enlarged).
// Throws Error "无法调整预览尺寸" or "无法生成预览图片".
ImagePixels renderPreview(const EmbeddedPreview& preview, std::int64_t longEdge, const ExportFault& fault);

}  // namespace tavrin
