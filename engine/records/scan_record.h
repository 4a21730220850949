// ScanRecord: one scan cache entry, the metadata read from one version of a photo (and of its
// sidecar when tags were read), kept through the record store under the kinds below. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/records/file_stamp.h"
#include "engine/records/json_fields.h"

namespace tavrin {

// Cache kinds: entries read without tags and with tags are separate caches.
inline constexpr const char* kScanCacheKind = "scan";
inline constexpr const char* kScanTagsCacheKind = "scan-jpg-tags-v1";

struct ScanRecord {
  FileStamp stamp;
  std::string date;
  std::string camera;
  std::optional<FileStamp> sidecarStamp;
  std::optional<std::int64_t> rating;
  std::optional<std::string> colorLabel;
  std::optional<std::string> tagReadStatus;
  std::optional<std::string> tagReadMessage;

  bool operator==(const ScanRecord&) const = default;
};

Json toJson(const ScanRecord&);
void fromJson(const Json&, ScanRecord&);

}  // namespace tavrin
