/*
 * Brings a JPEG under a byte limit by trading quality first and pixels second. The top quality is
 * tried, then the lowest; while even the lowest is too large, the image is rendered smaller. Once
 * the lowest fits, bisection raises the quality as far as the limit allows. Encoding always works
 * on the image rendered last, so what was measured holds only until the next render.
 */
#include "engine/export/jpeg_size_search.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/base/error.h"

namespace tavrin {
namespace {

constexpr double kLowestQuality = 0.4;
constexpr int kBisectionSteps = 12;
constexpr std::int64_t kSmallestLongEdge = 320;

// What is known about encoder qualities on the current image: the one that gave the best
// result so far (it fits) and those that did not fit. The encoder is deterministic, so a known
// quality needs no second encoding.
struct Measured {
  // 0 means none yet; encoderQuality never returns it.
  int bestQuality = 0;
  std::set<int> tooLarge;
};

// `best` must be the fitting JPEG made at `measured.bestQuality`, since it is returned if no step
// improves on it.
std::string bisect(const JpegSizeSearch& search, std::string best, Measured measured) {
  double low = kLowestQuality;
  double high = search.quality;
  for (int step = 0; step < kBisectionSteps; ++step) {
    const double middle = (low + high) / 2;
    const int quality = encoderQuality(middle);
    bool fits = false;
    // Checking only the latest fit is enough: `low` rises with each fit, so no later step falls
    // below that quality.
    if (quality == measured.bestQuality) {
      fits = true;
    } else if (!measured.tooLarge.contains(quality)) {
      std::string attempt = search.encode(quality);
      fits = static_cast<std::int64_t>(attempt.size()) <= search.limit;
      if (fits) {
        best = std::move(attempt);
        measured.bestQuality = quality;
      } else {
        measured.tooLarge.insert(quality);
      }
    }
    (fits ? low : high) = middle;
  }
  return best;
}

}  // namespace

// Rounds instead of truncating: 0.57 × 100 is slightly under 57 in floating point.
int encoderQuality(double quality) { return std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100); }

std::string fitJpeg(const JpegSizeSearch& search) {
  const int topQuality = encoderQuality(search.quality);
  const int lowQuality = encoderQuality(kLowestQuality);
  std::string first = search.encode(topQuality);
  if (search.limit == 0 || static_cast<std::int64_t>(first.size()) <= search.limit) return first;

  Measured measured;
  measured.tooLarge.insert(topQuality);
  std::string lowest;
  if (lowQuality == topQuality) {
    lowest = std::move(first);
  } else {
    first = std::string();
    lowest = search.encode(lowQuality);
  }
  std::int64_t longEdge = search.longEdge;
  while (static_cast<std::int64_t>(lowest.size()) > search.limit) {
    if (longEdge <= kSmallestLongEdge) throw Error::tavrin("无法在所选大小内生成有效 JPG：" + search.name);
    // Bytes grow roughly with the pixel count, the square of the edge, hence the root. The 0.85
    // cap forces a real reduction when the size is barely over the limit.
    const double factor =
        std::min(0.9 * std::sqrt(static_cast<double>(search.limit) / static_cast<double>(lowest.size())), 0.85);
    longEdge = std::max(static_cast<std::int64_t>(static_cast<double>(longEdge) * factor), kSmallestLongEdge);
    lowest = std::string();
    search.render(longEdge);
    // Qualities too large for the previous image may fit the smaller one.
    measured = Measured{};
    lowest = search.encode(lowQuality);
  }
  measured.bestQuality = lowQuality;
  return bisect(search, std::move(lowest), std::move(measured));
}

}  // namespace tavrin
