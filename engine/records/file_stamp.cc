#include "engine/records/file_stamp.h"

#include <sys/stat.h>

namespace tavrin {

std::optional<FileStamp> FileStamp::of(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::int64_t>(status.st_size);
  stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  stamp.modifiedNS = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  stamp.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  stamp.changedNS = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  return stamp;
}

Json toJson(const FileStamp& stamp) {
  return {{"device", stamp.device},      {"inode", stamp.inode},           {"size", stamp.size},
          {"modified", stamp.modified},  {"modifiedNS", stamp.modifiedNS}, {"changed", stamp.changed},
          {"changedNS", stamp.changedNS}};
}

void fromJson(const Json& value, FileStamp& stamp) {
  FieldReader read(value, "FileStamp");
  stamp.device = read.unsignedInteger("device");
  stamp.inode = read.unsignedInteger("inode");
  stamp.size = read.integer("size");
  stamp.modified = read.integer("modified");
  stamp.modifiedNS = read.integer("modifiedNS");
  stamp.changed = read.integer("changed");
  stamp.changedNS = read.integer("changedNS");
}

Json toJson(const CopyRecord& record) {
  Json object = {
      {"source", toJson(record.source)}, {"destination", record.destination}, {"target", toJson(record.target)}};
  putOptional(object, "sha256", record.sha256);
  return object;
}

void fromJson(const Json& value, CopyRecord& record) {
  FieldReader read(value, "CopyRecord");
  fromJson(read.required("source"), record.source);
  record.destination = read.text("destination");
  fromJson(read.required("target"), record.target);
  record.sha256 = read.optionalText("sha256");
}

}  // namespace tavrin
