// libFuzzer target for the direct XMP packet reader: any bytes must give a reading or a decline,
// without a read outside them. The seeds are real sidecars and small ordinary packets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/image/internal/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrin::readXmpPacket(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
