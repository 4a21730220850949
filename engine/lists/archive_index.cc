/*
 * Turns each index operation into one call on the locked list file, editing the decoded entries in
 * a callback. The empty-path check runs before that call, so a refusal leaves the file alone.
 */
#include "engine/lists/archive_index.h"

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/unicode_text.h"

namespace tavrin {

ArchiveIndex::ArchiveIndex(std::string store) : file_(joinPath(store, "archives.json")) {}

std::vector<Archive> ArchiveIndex::archives() { return file_.read(); }

void ArchiveIndex::save(const std::string& path, std::int64_t count) {
  if (path.empty()) throw Error::tavrin("请选择照片库");
  file_.change([&](std::vector<Archive>& index) {
    // Paths compare as text: "/a/A" and "/a/A/" are two entries, as the user gave them.
    std::erase_if(index, [&](const Archive& archive) { return canonicallyEqual(archive.path, path); });
    // Inserted after the erase, so a path recorded again moves to the front and keeps a single
    // entry.
    index.insert(index.begin(), Archive{path, lastComponent(path), count, iso8601Now()});
  });
}

void ArchiveIndex::remove(const std::string& path) {
  file_.change([&](std::vector<Archive>& index) {
    std::erase_if(index, [&](const Archive& archive) { return canonicallyEqual(archive.path, path); });
  });
}

}  // namespace tavrin
