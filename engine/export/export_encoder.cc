/*
 * Turns pixels into JPEG bytes in memory and puts the source's metadata into them; the hook comes
 * last and may alter what is returned.
 */
#include "engine/export/export_encoder.h"

#include "engine/base/error.h"

namespace tavrin {

ExportEncoder::ExportEncoder(CarriedMetadata metadata, std::string name, ExportFault fault, JpegEncoded encoded)
    : metadata_(std::move(metadata)), name_(std::move(name)), fault_(std::move(fault)), encoded_(std::move(encoded)) {}

std::string ExportEncoder::encode(const ImagePixels& pixels, int quality) const {
  if (pixels.width() < 1 || pixels.height() < 1 || faulty("createEncoder")) throw Error::tavrin("无法创建 JPG");
  std::optional<std::string> jpeg = encodeJpeg(pixels, quality);
  // The order matters: a missing JPEG ends the test before `*jpeg` is used.
  if (!jpeg || faulty("finishEncoder") || !metadata_.writeInto(*jpeg, pixels.width(), pixels.height()))
    throw Error::tavrin("JPG 编码失败：" + name_);
  if (encoded_) encoded_(*jpeg, quality);
  return std::move(*jpeg);
}

}  // namespace tavrin
