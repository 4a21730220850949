/*
 * Works out in whole numbers how large an exported picture becomes. The options are first reduced
 * to a mode name, which then picks the rule for the target long edge; that edge and the display
 * size in turn give the expected width and height. Ratios go through one helper that rounds down.
 */
#include "engine/export/export_size.h"

#include <algorithm>

#include "engine/base/error.h"

namespace tavrin {
namespace {

constexpr std::int64_t kLargestSide = 30000;

// floor(value × numerator / denominator) in integers: a scale computed in floating point can
// land just below a whole number (6000 × 1080 / 4000 must be 1620, not 1619).
std::int64_t scaledDown(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  // The product is taken in 128 bits so that it cannot overflow before the division. Callers must
  // pass a denominator other than 0.
  return static_cast<std::int64_t>(static_cast<__int128>(value) * numerator / denominator);
}

bool inBoxRange(const std::optional<std::int64_t>& side) { return side && *side >= 1 && *side <= kLargestSide; }

}  // namespace

std::string sizeModeOf(const ExportOptions& options) {
  if (options.sizeMode) return *options.sizeMode;
  return options.maxEdge != 0 ? "longEdge" : "original";
}

std::int64_t targetLongEdge(const ExportOptions& options, std::int64_t width, std::int64_t height,
                            std::int64_t displayWidth, std::int64_t displayHeight) {
  const std::int64_t longEdge = std::max(width, height);
  const std::string mode = sizeModeOf(options);
  if (mode == "original") return longEdge;
  if (mode == "longEdge") {
    // Reached only when the mode was named explicitly: without a mode, an edge of 0 already means
    // "original".
    if (options.maxEdge == 0) throw Error::tavrin("长边请输入 1～30000 的整数像素");
    return std::min(options.maxEdge, longEdge);
  }
  if (mode == "shortEdge") {
    if (options.maxEdge == 0) throw Error::tavrin("短边请输入 1～30000 的整数像素");
    const std::int64_t shortEdge = std::min(width, height);
    if (options.maxEdge >= shortEdge) return longEdge;
    return std::max<std::int64_t>(1, scaledDown(longEdge, options.maxEdge, shortEdge));
  }
  // The box applies to the photo as shown. For 6000×4000 pixels shown as 4000×6000 in a 1000×800
  // box, the height asks for 800 and the width for 1500; the smaller wins. A side that already
  // fits sets no constraint.
  if (mode == "bounds") {
    if (!inBoxRange(options.maxWidth) || !inBoxRange(options.maxHeight))
      throw Error::tavrin("宽高请输入 1～30000 的整数像素");
    std::int64_t target = longEdge;
    if (*options.maxHeight < displayHeight)
      target = std::min(target, scaledDown(longEdge, *options.maxHeight, displayHeight));
    if (*options.maxWidth < displayWidth)
      target = std::min(target, scaledDown(longEdge, *options.maxWidth, displayWidth));
    return std::max<std::int64_t>(1, target);
  }
  throw Error::tavrin("无效的尺寸模式");
}

PixelSize expectedSize(std::int64_t longEdge, std::int64_t displayWidth, std::int64_t displayHeight) {
  const std::int64_t sourceLongEdge = std::max(displayWidth, displayHeight);
  if (longEdge >= sourceLongEdge) return {displayWidth, displayHeight};
  // The longer side comes out as exactly `longEdge`; a very narrow side can become 0.
  return {scaledDown(displayWidth, longEdge, sourceLongEdge), scaledDown(displayHeight, longEdge, sourceLongEdge)};
}

}  // namespace tavrin
