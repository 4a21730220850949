// libFuzzer target for the label reading step on outside bytes: the bytes read as a sidecar's
// XMP packet (the direct reader, else exiv2), then its rating and label taken, and the bytes as
// a rating or label text handed over by any library. Any bytes must give a reading that keeps
// the step's promises, never a crash or a read outside them. The seeds are sidecars with usual
// and unusual ratings and labels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/photo_labels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<tavrin::XmpMetadata> packet = tavrin::XmpMetadata::parse(bytes)) {
    const tavrin::LabelReading reading = tavrin::readLabels(&*packet);
    if (reading.rating && (*reading.rating < 1 || *reading.rating > 5)) std::abort();
    if (reading.rating && reading.invalid) std::abort();
    if (reading.label && (reading.label->empty() || *reading.label != tavrin::trimmedText(*reading.label)))
      std::abort();
  }
  if (const std::optional<std::int64_t> number = tavrin::parseWholeInteger(bytes); number && bytes.size() > 20)
    std::abort();  // no 64-bit value needs more than a sign and 19 digits
  if (tavrin::trimmedText(bytes).size() > bytes.size()) std::abort();
  return 0;
}
