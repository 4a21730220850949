// The JPEG encoding of an export: the current image at an encoder quality, with the source's
// metadata carried in, its failures turned into the export's messages. One encoder per export,
// used on the exporting thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/image/image_pixels.h"

namespace tavrin {

// Test seams (see Engine): asked before a named step, true fails it; told of every JPEG made.
using ExportFault = std::function<bool(std::string_view step)>;
using JpegEncoded = std::function<void(std::string& jpeg, int quality)>;

class ExportEncoder {
 public:
  ExportEncoder(CarriedMetadata metadata, std::string name, ExportFault fault, JpegEncoded encoded);

  // Throws Error "无法创建 JPG" when the encoder cannot take the image, "JPG 编码失败：" + name
  // when encoding or writing the metadata fails.
  std::string encode(const ImagePixels& pixels, int quality) const;

 private:
  bool faulty(std::string_view step) const { return fault_ && fault_(step); }

  CarriedMetadata metadata_;
  std::string name_;
  ExportFault fault_;
  JpegEncoded encoded_;
};

}  // namespace tavrin
