/*
 * Turns an export's base picture into pixels at a requested long edge, from the photo file or from
 * its stored preview. Sizes stay 64-bit until they are narrowed for the renderers, and a
 * renderer's empty result becomes an Error.
 */
#include "engine/export/export_render.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/base/error.h"

namespace tavrin {
namespace {

constexpr std::int64_t kGuardTolerance = 2;

// A preview side can scale down to 0: 30000×10 at long edge 1000 gives 1000×0, drawn as 1000×1.
int pixelCount(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 1, INT_MAX)); }

}  // namespace

ImagePixels renderFullImage(const FullImage& image, std::int64_t longEdge) {
  const int edge = pixelCount(longEdge);
  std::optional<ImagePixels> pixels =
      image.rawData ? renderRaw(image.path, edge) : renderImage(image.path, edge, image.atOnce);
  if (!pixels) throw Error::tavrin("系统暂不支持此照片转 JPG：" + image.name + "，请选原格式导出");
  if (image.guarded) {
    // 6000×4000 at long edge 2048 expects 2048×1365, so widths 2046 to 2050 pass.
    const PixelSize expected = expectedSize(longEdge, image.guarded->width, image.guarded->height);
    if (std::llabs(pixels->width() - expected.width) > kGuardTolerance ||
        std::llabs(pixels->height() - expected.height) > kGuardTolerance)
      throw Error::tavrin("系统未能输出所需 RAW 像素，已停止此照片导出，避免生成低清预览：" + image.name);
  }
  return std::move(*pixels);
}

ImagePixels renderPreview(const EmbeddedPreview& preview, std::int64_t longEdge, const ExportFault& fault) {
  const PixelSize size = expectedSize(longEdge, preview.width, preview.height);
  // Stays at redraw when the fault hook skips the call below, which selects the resize message.
  PreviewStep failedStep = PreviewStep::redraw;
  std::optional<ImagePixels> pixels;
  if (!(fault && fault("redrawPreview"))) {
    pixels =
        redrawPreview(preview.jpeg, preview.orientation, pixelCount(size.width), pixelCount(size.height), failedStep);
    if (pixels && fault && fault("previewPixels")) {
      pixels.reset();
      failedStep = PreviewStep::pixels;
    }
  }
  if (!pixels) throw Error::tavrin(failedStep == PreviewStep::redraw ? "无法调整预览尺寸" : "无法生成预览图片");
  return std::move(*pixels);
}

}  // namespace tavrin
