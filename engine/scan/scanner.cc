#include "engine/scan/scanner.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "engine/base/error.h"
#include "engine/base/finder_order.h"
#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/base/unicode_text.h"
#include "engine/scan/photo_metadata.h"

namespace tavrin {
namespace {

constexpr const char* kBusy = "已有扫描任务，请先取消或等待完成";
constexpr const char* kCancelled = "扫描已取消，保留原来的选择";
constexpr std::size_t kMetadataWorkers = 2;

// The photos one scan call has found so far; roots share the accepted set, so a file reached
// twice (overlapping roots) is listed once, under the root that reached it first. One walk
// reaches each path once, so a scan of a single root keeps no set.
class Discovery {
 public:
  Discovery(const ScanUpdate& update, bool severalRoots) : update_(update), severalRoots_(severalRoots) {}

  // A file whose extension qualified: listed if it is a regular file, not a link, not yet seen.
  // `path` is standardized: a standardized root, or one joined with the names below it.
  void examine(std::string path, std::string name, const std::string& kind, const std::string& sourceRoot,
               const FileAttributes& attributes) {
    if (!attributes.regular || attributes.symbolicLink) return;
    if (severalRoots_ && !accepted_.insert(path).second) return;
    Photo photo;
    photo.path = std::move(path);
    photo.name = std::move(name);
    photo.kind = kind;
    photo.bytes = attributes.size;
    photo.sourceRoot = sourceRoot;
    photos_.push_back(std::move(photo));
    update_(static_cast<std::int64_t>(photos_.size()), photos_.back().name);
  }

  std::vector<Photo>& photos() { return photos_; }

 private:
  const ScanUpdate& update_;
  const bool severalRoots_;
  std::vector<Photo> photos_;
  std::unordered_set<std::string> accepted_;
};

void walkRoot(const std::string& rootText, const std::string& root, Discovery& discovery,
              const ScanCancelled& cancelled) {
  std::optional<Error> failure;
  const bool opened = walkFolder(
      root,
      [&](const WalkEntry& entry) {
        if (cancelled()) throw Error::tavrin(kCancelled);
        if (entry.directory) return true;
        const std::optional<std::string> kind = photoKind(entry.name);
        if (!kind) return true;
        if (entry.attributesError != 0) throw Error::posix(entry.attributesError);
        discovery.examine(entry.path, entry.name, *kind, root,
                          entry.attributes ? *entry.attributes : readAttributes(entry.path));
        return true;
      },
      [&](const std::string&, const Error& error) {
        failure = error;
        return false;
      },
      // Only qualifying entries are examined, so only theirs are read.
      [](std::string_view name) { return photoKind(name).has_value(); });
  if (!opened) throw Error::tavrin("无法读取文件夹：" + rootText);
  if (failure) throw *failure;
}

// Reads every photo's metadata, two at a time, storing each at its index. The records the
// previous scan of this kind found or wrote are looked at before the entry files; when every
// photo was read, this scan's records take their place.
void readMetadata(std::vector<Photo>& photos, bool tags, const std::string& cacheStore,
                  RecentScanRecords& recentRecords, const ScanCancelled& cancelled, const ScanUpdate& update) {
  const std::shared_ptr<const ScanRecordsByPath> recent = recentRecords.of(tags);
  std::mutex resultLock;
  std::int64_t completed = 0;  // guarded by resultLock
  std::exception_ptr failure;  // guarded by resultLock
  ScanRecordsByPath records;   // guarded by resultLock
  std::atomic<std::size_t> next{0};
  const std::size_t count = photos.size();
  records.reserve(count);

  auto work = [&] {
    try {
      for (std::size_t index = next++; index < count; index = next++) {
        if (cancelled()) continue;
        // Only this task touches this index until it stores the photo back.
        PhotoMetadataReading read = readPhotoMetadata(std::move(photos[index]), tags, cacheStore, *recent);
        std::lock_guard<std::mutex> guard(resultLock);
        if (read.record) records.insert_or_assign(read.photo.path, std::move(read.record));
        photos[index] = std::move(read.photo);
        ++completed;
        update(completed, photos[index].name);
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(resultLock);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(kMetadataWorkers, count); ++i) workers.emplace_back(work);
  }
  if (failure) std::rethrow_exception(failure);
  if (static_cast<std::size_t>(completed) == count) recentRecords.replace(tags, std::move(records));
}

}  // namespace

Scanner::Scanner(std::string cacheStore, ScanState& state) : cacheStore_(std::move(cacheStore)), state_(state) {}

std::vector<Photo> Scanner::scan(const std::vector<std::string>& roots, bool metadata, bool tags,
                                 const ScanCancelled& cancelled, const ScanUpdate& update) {
  return scanInPhases(roots, metadata, tags, cancelled, update, nullptr);
}

std::vector<Photo> Scanner::scanInPhases(const std::vector<std::string>& roots, bool metadata, bool tags,
                                         const ScanCancelled& cancelled, const ScanUpdate& update,
                                         const std::function<void(std::int64_t found)>& walked) {
  Discovery discovery(update, roots.size() > 1);
  for (const std::string& rootText : roots) {
    const std::string root = standardizedPath(rootText);
    const FileAttributes attributes = readAttributes(root);
    if (attributes.symbolicLink) continue;
    if (attributes.directory) {
      walkRoot(rootText, root, discovery, cancelled);
      continue;
    }
    if (cancelled()) throw Error::tavrin(kCancelled);
    if (const std::optional<std::string> kind = photoKind(root))
      discovery.examine(root, lastComponent(root), *kind, parentPath(root), attributes);
  }

  std::vector<Photo>& photos = discovery.photos();
  if (walked) walked(static_cast<std::int64_t>(photos.size()));
  if (metadata) {
    readMetadata(photos, tags, cacheStore_, recentScanRecords_, cancelled, update);
    if (cancelled()) throw Error::tavrin(kCancelled);
  }
  sortPathsInFinderOrder(photos, [](const Photo& photo) -> const std::string& { return photo.path; });
  return std::move(photos);
}

std::int64_t countPhotos(const std::string& folder) {
  // What scan lists for one root, and fails as it does, without building its records. A photo
  // is counted by the type its folder's listing gives once the folder's first photo has shown
  // that its entries can be examined (a folder may be readable but not searchable): one
  // attribute read per photo would cost more than the rest of the count.
  const std::string root = standardizedPath(folder);
  const FileAttributes attributes = readAttributes(root);
  if (attributes.symbolicLink) return 0;
  if (!attributes.directory) return attributes.regular && photoKind(root) ? 1 : 0;
  std::int64_t count = 0;
  std::set<std::string, std::less<>> examinable;
  std::optional<Error> failure;
  const bool opened = walkFolder(
      root,
      [&](const WalkEntry& entry) {
        if (entry.directory || !photoKind(entry.name)) return true;
        const std::string_view in = std::string_view(entry.path).substr(0, entry.path.size() - entry.name.size());
        bool regular;
        if (entry.type && examinable.contains(in)) {
          regular = *entry.type == EntryType::regular;
        } else {
          const FileAttributes read = readAttributes(entry.path);
          examinable.emplace(in);
          regular = read.regular && !read.symbolicLink;
        }
        if (regular) ++count;
        return true;
      },
      [&](const std::string&, const Error& error) {
        failure = error;
        return false;
      });
  if (!opened) throw Error::tavrin("无法读取文件夹：" + folder);
  if (failure) throw *failure;
  return count;
}

std::vector<Photo> Scanner::scanForUI(const std::vector<std::string>& roots, bool metadata, bool tags) {
  const ScanState::Run run(state_, kBusy);
  std::vector<Photo> photos = scanInPhases(
      roots, metadata, tags, [this] { return state_.cancelled(); },
      [this](std::int64_t count, const std::string& name) {
        state_.update([&](ScanProgress& scanning) {
          scanning.count = count;
          scanning.current = name;
        });
      },
      [this, metadata](std::int64_t found) {
        // The metadata phase counts again from nothing, up to what the walk found.
        state_.update([&](ScanProgress& scanning) {
          scanning.total = found;
          if (!metadata) return;
          scanning.count = 0;
          scanning.current.clear();
        });
      });
  // A file name on Linux is any bytes, and cards written elsewhere carry names that are not
  // UTF-8: the page cannot be given them. They are left out and counted, the rest listed.
  const auto notListable = [](const Photo& photo) { return !isValidUtf8(photo.path); };
  const std::size_t skipped = std::erase_if(photos, notListable);
  state_.update([&](ScanProgress& scanning) { scanning.errorCount = static_cast<std::int64_t>(skipped); });
  return photos;
}

}  // namespace tavrin
