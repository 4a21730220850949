// FileStamp: the identity of one version of a regular file, taken from lstat without reading
// data; and CopyRecord, the record of one verified import copy. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/folder_handles.h"
#include "engine/records/json_fields.h"

namespace tavrin {

struct FileStamp {
  // dev_t is 64 bits on Linux; it is only ever compared for equality.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t modifiedNS = 0;
  std::int64_t changed = 0;
  std::int64_t changedNS = 0;

  // The stamp of a regular file; absent for anything else (a symbolic link is examined itself,
  // never followed), for a missing path or one that cannot be examined.
  static std::optional<FileStamp> of(const std::string& path);
  // The same, looked up relative to its folder's handle when `folders` is given.
  static std::optional<FileStamp> of(const std::string& path, FolderHandles* folders);

  bool operator==(const FileStamp&) const = default;
};

// The file whose stamp was `source` has a byte-identical copy at `destination`, which had the
// stamp `target` when it was verified. `sha256` is the digest of the copy's bytes, for the
// import's checksum manifest; records written before it was kept have none.
struct CopyRecord {
  FileStamp source;
  std::string destination;
  FileStamp target;
  std::optional<std::string> sha256;

  bool operator==(const CopyRecord&) const = default;
};

Json toJson(const FileStamp&);
void fromJson(const Json&, FileStamp&);
Json toJson(const CopyRecord&);
void fromJson(const Json&, CopyRecord&);

// The record from text exactly as encodeText writes one, read without a JSON parser: one is
// read per photo on every re-import. Absent for any other text, which the JSON reading then
// decides on; what it reads equals what the JSON reading gives.
std::optional<CopyRecord> readWrittenCopyRecord(std::string_view text);

}  // namespace tavrin
