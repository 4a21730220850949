/*
 * Measures the data folder and clears out old scan records. Both jobs go through one walk that
 * hands each regular file and its attributes to a callback, which either adds up sizes or removes
 * the file. A record's modification time serves as its last-seen mark: marking a record in use
 * renews it, and forgetting compares it with the given age.
 */
#include "engine/records/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "engine/base/paths.h"
#include "engine/records/scan_record.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Visits every regular file below `folder` (links not followed) with its attributes.
void eachFile(const std::string& folder, const std::function<void(const std::string&, const struct stat&)>& visit) {
  std::error_code failed;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, failed);
  // A missing folder ends here, so it counts as empty and has nothing to remove.
  if (failed) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(failed)) {
    if (failed) break;
    struct stat info {};
    const std::string path = it->path().string();
    // A file that vanished since it was listed is passed over, as are links and folders.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    visit(path, info);
  }
}

FolderUsage usageOf(const std::string& folder) {
  FolderUsage usage;
  eachFile(folder, [&](const std::string&, const struct stat& info) {
    // st_blocks counts units of 512 bytes whatever the file system's block size: a file of 2 bytes
    // in one 4096-byte block has 8 of them and counts as 4096.
    usage.bytes += static_cast<std::int64_t>(info.st_blocks) * 512;
    usage.files += 1;
  });
  return usage;
}

}  // namespace

DataFolderUsage dataFolderUsage(const std::string& store, const std::string& cacheStore) {
  DataFolderUsage usage;
  // Where the cache folder lies below the store, this already includes the caches, so the three
  // figures must not be added up.
  usage.total = usageOf(store);
  for (const char* kind : {kScanCacheKind, kScanTagsCacheKind}) {
    const FolderUsage cache = usageOf(joinPath(cacheStore, kind));
    usage.scanCaches.bytes += cache.bytes;
    usage.scanCaches.files += cache.files;
  }
  usage.copyRecords = usageOf(joinPath(cacheStore, "copy"));
  return usage;
}

std::int64_t forgetScanRecords(const std::string& cacheStore, std::chrono::seconds notSeenFor) {
  const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(notSeenFor.count());
  std::int64_t removed = 0;
  for (const char* kind : {kScanCacheKind, kScanTagsCacheKind}) {
    eachFile(joinPath(cacheStore, kind), [&](const std::string& path, const struct stat& info) {
      // Only the records' own files: a name the cache never writes is left alone.
      if (!path.ends_with(".json") && path.find(".json.") == std::string::npos) return;
      // An age of zero skips the time test; otherwise a record written within this very second
      // would count as new enough and stay.
      if (notSeenFor.count() > 0 && info.st_mtime >= before) return;
      // Counts only what this call removed, not a record that another one took first.
      if (::unlink(path.c_str()) == 0) ++removed;
    });
  }
  return removed;
}

void markScanRecordSeen(const std::string& location) noexcept {
  struct stat info {};
  if (::stat(location.c_str(), &info) != 0) return;
  // A mark 10 days old is left alone and one 31 days old is renewed, so most uses cost a stat and
  // no write.
  if (info.st_mtime >= std::time(nullptr) - static_cast<std::time_t>(kScanRecordSeenMarkEvery.count())) return;
  ::utimensat(AT_FDCWD, location.c_str(), nullptr, 0);
}

}  // namespace tavrin
