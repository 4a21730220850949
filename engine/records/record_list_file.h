// Small JSON files that hold one array of records ("number-history.json", "archives.json"),
// read afresh by every operation and replaced whole. Thread-safe as far as the file system
// is; callers serialise their read-modify-write themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/base/atomic_file.h"
#include "engine/base/paths.h"
#include "engine/records/record_json.h"

namespace tavrin {

// The file's bytes; absent when there is no file. Throws Error for every other failure.
std::optional<std::string> readFileIfPresent(const std::string& path);

// The records of the file; an empty list when there is no file. Throws the read error or,
// when the file is not an array of Records, the decode error.
template <typename Record>
std::vector<Record> readRecordList(const std::string& path) {
  const std::optional<std::string> bytes = readFileIfPresent(path);
  if (!bytes) return {};
  return decodeText<std::vector<Record>>(*bytes);
}

// Encodes the records, then replaces the file durably (creating its folder if it went
// missing). Throws the encoding or write error; the previous file is then left intact.
template <typename Record>
void writeRecordList(const std::string& path, const std::vector<Record>& records) {
  const std::string bytes = encodeText(records);
  createFolders(parentPath(path));
  writeFileAtomically(path, bytes);
}

}  // namespace tavrin
