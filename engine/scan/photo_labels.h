// A photo's XMP star rating and colour label, from the XMP embedded in the image and from its
// sidecar (same name, extension "xmp"); the sidecar wins field by field. Never fails: every
// problem becomes a status and a message. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/image/image_file.h"

namespace tavrin {

// The result of reading one XMP metadata set.
struct LabelReading {
  std::optional<std::int64_t> rating;  // 1 to 5; 0 means no rating
  std::optional<std::string> label;    // trimmed, never empty
  std::optional<std::string> invalid;  // why a rating text was refused
};

// The label reading step on one metadata set (none gives nothing).
LabelReading readLabels(const XmpMetadata* metadata);

struct PhotoLabels {
  std::optional<std::int64_t> rating;
  std::optional<std::string> label;
  std::string status;  // "read", "none" or "unsupported"
  std::optional<std::string> message;
};

// `image` is the opened photo, or none when it could not be opened.
PhotoLabels readPhotoLabels(const std::string& photoPath, const ImageFile* image);

// The photo's path with its last extension replaced by "xmp".
std::string sidecarPath(const std::string& photoPath);
// Something exists at the sidecar path (by the normal name lookup, following links).
bool hasSidecar(const std::string& photoPath);

// A whole decimal integer: an optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> parseWholeInteger(std::string_view text);

// The text without white space and line breaks at either end.
std::string trimmedText(std::string_view text);

}  // namespace tavrin
