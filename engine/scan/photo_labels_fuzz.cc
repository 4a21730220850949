// libFuzzer target for the label reading step on outside bytes: the bytes read as a sidecar's
// XMP packet (the direct reader, else exiv2), then its rating and label taken, and the bytes as
// a rating or label text handed over by any library. Any bytes must give a reading that keeps
// the step's promises, never a crash or a read outside them. The seeds are sidecars with usual
// and unusual ratings and labels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scan/photo_labels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<tavrin::XmpMetadata> packet = tavrin::XmpMetadata::parse(bytes)) {
    const tavrin::LabelReading reading = tavrin::readLabels(&*packet);
    if (reading.rating && (*reading.rating < 1 || *reading.rating > 5)) std::abort();
    if (reading.rating && reading.invalid) std::abort();
    if (reading.label && (reading.label->empty() || *reading.label != tavrin::trimmedText(*reading.label)))
      std::abort();
  }
  if (const std::optional<std::int64_t> number = tavrin::parseWholeInteger(bytes)) {
    // A whole number reads as its own value: the text is the value's digits, after an optional
    // sign and leading zeros.
    std::string_view digits = bytes;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    const std::string expected = (negative && digits != "0" ? "-" : "") + std::string(digits);
    if (std::to_string(*number) != expected) std::abort();
  }
  if (tavrin::trimmedText(bytes).size() > bytes.size()) std::abort();
  return 0;
}
