// Small records kept one file per key: the file name is the SHA-256 of the key list's compact
// JSON. Writing is best effort and atomic; reading treats anything unreadable as no record.
// Thread-safe: several engines share one cache folder, and the last rename wins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/base/atomic_file.h"
#include "engine/base/paths.h"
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

// The record at the location; absent when there is no file or it does not read as a Record.
template <typename Record>
std::optional<Record> readRecord(const std::string& location) noexcept {
  try {
    return decodeText<Record>(readWholeFile(location));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavrin
