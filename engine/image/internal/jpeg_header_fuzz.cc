// libFuzzer target for the JPEG header walk and the TIFF tags reader behind the direct JPEG
// reader: any bytes must give a status (and, when complete, tags or a decline) without a read
// outside them. The seeds are the headers of camera files, cut shortly after their scan marker.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/image/internal/jpeg_header.h"
#include "engine/image/internal/tiff_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tavrin::JpegHeaderScan scan = tavrin::scanJpegHeader(bytes);
  if (scan.header.tiff) (void)tavrin::readTiffTags(*scan.header.tiff);
  // The TIFF reader on its own, so that the fuzzer need not build a JPEG around a block.
  (void)tavrin::readTiffTags(bytes);
  return 0;
}
