/*
 * Turns the page's selection of rows into copies of the kept photos and works out each photo's
 * path below the import root. The start command calls selectedPhotos first and, when a layout was
 * sent, hands the result to placePhotos. Placement groups the photos by the folded key of their
 * plain place, then goes over them again: a photo alone in its group stays there, and members of a
 * larger group are nested by card label, card folders or both. No state outlives a call, and bad
 * input ends in a thrown Error.
 */
#include "bridge/import_selection.h"

#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

const char* const kBadSelection = "所选照片无效，请重新扫描来源文件夹";

// An index equal to size passes because the end of a range is excluded: with 10 rows, [9,10] names
// the last one.
std::size_t rowIndex(const Json& value, std::size_t size) {
  if (!value.is_number_integer() && !value.is_number_unsigned()) throw Error::tavrin(kBadSelection);
  const std::int64_t index = value.get<std::int64_t>();
  if (index < 0 || static_cast<std::size_t>(index) > size) throw Error::tavrin(kBadSelection);
  return static_cast<std::size_t>(index);
}

// Without a source root the photo's own folder stands in: /x/IMG.JPG gives /x, and /IMG.JPG gives
// /.
std::string sourceRootOf(const Photo& photo) {
  if (photo.sourceRoot && !photo.sourceRoot->empty()) return *photo.sourceRoot;
  const std::size_t slash = photo.path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : photo.path.substr(0, slash);
}

std::string trimTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// /m/A/ gives A, while / is trimmed to nothing and gives an empty text, for which sourceLabels has
// a fallback.
std::string lastComponent(const std::string& path) {
  const std::string trimmed = trimTrailingSlashes(path);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return trimmed;
  const std::string last = trimmed.substr(slash + 1);
  return last.empty() ? "/" : last;
}

// Lets nameKey skip normalisation for ASCII text, which NFC leaves unchanged.
bool isAscii(const std::string& text) {
  for (const unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Case and Unicode form ignored, as a destination disk may do.
std::string nameKey(const std::string& text) { return lowercased(isAscii(text) ? text : nfc(text)); }

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += '/';
    text += part;
  }
  return text;
}

// The source root a photo is placed by, without a copy.
std::string_view sourceRootView(const Photo& photo) {
  // The view points into the photo's own text, so it holds only while that photo is unchanged;
  // placePhotos stores a copy in roots.
  if (photo.sourceRoot && !photo.sourceRoot->empty()) return *photo.sourceRoot;
  const std::size_t slash = photo.path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string_view("/")
                                                  : std::string_view(photo.path).substr(0, slash);
}

// A short label per source root, unique ignoring case, in the order the roots come.
std::vector<std::string> sourceLabels(const std::vector<std::string>& roots) {
  std::vector<std::string> labels;
  std::set<std::string> used;
  for (const std::string& root : roots) {
    std::string base = lastComponent(root);
    for (char& c : base)
      if (c == ':') c = '_';
    if (base.empty()) base = "来源";
    std::string label = base;
    // Counts up until the lower-cased label is free: the roots /m/A, /m/B:1 and /x/A give A, B_1
    // and A-2.
    for (int n = 2; used.count(lowercased(label)); ++n) label = base + "-" + std::to_string(n);
    used.insert(lowercased(label));
    labels.push_back(std::move(label));
  }
  return labels;
}

// The folders of the photo's path below its source root.
std::vector<std::string> foldersBelowRoot(const Photo& photo) {
  const std::string root = trimTrailingSlashes(sourceRootOf(photo));
  // The closing slash keeps the root /m/A from matching a path under /m/AB.
  const std::string prefix = root.empty() ? "/" : root + "/";
  if (photo.path.compare(0, prefix.size(), prefix) != 0) return {};
  std::vector<std::string> parts;
  std::size_t from = prefix.size();
  while (from <= photo.path.size()) {
    const std::size_t slash = std::min(photo.path.find('/', from), photo.path.size());
    std::string part = photo.path.substr(from, slash - from);
    // Dot parts are dropped, not resolved, so these folders cannot climb out of the place they are
    // joined to.
    if (!part.empty() && part != "." && part != "..") parts.push_back(std::move(part));
    from = slash + 1;
  }
  // The last part is the file name, which placePhotos adds itself.
  if (!parts.empty()) parts.pop_back();
  return parts;
}

}  // namespace

std::vector<Photo> selectedPhotos(const PhotoLists& lists, const Json& selection) {
  if (!selection.is_array()) throw Error::tavrin(kBadSelection);
  std::vector<Photo> photos;
  for (const Json& part : selection) {
    if (!part.is_object()) throw Error::tavrin(kBadSelection);
    const auto handle = part.find("list");
    const auto ranges = part.find("ranges");
    if (handle == part.end() || !handle->is_string() || ranges == part.end() || !ranges->is_array())
      throw Error::tavrin(kBadSelection);
    // Holding the shared pointer keeps the rows alive while they are copied, even if the page
    // closes the list meanwhile.
    const PhotoLists::List list = lists.find(handle->get<std::string>());
    if (!list) throw Error::tavrin("照片列表已关闭，请重新扫描");
    std::size_t end = 0;
    for (const Json& range : *ranges) {
      if (!range.is_array() || range.size() != 2) throw Error::tavrin(kBadSelection);
      const std::size_t from = rowIndex(range[0], list->size());
      const std::size_t to = rowIndex(range[1], list->size());
      // Ascending and apart, so that no photo is named twice.
      if (from < end || to < from) throw Error::tavrin(kBadSelection);
      photos.insert(photos.end(), list->begin() + static_cast<std::ptrdiff_t>(from),
                    list->begin() + static_cast<std::ptrdiff_t>(to));
      end = to;
    }
  }
  return photos;
}

// Must leave path alone and not resize photos, since start runs this while checkPhotos reads the
// same vector on another thread.
void placePhotos(std::vector<Photo>& photos, const std::string& session,
                 const std::map<std::string, std::string>& folderNames) {
  struct Kind {
    std::string base, prefix, key;
  };
  std::map<std::string, Kind> kinds;
  // Worked out once per kind; the returned reference stays valid because std::map does not move
  // its entries. Session S with RAW mapped to R gives base S/R, prefix S/R/ and key s/r/. A kind
  // missing from folderNames uses its own text as the folder.
  const auto kindOf = [&](const std::string& kind) -> const Kind& {
    auto found = kinds.find(kind);
    if (found != kinds.end()) return found->second;
    const auto name = folderNames.find(kind);
    const std::string base = joined({session, name == folderNames.end() ? kind : name->second});
    return kinds.emplace(kind, Kind{base, base.empty() ? "" : base + "/", nameKey(base) + "/"}).first->second;
  };

  // Each photo's source root as an index into the distinct roots, in the order they come
  // (a list's photos share one, so the last root is tried first).
  std::vector<std::string> roots;
  std::vector<std::size_t> rootOf(photos.size());
  std::unordered_map<std::string, std::size_t> rootIndex;
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const std::string_view root = sourceRootView(photos[i]);
    if (!last || roots[*last] != root) {
      const auto [found, added] = rootIndex.emplace(std::string(root), roots.size());
      if (added) roots.emplace_back(root);
      last = found->second;
    }
    rootOf[i] = *last;
  }

  std::vector<std::string> keys;
  keys.reserve(photos.size());
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  groups.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // The key is made from the folder, not the kind, so two kinds mapped to one folder also clash
    // on equal names.
    keys.push_back(kindOf(photos[i].kind).key + nameKey(photos[i].name));
    groups[keys.back()].push_back(i);
  }
  const std::vector<std::string> labels = sourceLabels(roots);

  std::unordered_set<std::string> taken;
  taken.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    Photo& photo = photos[i];
    const Kind& kind = kindOf(photo.kind);
    std::string plain = kind.prefix + photo.name;
    photo.legacyRelativePath.reset();
    // The groups map holds its own copy of the key, so group stays valid when key is replaced
    // below.
    std::string key = std::move(keys[i]);
    const std::vector<std::size_t>& group = groups.find(key)->second;
    if (group.size() > 1) {
      bool severalRoots = false;
      std::size_t sameRoot = 0;
      for (const std::size_t member : group) {
        severalRoots = severalRoots || rootOf[member] != rootOf[group.front()];
        if (rootOf[member] == rootOf[i]) ++sameRoot;
      }
      std::vector<std::string> parts{kind.base};
      // The label parts equal names from different cards, and the card folders part those from one
      // card. A group with both cases gets both levels for the photos whose card occurs more than
      // once.
      if (severalRoots) parts.push_back(labels[rootOf[i]]);
      if (sameRoot > 1)
        for (std::string& folder : foldersBelowRoot(photo)) parts.push_back(std::move(folder));
      parts.push_back(photo.name);
      photo.relativePath = joined(parts);
      photo.legacyRelativePath = std::move(plain);
      key = nameKey(*photo.relativePath);
    } else {
      photo.relativePath = std::move(plain);
    }
    // Checks final places across all groups, since a nested path can still meet another photo's.
    // Photos handled before the throw keep the paths already set.
    if (!taken.insert(std::move(key)).second)
      throw Error::tavrin("导入目录结构无效或包含重名目标，请重新扫描来源文件夹");
  }
}

}  // namespace tavrin
