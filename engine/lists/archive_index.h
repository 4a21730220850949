// The index of known photo library folders, most recently recorded first, kept in
// "archives.json" of a data folder: read afresh by every call and replaced atomically; each
// call holds the index's lock for its whole read, change and write. A missing file reads as
// empty; a file that cannot be read or decoded fails every call and is never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lists/locked_record_list.h"
#include "engine/records/records.h"

namespace tavrin {

class ArchiveIndex {
 public:
  explicit ArchiveIndex(std::string store);

  std::vector<Archive> archives();
  // Records the folder at the top with its photo count and the current time, replacing any
  // entry of the same path text. Refuses an empty path with "请选择照片库".
  void save(const std::string& path, std::int64_t count);
  // Drops the entries of this path; writes the file also when nothing matched.
  void remove(const std::string& path);

 private:
  LockedRecordList<Archive> file_;
};

}  // namespace tavrin
