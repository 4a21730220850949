// libFuzzer target for the decode check's own parsers: the RAW container layouts (TIFF, ISO
// media, CIFF, RAF, X3F) and the byte stuffing of a JPEG strip. Any bytes must give an answer
// without a read outside them or a loop without end. The seeds are small RAW files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/image/internal/decode_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tavrin::rawLayoutDamage(bytes);
  (void)tavrin::losslessJpegStreamDamage(bytes);
  return 0;
}
