/*
 * Converts a ScanRecord to and from JSON, with the two functions mirroring each other: an absent
 * sidecar stamp gets no key when written, and a missing key reads back as absent.
 */
#include "engine/records/scan_record.h"

namespace tavrin {

Json toJson(const ScanRecord& record) {
  Json object = {{"stamp", toJson(record.stamp)}, {"date", record.date}, {"camera", record.camera}};
  if (record.sidecarStamp) object["sidecarStamp"] = toJson(*record.sidecarStamp);
  putOptional(object, "rating", record.rating);
  putOptional(object, "colorLabel", record.colorLabel);
  putOptional(object, "tagReadStatus", record.tagReadStatus);
  putOptional(object, "tagReadMessage", record.tagReadMessage);
  return object;
}

void fromJson(const Json& value, ScanRecord& record) {
  FieldReader read(value, "ScanRecord");
  fromJson(read.required("stamp"), record.stamp);
  record.date = read.text("date");
  record.camera = read.text("camera");
  // Drops a stamp the caller's record may already hold, since the branch below runs only for a
  // value that is there and not null.
  record.sidecarStamp.reset();
  if (const auto found = value.find("sidecarStamp"); found != value.end() && !found->is_null())
    fromJson(*found, record.sidecarStamp.emplace());
  record.rating = read.optionalInteger("rating");
  record.colorLabel = read.optionalText("colorLabel");
  record.tagReadStatus = read.optionalText("tagReadStatus");
  record.tagReadMessage = read.optionalText("tagReadMessage");
}

}  // namespace tavrin
