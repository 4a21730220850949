// The per-photo metadata reader of a scan: capture date and camera from the image's EXIF and
// TIFF properties and, with tags, the XMP rating, colour label and tag status; served from the
// scan cache while the photo (and, with tags, its sidecar) is unchanged. Never fails.
// Thread-safe: two readers may run at once on different photos.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/records/recent_scan_records.h"
#include "engine/records/records.h"
#include "engine/records/scan_record.h"

namespace tavrin {

// `photo` as the walk made it; returns it with `date` and `camera` and, with `tags`, `rating`,
// `colorLabel`, `tagReadStatus` and `tagReadMessage` filled in. `cacheStore` holds the cache.
Photo readPhotoMetadata(Photo photo, bool tags, const std::string& cacheStore);

// The photo read, and the cache record that describes it now (found or just made), absent when
// the photo cannot be cached.
struct PhotoMetadataReading {
  Photo photo;
  std::shared_ptr<const ScanRecord> record;
};
// As above, looking first among `recent` (records of this kind by path), then in the entry file.
PhotoMetadataReading readPhotoMetadata(Photo photo, bool tags, const std::string& cacheStore,
                                       const ScanRecordsByPath& recent);

// "2024-05-01 14:03:22" from the EXIF text "2024:05:01 14:03:22"; "" unless the first ten
// characters (":" read as "-") are a real calendar date yyyy-MM-dd.
std::string captureDateText(const std::optional<std::string>& dateTimeOriginal);

// Model and body serial number, those present, joined by " · ".
std::string cameraText(const std::optional<std::string>& model, const std::optional<std::string>& serial);

}  // namespace tavrin
