/*
 * Fills in a walked photo's date, camera and tags, opening the image only when no stored record
 * fits. Records in memory are tried first, then the cache entry on disk, then the image itself; a
 * record fits when its file stamps equal those taken at the start of the call. A fresh reading is
 * stored only if the photo's stamp is still the same afterwards. Images without properties take a
 * separate path that picks a tag status and is not cached.
 */
#include "engine/scan/photo_metadata.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "engine/image/image_file.h"
#include "engine/records/data_folder.h"
#include "engine/records/file_stamp.h"
#include "engine/records/record_store.h"
#include "engine/records/scan_record.h"
#include "engine/scan/photo_labels.h"

namespace tavrin {
namespace {

// Accepts the text only if the whole of it parses as a real day.
bool isCalendarDate(const std::string& text) {
  // One strict formatter per thread: a formatter is not safe to share while parsing.
  thread_local std::unique_ptr<icu::SimpleDateFormat> formatter = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto made =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    // A failed setup is kept as a null pointer for the thread's lifetime, and each date checked on
    // that thread is then refused.
    if (U_FAILURE(status)) return std::unique_ptr<icu::SimpleDateFormat>();
    // A lenient formatter would roll 2023-02-29 over to March 1 instead of refusing it.
    made->setLenient(false);
    return made;
  }();
  if (!formatter) return false;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  icu::ParsePosition position(0);
  formatter->parse(unicode, position);
  // Both checks are needed: a parse can succeed on the front of the text and leave the rest
  // unread, as could happen with "2024-5-1 0".
  return position.getErrorIndex() < 0 && position.getIndex() == unicode.length();
}

void takeLabels(Photo& photo, const PhotoLabels& labels) {
  photo.rating = labels.rating;
  photo.colorLabel = labels.label;
  photo.tagReadStatus = labels.status;
  photo.tagReadMessage = labels.message;
}

// The image could not be opened, or gave no property map: no date, no camera, no cache entry.
void readWithoutProperties(Photo& photo, bool tags, const ImageFile* image) {
  // Without tags the four tag fields stay as the walk left them.
  if (!tags) return;
  const PhotoLabels labels = readPhotoLabels(photo.path, image);
  photo.rating = labels.rating;
  photo.colorLabel = labels.label;
  // A plain "none" is kept only when a sidecar exists, because then something was there to be
  // read. Otherwise the branches below replace it with the reason the image gave no tags.
  if (labels.status == "read" || labels.status == "unsupported" || hasSidecar(photo.path)) {
    photo.tagReadStatus = labels.status;
    photo.tagReadMessage = labels.message;
  } else if (photo.kind == "RAW") {
    photo.tagReadStatus = "unsupported";
    photo.tagReadMessage = "当前 RAW 格式无法读取标准 XMP 标签";
  } else if (image != nullptr && !image->type().empty()) {
    photo.tagReadStatus = "unsupported";
    photo.tagReadMessage = "当前图像格式无法读取标准 XMP 标签";
  } else {
    photo.tagReadStatus = "unreadable";
    photo.tagReadMessage = "无法读取图像文件";
  }
}

}  // namespace

std::string captureDateText(const std::optional<std::string>& dateTimeOriginal) {
  // EXIF times are ASCII; a text whose first ten bytes are not ten ASCII characters cannot
  // hold a date there, so counting bytes gives the same answer as counting characters.
  if (!dateTimeOriginal || dateTimeOriginal->size() < 10) return "";
  // Only these ten bytes are checked and rewritten; the tail is appended as stored, so the time
  // keeps its colons.
  std::string day = dateTimeOriginal->substr(0, 10);
  for (char& c : day)
    if (c == ':') c = '-';
  if (!isCalendarDate(day)) return "";
  return day + dateTimeOriginal->substr(10);
}

std::string cameraText(const std::optional<std::string>& model, const std::optional<std::string>& serial) {
  if (model && serial) return *model + " · " + *serial;
  if (model) return *model;
  if (serial) return *serial;
  return "";
}

PhotoMetadataReading readPhotoMetadata(Photo photo, bool tags, const std::string& cacheStore,
                                       const ScanRecordsByPath& recent) {
  // Taken before any reading, so that the comparison after the read can notice a change in
  // between.
  const std::optional<FileStamp> stamp = FileStamp::of(photo.path);
  const std::optional<FileStamp> sidecarStamp = tags ? FileStamp::of(sidecarPath(photo.path)) : std::nullopt;
  // Dereferences `stamp`, so call it only after checking that the photo has one. Two absent
  // sidecar stamps count as equal; adding or removing a sidecar therefore breaks the match.
  const auto fits = [&](const ScanRecord& record) {
    return record.stamp == *stamp && (!tags || record.sidecarStamp == sidecarStamp);
  };
  // Moves `photo` out, so it may run once per call, directly in a return.
  const auto served = [&](std::shared_ptr<const ScanRecord> record) {
    photo.date = record->date;
    photo.camera = record->camera;
    if (tags) {
      photo.rating = record->rating;
      photo.colorLabel = record->colorLabel;
      photo.tagReadStatus = record->tagReadStatus;
      photo.tagReadMessage = record->tagReadMessage;
    }
    return PhotoMetadataReading{std::move(photo), std::move(record)};
  };

  if (stamp) {
    if (const auto kept = recent.find(photo.path); kept != recent.end() && fits(*kept->second))
      return served(kept->second);
  }
  // Readings with and without tags use separate kinds, so a record made without tags is not served
  // to a caller who wants them.
  const std::string entry = cacheURL(cacheStore, tags ? kScanTagsCacheKind : kScanCacheKind, {photo.path});
  if (stamp) {
    if (std::optional<ScanRecord> cached = readRecord<ScanRecord>(entry); cached && fits(*cached)) {
      // A record in use stays: the data folder forgets only what no scan has used for long.
      markScanRecordSeen(entry);
      return served(std::make_shared<const ScanRecord>(std::move(*cached)));
    }
  }

  const std::optional<ImageFile> image = ImageFile::open(photo.path);
  if (!image || !image->properties()) {
    readWithoutProperties(photo, tags, image ? &*image : nullptr);
    return {std::move(photo), nullptr};
  }
  const ImageProperties& properties = *image->properties();
  photo.date = captureDateText(properties.dateTimeOriginal);
  photo.camera = cameraText(properties.model, properties.bodySerialNumber);
  // The sidecar was stamped before this read. If it changes in between, the record carries the old
  // stamp and will not fit next time.
  if (tags) takeLabels(photo, readPhotoLabels(photo.path, &*image));

  // A photo that changed while it was read is not cached.
  if (!stamp || FileStamp::of(photo.path) != stamp) return {std::move(photo), nullptr};
  // Copies the fields out of `photo`, so it has to come before the move in the return.
  auto record =
      std::make_shared<const ScanRecord>(ScanRecord{*stamp, photo.date, photo.camera, sidecarStamp, photo.rating,
                                                    photo.colorLabel, photo.tagReadStatus, photo.tagReadMessage});
  remember(*record, entry);
  return {std::move(photo), std::move(record)};
}

Photo readPhotoMetadata(Photo photo, bool tags, const std::string& cacheStore) {
  return readPhotoMetadata(std::move(photo), tags, cacheStore, ScanRecordsByPath{}).photo;
}

}  // namespace tavrin
