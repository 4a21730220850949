#include "engine/compare/folder_comparison.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "engine/base/error.h"
#include "engine/base/finder_order.h"
#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

constexpr const char* kOverlap = "RAW 与 JPG 请选择两个不重叠的文件夹";
constexpr const char* kBusy = "已有扫描任务，请等待完成或取消";
constexpr const char* kCancelled = "扫描已取消";
constexpr const char* kNoFolder = "文件夹不存在、不可读或不是文件夹";
constexpr const char* kCannotOpen = "无法打开文件夹";
constexpr const char* kSymbolicLink = "符号链接未跟随扫描";
constexpr std::size_t kIssuesKept = 500;

std::string stemOf(std::string_view name) { return lowercased(nfc(deletingExtension(name))); }

// Folder paths looked up by the view of an entry's path that ends at its last "/".
struct FolderHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view folder) const { return std::hash<std::string_view>{}(folder); }
};

// How many files of one stem each side has, and where the first of each is in its side.
struct StemGroup {
  std::size_t raw = 0;
  std::size_t jpg = 0;
  std::size_t firstRaw = 0;
  std::size_t firstJpg = 0;
  bool ambiguous() const { return raw > 1 || jpg > 1; }
};

// The folder of an item below its side's root, as stems are compared.
std::string folderKey(const CompareItem& item) {
  const std::size_t slash = item.relativePath.rfind('/');
  return slash == std::string::npos ? std::string() : lowercased(nfc(item.relativePath.substr(0, slash)));
}

// The files of one name found more than once (a counter that rolled over into the next card
// folder, two bodies): a RAW and a JPG alone with that name in the same folder below their
// roots are a pair; what is left is settled by name as any other stem, and only what is still
// more than one file on a side is ambiguous. `items` holds RAW items before JPG items.
void settleRepeatedName(std::vector<CompareItem> items, DirectoryCompareReport& report) {
  std::map<std::string, std::pair<int, int>> perFolder;  // folder → RAW and JPG counts
  for (const CompareItem& item : items) {
    auto& [rawCount, jpgCount] = perFolder[folderKey(item)];
    ++(item.kind == "RAW" ? rawCount : jpgCount);
  }
  std::vector<CompareItem> left;
  for (CompareItem& item : items) {
    const auto& [rawCount, jpgCount] = perFolder.at(folderKey(item));
    if (rawCount == 1 && jpgCount == 1) {
      if (item.kind == "RAW") ++report.matchedCount;
    } else {
      left.push_back(std::move(item));
    }
  }
  const auto rawLeft =
      std::count_if(left.begin(), left.end(), [](const CompareItem& item) { return item.kind == "RAW"; });
  const auto jpgLeft = static_cast<std::ptrdiff_t>(left.size()) - rawLeft;
  if (rawLeft > 1 || jpgLeft > 1) {
    for (CompareItem& item : left) report.ambiguous.push_back(std::move(item));
  } else if (rawLeft == 1 && jpgLeft == 1) {
    ++report.matchedCount;
  } else if (rawLeft == 1) {
    report.rawMissing.push_back(std::move(left.front()));
  } else if (jpgLeft == 1) {
    report.jpgMissing.push_back(std::move(left.front()));
  }
}

void sortByRelativePath(std::vector<CompareItem>& items) {
  // Paths the collation finds equal keep their grouping order.
  sortInFinderOrder(
      items, [](const CompareItem& item) -> const std::string& { return item.relativePath; }, false);
}

}  // namespace

FolderComparison::Side FolderComparison::scanSide(const std::string& root, const std::string& kind) {
  Side side;
  const bool raw = kind == "RAW";
  const auto report = [&](const std::string& path, const std::string& message) {
    addIssue(side.errors, path, message);
  };
  const auto stopped = [&] { return state_.cancelled(); };

  struct stat status {};
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    report(root, kNoFolder);
    return side;
  }
  side.prefix = root.size() + (root.ends_with('/') ? 0 : 1);

  // The listing tells each entry's type; a file's size is read only if the report lists it
  // (readListedSizes), since looking up every file costs more than the whole walk. Whether a
  // folder lets its entries be examined at all (it may be readable but not searchable) is tried
  // on its first photo; in a folder where that fails, every photo is examined as it comes.
  std::unordered_map<std::string, bool, FolderHash, std::equal_to<>> examinable;
  const auto typeOf = [&](const WalkEntry& entry) -> std::optional<EntryType> {
    const std::string_view folder = std::string_view(entry.path).substr(0, entry.path.size() - entry.name.size());
    auto found = examinable.find(folder);
    if (found != examinable.end() && found->second && entry.type) return entry.type;
    try {
      const FileAttributes attributes = readAttributes(entry.path);
      if (found == examinable.end()) examinable.emplace(folder, true);
      if (attributes.symbolicLink) return EntryType::symbolicLink;
      return attributes.regular ? EntryType::regular : EntryType::other;
    } catch (const Error& error) {
      if (found == examinable.end()) examinable.emplace(folder, false);
      report(entry.path, error.message());
      return std::nullopt;
    }
  };

  const bool opened = walkFolder(
      root,
      [&](const WalkEntry& entry) {
        if (stopped()) return false;
        const std::string extension = lowercaseExtension(entry.name);
        if (raw ? !isRawExtension(extension) : !isJpgExtension(extension)) return true;
        const std::optional<EntryType> type = typeOf(entry);
        if (!type) return true;
        if (*type == EntryType::symbolicLink) {
          report(entry.path, kSymbolicLink);
          return true;
        }
        if (*type != EntryType::regular) return true;
        state_.update([&](ScanProgress& scanning) {
          ++scanning.count;
          scanning.current = entry.name;
          ++(raw ? scanning.rawCount : scanning.jpgCount);
        });
        side.files.push_back(File{entry.path, entry.path.size() - entry.name.size(), stemOf(entry.name)});
        return true;
      },
      [&](const std::string& path, const Error& error) {
        report(path, error.message());
        return true;
      });
  if (!opened) report(root, kCannotOpen);
  return side;
}

void FolderComparison::addIssue(std::vector<CompareIssue>& issues, const std::string& path,
                                const std::string& message) {
  state_.update([](ScanProgress& scanning) { ++scanning.errorCount; });
  if (issues.size() < kIssuesKept) issues.push_back(CompareIssue{path, message});
}

void FolderComparison::readListedSizes(DirectoryCompareReport& report) {
  for (std::vector<CompareItem>* items : {&report.rawMissing, &report.jpgMissing, &report.ambiguous}) {
    for (CompareItem& item : *items) {
      if (state_.cancelled()) throw Error::tavrin(kCancelled);
      std::vector<CompareIssue>& issues = item.kind == "RAW" ? report.rawErrors : report.jpgErrors;
      try {
        const FileAttributes attributes = readAttributes(item.path);
        // Replaced by a link since it was listed: the link is not followed, as in the walk.
        if (attributes.symbolicLink) {
          addIssue(issues, item.path, kSymbolicLink);
          continue;
        }
        item.bytes = attributes.size;
      } catch (const Error& error) {
        addIssue(issues, item.path, error.message());
      }
    }
  }
}

DirectoryCompareReport FolderComparison::compare(const std::string& rawPath, const std::string& jpgPath) {
  DirectoryCompareReport report;
  report.rawRoot = resolvedPath(rawPath);
  report.jpgRoot = resolvedPath(jpgPath);
  if (overlaps(report.rawRoot, report.jpgRoot)) throw Error::tavrin(kOverlap);
  const ScanState::Run run(state_, kBusy);
  const auto throwIfStopped = [this] {
    if (state_.cancelled()) throw Error::tavrin(kCancelled);
  };

  Side raw = scanSide(report.rawRoot, "RAW");
  throwIfStopped();
  Side jpg = scanSide(report.jpgRoot, "JPG");
  throwIfStopped();

  // Stems in the order first met, so that equal paths keep a repeatable order.
  std::unordered_map<std::string_view, StemGroup> groups;
  groups.reserve(raw.files.size() + jpg.files.size());
  std::vector<std::string_view> stems;
  bool anyAmbiguous = false;
  for (const Side* side : {&raw, &jpg}) {
    for (std::size_t index = 0; index < side->files.size(); ++index) {
      const std::string_view stem = side->files[index].stem;
      auto [found, added] = groups.try_emplace(stem);
      if (added) stems.push_back(stem);
      StemGroup& group = found->second;
      if (side == &raw && group.raw++ == 0) group.firstRaw = index;
      if (side == &jpg && group.jpg++ == 0) group.firstJpg = index;
      anyAmbiguous = anyAmbiguous || group.ambiguous();
    }
  }
  // Only the files the report lists become items.
  const auto itemOf = [](const File& file, const Side& side, const char* kind) {
    CompareItem item;
    item.path = file.path;
    item.name = file.path.substr(file.nameStart);
    item.kind = kind;
    const std::string standardized = standardizedPath(file.path);
    item.relativePath = standardized.size() > side.prefix ? standardized.substr(side.prefix) : item.name;
    item.stem = file.stem;
    return item;
  };
  // The items of each ambiguous stem, its RAW files before its JPG files, each side in
  // enumeration order.
  std::unordered_map<std::string_view, std::vector<CompareItem>> ambiguousItems;
  if (anyAmbiguous) {
    for (const auto& [side, kind] : {std::pair{&raw, "RAW"}, std::pair{&jpg, "JPG"}})
      for (const File& file : side->files)
        if (groups.at(file.stem).ambiguous()) ambiguousItems[file.stem].push_back(itemOf(file, *side, kind));
  }
  for (const std::string_view stem : stems) {
    const StemGroup& group = groups.at(stem);
    if (group.ambiguous()) {
      settleRepeatedName(std::move(ambiguousItems.at(stem)), report);
    } else if (group.raw == 1 && group.jpg == 1) {
      ++report.matchedCount;
    } else if (group.raw == 1) {
      report.rawMissing.push_back(itemOf(raw.files[group.firstRaw], raw, "RAW"));
    } else {
      report.jpgMissing.push_back(itemOf(jpg.files[group.firstJpg], jpg, "JPG"));
    }
  }

  report.rawCount = static_cast<std::int64_t>(raw.files.size());
  report.jpgCount = static_cast<std::int64_t>(jpg.files.size());
  report.rawErrors = std::move(raw.errors);
  report.jpgErrors = std::move(jpg.errors);
  if (report.rawErrors.empty() && report.jpgErrors.empty()) readListedSizes(report);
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
