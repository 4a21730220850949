// Engine::compareDirectories: the RAW/JPG folder comparison over the shared folder walk.
#include <sys/stat.h>

#include <unordered_map>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/finder_order.h"
#include "engine/folder_walk.h"
#include "engine/paths.h"
#include "engine/raw_extensions.h"
#include "engine/unicode_text.h"

namespace tavrin {
namespace {

constexpr const char* kOverlap = "RAW 与 JPG 请选择两个不重叠的文件夹";
constexpr const char* kBusy = "已有扫描任务，请等待完成或取消";
constexpr const char* kCancelled = "扫描已取消";
constexpr const char* kNoFolder = "文件夹不存在、不可读或不是文件夹";
constexpr const char* kCannotOpen = "无法打开文件夹";
constexpr const char* kSymbolicLink = "符号链接未跟随扫描";
// Caps the issue list of each side; scanning.errorCount goes on counting past it.
constexpr std::size_t kIssuesKept = 500;

// The key that pairs a RAW with its JPG: "IMG_1.CR3" and "img_1.JPG" both give "img_1", and "é"
// matches in either spelling. The folder is not part of it, so equal names in different subfolders
// meet in one group.
std::string stemOf(std::string_view name) { return lowercased(nfc(deletingExtension(name))); }

// The items of one stem on each side, in enumeration order.
struct StemGroup {
  std::vector<const CompareItem*> raw;
  std::vector<const CompareItem*> jpg;
};

void sortByRelativePath(std::vector<CompareItem>& items) {
  // Paths the collation finds equal keep their grouping order.
  sortInFinderOrder(
      items, [](const CompareItem& item) -> const std::string& { return item.relativePath; }, false);
}

}  // namespace

// Walks one side and collects its photos and issues. Trouble with a file is noted in the result
// instead of thrown, so the walk goes on past it. A stop merely ends the walk early;
// compareDirectories turns it into an error.
Engine::CompareSide Engine::scanCompareSide(const std::string& root, const std::string& kind) {
  CompareSide side;
  const bool raw = kind == "RAW";
  const auto report = [&](const std::string& path, const std::string& message) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++scanning.errorCount;
    }
    if (side.errors.size() < kIssuesKept) side.errors.push_back(CompareIssue{path, message});
  };
  const auto stopped = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return scanStopped;
  };

  struct stat status {};
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    report(root, kNoFolder);
    return side;
  }
  // Length to cut so that paths become relative: root "/a/raw" gives 7, which turns
  // "/a/raw/sub/x.CR3" into "sub/x.CR3". Root "/" already ends in a slash and gives 1.
  const std::size_t prefix = root.size() + (root.ends_with('/') ? 0 : 1);

  const bool opened = walkFolder(
      root,
      [&](const WalkEntry& entry) {
        if (stopped()) return false;
        const std::string extension = lowercaseExtension(entry.name);
        if (raw ? !isRawExtension(extension) : !isJpgExtension(extension)) return true;
        FileAttributes attributes;
        try {
          attributes = readAttributes(entry.path);
        } catch (const Error& error) {
          report(entry.path, error.message());
          return true;
        }
        // A link with a photo's extension is an issue, which makes the whole report incomplete;
        // other things that are no regular file, such as a folder, are passed over silently below.
        if (attributes.symbolicLink) {
          report(entry.path, kSymbolicLink);
          return true;
        }
        if (!attributes.regular) return true;
        CompareItem item;
        item.path = entry.path;
        item.name = entry.name;
        item.kind = kind;
        const std::string standardized = standardizedPath(entry.path);
        item.relativePath = standardized.size() > prefix ? standardized.substr(prefix) : entry.name;
        item.bytes = attributes.size;
        item.stem = stemOf(entry.name);
        {
          std::lock_guard<std::mutex> guard(lock);
          ++scanning.count;
          scanning.current = entry.name;
          ++(raw ? scanning.rawCount : scanning.jpgCount);
        }
        side.items.push_back(std::move(item));
        return true;
      },
      [&](const std::string& path, const Error& error) {
        report(path, error.message());
        return true;
      });
  if (!opened) report(root, kCannotOpen);
  return side;
}

DirectoryCompareReport Engine::compareDirectories(const std::string& rawPath, const std::string& jpgPath) {
  DirectoryCompareReport report;
  report.rawRoot = resolvedPath(rawPath);
  report.jpgRoot = resolvedPath(jpgPath);
  // Checked on resolved paths, and before the scan state is claimed, so this refusal leaves a
  // running scan's progress alone.
  if (overlaps(report.rawRoot, report.jpgRoot)) throw Error::tavrin(kOverlap);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Test and claim share one lock hold, so two calls cannot both start.
    if (scanning.running) throw Error::tavrin(kBusy);
    scanning = ScanProgress{};
    scanning.running = true;
    scanStopped = false;
  }
  // Running ends with the comparison whatever the outcome; the counts keep their last values.
  struct Finish {
    // Made only after the claim: a call refused as busy must not clear the other scan's running
    // flag.
    Engine& engine;
    ~Finish() {
      std::lock_guard<std::mutex> guard(engine.lock);
      engine.scanning.running = false;
    }
  } finish{*this};
  const auto throwIfStopped = [this] {
    std::lock_guard<std::mutex> guard(lock);
    // Without this a half-walked side would pass for a full one, and photos not yet reached would
    // look missing.
    if (scanStopped) throw Error::tavrin(kCancelled);
  };

  CompareSide raw = scanCompareSide(report.rawRoot, "RAW");
  throwIfStopped();
  CompareSide jpg = scanCompareSide(report.jpgRoot, "JPG");
  throwIfStopped();

  // Stems in the order first met, so that equal paths keep a repeatable order.
  std::unordered_map<std::string_view, StemGroup> groups;
  // These and the map's keys are views of the stems in raw.items and jpg.items, and the groups
  // point at the items themselves, so both lists must stay unchanged until the loop below has run.
  std::vector<std::string_view> stems;
  const auto group = [&](const std::vector<CompareItem>& items, bool rawSide) {
    for (const CompareItem& item : items) {
      auto [found, added] = groups.try_emplace(item.stem);
      if (added) stems.push_back(item.stem);
      (rawSide ? found->second.raw : found->second.jpg).push_back(&item);
    }
  };
  group(raw.items, true);
  group(jpg.items, false);
  for (const std::string_view stem : stems) {
    const StemGroup& items = groups.at(stem);
    // One extra file on either side makes the whole stem ambiguous: a.CR2, a.CR3 and a.jpg are all
    // three listed, and none counts as matched or missing.
    if (items.raw.size() > 1 || items.jpg.size() > 1) {
      for (const CompareItem* item : items.raw) report.ambiguous.push_back(*item);
      for (const CompareItem* item : items.jpg) report.ambiguous.push_back(*item);
    } else if (items.raw.size() == 1 && items.jpg.size() == 1) {
      ++report.matchedCount;
    } else if (items.raw.size() == 1) {
      // rawMissing holds the RAW photos that have no JPG, and jpgMissing the JPGs that have no
      // RAW.
      report.rawMissing.push_back(*items.raw.front());
    } else {
      report.jpgMissing.push_back(*items.jpg.front());
    }
  }

  report.rawCount = static_cast<std::int64_t>(raw.items.size());
  report.jpgCount = static_cast<std::int64_t>(jpg.items.size());
  report.rawErrors = std::move(raw.errors);
  report.jpgErrors = std::move(jpg.errors);
  // Even one issue, such as a single linked photo, empties the three lists below; the counts and
  // matchedCount keep what was found.
  report.complete = report.rawErrors.empty() && report.jpgErrors.empty();
  if (report.complete) {
    sortByRelativePath(report.rawMissing);
    sortByRelativePath(report.jpgMissing);
    sortByRelativePath(report.ambiguous);
  } else {
    // A partly unreadable tree must never make a file look missing.
    report.rawMissing.clear();
    report.jpgMissing.clear();
    report.ambiguous.clear();
  }
  return report;
}

}  // namespace tavrin
