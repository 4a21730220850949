// Engine::archives, saveArchive and removeArchive: the index of known photo library folders,
// most recently recorded first, kept in "archives.json" of the engine's data folder.
#include <mutex>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/unicode_text.h"
#include "engine/engine.h"
#include "engine/records/record_list_file.h"

namespace tavrin {
namespace {

std::string indexFile(const std::string& store) { return joinPath(store, "archives.json"); }

}  // namespace

std::vector<Archive> Engine::archives() {
  std::lock_guard<std::recursive_mutex> guard(archiveLock);
  return readRecordList<Archive>(indexFile(store_));
}

void Engine::saveArchive(const std::string& path, std::int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(archiveLock);
  if (path.empty()) throw Error::tavrin("请选择照片库");
  std::vector<Archive> index = archives();
  // Paths compare as text: "/a/A" and "/a/A/" are two entries, as the user gave them.
  std::erase_if(index, [&](const Archive& archive) { return canonicallyEqual(archive.path, path); });
  index.insert(index.begin(), Archive{path, lastComponent(path), count, iso8601Now()});
  writeRecordList(indexFile(store_), index);
}

void Engine::removeArchive(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(archiveLock);
  std::vector<Archive> index = archives();
  std::erase_if(index, [&](const Archive& archive) { return canonicallyEqual(archive.path, path); });
  writeRecordList(indexFile(store_), index);
}

}  // namespace tavrin
