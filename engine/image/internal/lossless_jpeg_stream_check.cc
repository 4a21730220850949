// The byte stuffing of a JPEG stream, checked without decoding it: garbled coded data soon
// holds a 0xFF that is followed by neither 0x00 nor the next restart marker, and a stream cut
// short has no EOI.
#include <cstdint>
#include <cstring>

#include "engine/image/internal/decode_checks.h"

namespace tavrin {

std::optional<std::string> losslessJpegStreamDamage(std::string_view stream) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  const std::size_t size = stream.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return "编码数据损坏";
  std::size_t at = 2;
  bool scanned = false;
  while (true) {
    // Segments up to a scan (or the end).
    while (at + 1 < size && bytes[at] == 0xFF && bytes[at + 1] == 0xFF) ++at;
    if (at + 1 >= size) return "文件提前结束";
    if (bytes[at] != 0xFF) return "编码数据损坏";
    const unsigned marker = bytes[at + 1];
    if (marker == 0xD9) return scanned ? std::nullopt : std::optional<std::string>("编码数据损坏");
    if (at + 4 > size) return "文件提前结束";
    const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (length < 2) return "编码数据损坏";
    if (at + 2 + length > size) return "文件提前结束";
    at += 2 + length;
    if (marker != 0xDA) continue;
    scanned = true;
    // Coded data up to the next marker that is not a restart.
    unsigned nextRestart = 0;
    while (true) {
      const void* found = std::memchr(bytes + at, 0xFF, size - at);
      if (found == nullptr) return "文件提前结束";
      at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
      if (at + 1 >= size) return "文件提前结束";
      const unsigned next = bytes[at + 1];
      if (next == 0x00) {
        at += 2;
      } else if (next >= 0xD0 && next <= 0xD7) {
        if (next != 0xD0 + nextRestart) return "编码数据损坏";
        nextRestart = (nextRestart + 1) % 8;
        at += 2;
      } else if (next == 0xFF) {
        at += 1;  // fill bytes before a marker
      } else {
        break;
      }
    }
    const unsigned next = bytes[at + 1];
    // After a scan only an EOI or the tables and header of a further scan may come.
    if (next != 0xD9 && next != 0xDA && next != 0xC4 && next != 0xDB && next != 0xDD &&
        !(next >= 0xE0 && next <= 0xEF) && next != 0xFE && next != 0xCC)
      return "编码数据损坏";
  }
}

}  // namespace tavrin
