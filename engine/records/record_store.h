// Small records kept one file per key: the file name is the SHA-256 of the key list's compact
// JSON. Writing is best effort and atomic; reading treats anything unreadable as no record.
// Thread-safe: several engines share one cache folder, and the last rename wins.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/atomic_file.h"
#include "engine/base/folder_handles.h"
#include "engine/base/paths.h"
#include "engine/records/file_stamp.h"
#include "engine/records/record_json.h"

namespace tavrin {

// cacheStore/folder/<64 hex digits>.json
std::string cacheURL(const std::string& cacheStore, const std::string& folder, const std::vector<std::string>& key);

// Stores the record; reports nothing and never fails. It is written atomically but not
// flushed: a record lost or emptied by a power cut only costs a later re-verification (and a
// copy record is written only after the copy it names was flushed).
template <typename Record>
void remember(const Record& record, const std::string& location) noexcept {
  try {
    createFolders(parentPath(location));
    writeFileAtomically(location, encodeText(record), Durability::atomicOnly);
  } catch (...) {
  }
}

// The bytes of a record file, in one read for a record of the usual size; opened relative to
// its folder's handle when `folders` is given. Throws Error.
std::string readRecordText(const std::string& location, FolderHandles* folders = nullptr);

// The record at the location; absent when there is no file or it does not read as a Record.
// A copy record is read once per photo on every re-import: one as its writer lays it out is
// read without the JSON parser.
template <typename Record>
std::optional<Record> readRecord(const std::string& location, FolderHandles* folders = nullptr) noexcept {
  try {
    const std::string text = readRecordText(location, folders);
    if constexpr (std::is_same_v<Record, CopyRecord>) {
      if (auto record = readWrittenCopyRecord(text)) return record;
    }
    return decodeText<Record>(text);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavrin
