#include "bridge/import_selection.h"

#include <set>
#include <unordered_map>

#include "engine/base/error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {
namespace {

const char* const kBadSelection = "所选照片无效，请重新扫描来源文件夹";

std::size_t rowIndex(const Json& value, std::size_t size) {
  if (!value.is_number_integer() && !value.is_number_unsigned()) throw Error::tavrin(kBadSelection);
  const std::int64_t index = value.get<std::int64_t>();
  if (index < 0 || static_cast<std::size_t>(index) > size) throw Error::tavrin(kBadSelection);
  return static_cast<std::size_t>(index);
}

std::string sourceRootOf(const Photo& photo) {
  if (photo.sourceRoot && !photo.sourceRoot->empty()) return *photo.sourceRoot;
  const std::size_t slash = photo.path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : photo.path.substr(0, slash);
}

std::string trimTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string lastComponent(const std::string& path) {
  const std::string trimmed = trimTrailingSlashes(path);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return trimmed;
  const std::string last = trimmed.substr(slash + 1);
  return last.empty() ? "/" : last;
}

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

// A short label per source root, unique ignoring case, in the order the roots come.
std::map<std::string, std::string> sourceLabels(const std::vector<Photo>& photos) {
  std::map<std::string, std::string> labels;
  std::set<std::string> used;
  for (const Photo& photo : photos) {
    const std::string root = sourceRootOf(photo);
    if (labels.count(root)) continue;
    std::string base = lastComponent(root);
    for (char& c : base)
      if (c == ':') c = '_';
    if (base.empty()) base = "来源";
    std::string label = base;
    for (int n = 2; used.count(lowercased(label)); ++n) label = base + "-" + std::to_string(n);
    used.insert(lowercased(label));
    labels.emplace(root, label);
  }
  return labels;
}

// The folders of the photo's path below its source root.
std::vector<std::string> foldersBelowRoot(const Photo& photo) {
  const std::string root = trimTrailingSlashes(sourceRootOf(photo));
  const std::string prefix = root.empty() ? "/" : root + "/";
  if (photo.path.compare(0, prefix.size(), prefix) != 0) return {};
  std::vector<std::string> parts;
  std::size_t from = prefix.size();
  while (from <= photo.path.size()) {
    const std::size_t slash = std::min(photo.path.find('/', from), photo.path.size());
    std::string part = photo.path.substr(from, slash - from);
    if (!part.empty() && part != "." && part != "..") parts.push_back(std::move(part));
    from = slash + 1;
  }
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

void placePhotos(std::vector<Photo>& photos, const std::string& session,
                 const std::map<std::string, std::string>& folderNames) {
  struct Kind {
    std::string base, prefix, key;
  };
  std::map<std::string, Kind> kinds;
  const auto kindOf = [&](const std::string& kind) -> const Kind& {
    auto found = kinds.find(kind);
    if (found != kinds.end()) return found->second;
    const auto name = folderNames.find(kind);
    const std::string base = joined({session, name == folderNames.end() ? kind : name->second});
    return kinds.emplace(kind, Kind{base, base.empty() ? "" : base + "/", nameKey(base) + "/"}).first->second;
  };

  std::vector<std::string> keys;
  keys.reserve(photos.size());
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    keys.push_back(kindOf(photos[i].kind).key + nameKey(photos[i].name));
    groups[keys.back()].push_back(i);
  }
  const std::map<std::string, std::string> labels = sourceLabels(photos);

  std::unordered_map<std::string, bool> taken;
  taken.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    Photo& photo = photos[i];
    const Kind& kind = kindOf(photo.kind);
    const std::string plain = kind.prefix + photo.name;
    photo.relativePath = plain;
    photo.legacyRelativePath.reset();
    std::string key = keys[i];
    const std::vector<std::size_t>& group = groups[key];
    if (group.size() > 1) {
      const std::string root = sourceRootOf(photo);
      std::set<std::string> roots;
      std::size_t sameRoot = 0;
      for (const std::size_t member : group) {
        const std::string memberRoot = sourceRootOf(photos[member]);
        roots.insert(memberRoot);
        if (memberRoot == root) ++sameRoot;
      }
      std::vector<std::string> parts{kind.base};
      if (roots.size() > 1) parts.push_back(labels.at(root));
      if (sameRoot > 1)
        for (std::string& folder : foldersBelowRoot(photo)) parts.push_back(std::move(folder));
      parts.push_back(photo.name);
      photo.relativePath = joined(parts);
      photo.legacyRelativePath = plain;
      key = nameKey(*photo.relativePath);
    }
    if (!taken.emplace(key, true).second) throw Error::tavrin("导入目录结构无效或包含重名目标，请重新扫描来源文件夹");
  }
}

}  // namespace tavrin
