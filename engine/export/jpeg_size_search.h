// The search for a JPEG that fits a byte limit: the quality first, then the pixel size. Pure
// logic over two callbacks (render, encode); one search per thread. At most the best result and
// the attempt being measured are held at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrin {

// Quality 0.4 to 1.0 on the encoder's 1-100 scale.
int encoderQuality(double quality);

struct JpegSizeSearch {
  std::int64_t longEdge = 0;  // T of the image `encode` encodes at the start
  double quality = 1.0;       // Q: the first quality tried and the top of the bisection
  std::int64_t limit = 0;     // L in bytes; 0: no limit
  std::string name;           // the photo's name, for the failure message
  // Makes the image at a new, smaller long edge the one `encode` encodes (throws its failure).
  std::function<void(std::int64_t longEdge)> render;
  // The current image as JPEG at an encoder quality (throws its failure).
  std::function<std::string(int quality)> encode;
};

// The JPEG at quality Q when it fits (or there is no limit); otherwise the best quality between
// 0.4 and Q found by 12 bisection steps, at the first long edge where quality 0.4 fits, the long
// edge shrinking by min(0.9 × √(L / size), 0.85) per step and never below 320. An encoder
// quality already measured on the current image is not encoded again. Throws Error
// "无法在所选大小内生成有效 JPG：" + name when even a long edge of 320 at quality 0.4 (or the
// first long edge, when it is below 321) does not fit, and whatever the callbacks throw.
std::string fitJpeg(const JpegSizeSearch& search);

}  // namespace tavrin
