// The order a file browser shows names in: the collation of the user's locale with runs of
// digits compared by value and case and character width ignored (IMG_2 before IMG_10, a.jpg
// next to A.JPG). Names that differ only in what the collation ignores are put in byte order, so
// the order is total. Each FinderOrder is used by one thread at a time.
#pragma once

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrin {

class FinderOrder {
 public:
  FinderOrder();
  ~FinderOrder();
  FinderOrder(const FinderOrder&) = delete;
  FinderOrder& operator=(const FinderOrder&) = delete;

  // Bytes that compare (as plain byte strings) as the collation orders the UTF-8 texts.
  std::string sortKey(std::string_view text) const;
  // <0, 0 or >0 by the collation alone, without the byte tie-break.
  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Collation;
  std::unique_ptr<Collation> collation_;
};

// Puts items[positions[0]] first, items[positions[1]] second, and so on, by following the
// permutation's cycles: no second list of items, which for a large scan would be megabytes of
// fresh memory.
template <typename T>
void arrangeInOrder(std::vector<T>& items, const std::vector<std::size_t>& positions) {
  std::vector<bool> placed(items.size());
  for (std::size_t start = 0; start < items.size(); ++start) {
    if (placed[start]) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    while (positions[at] != start) {
      items[at] = std::move(items[positions[at]]);
      placed[at] = true;
      at = positions[at];
    }
    items[at] = std::move(held);
    placed[at] = true;
  }
}

// Stable sort of `items` by the text `textOf(item)` in Finder-style order. With
// `breakTiesByBytes`, texts the collation finds equal go in byte order; without it they keep
// their order. Each text's sort key is computed once.
template <typename T, typename TextOf>
void sortInFinderOrder(std::vector<T>& items, TextOf textOf, bool breakTiesByBytes = true) {
  const FinderOrder order;
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(order.sortKey(textOf(item)));
  std::vector<std::size_t> positions(items.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return breakTiesByBytes && std::string_view(textOf(items[a])) < std::string_view(textOf(items[b]));
  });
  arrangeInOrder(items, positions);
}

// The order of sortInFinderOrder (ties in byte order) for items that are paths, computed with
// far less collation work. Two paths in the same folder share the bytes up to their last "/",
// and no collation element spans a "/" (no contraction, digit run or combining sequence does),
// so they compare as their names do: each folder's files are sorted by keys of their names
// alone. The folders' runs are then joined in path order; runs that interleave (a folder's
// files among its sub-folders' paths) are merged comparing whole paths.
template <typename T, typename PathOf>
void sortPathsInFinderOrder(std::vector<T>& items, PathOf pathOf) {
  const FinderOrder order;
  const auto folderAndName = [&](std::size_t index) {
    const std::string_view path = pathOf(items[index]);
    const std::size_t slash = path.rfind('/');
    const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    return std::pair(path.substr(0, cut), path.substr(cut));
  };
  std::vector<std::string> nameKeys;
  nameKeys.reserve(items.size());
  std::unordered_map<std::string_view, std::size_t> folderIndex;
  std::vector<std::vector<std::size_t>> folders;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const auto [folder, name] = folderAndName(index);
    nameKeys.push_back(order.sortKey(name));
    const auto [found, added] = folderIndex.try_emplace(folder, folders.size());
    if (added) folders.emplace_back();
    folders[found->second].push_back(index);
  }
  for (std::vector<std::size_t>& members : folders)
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      if (nameKeys[a] != nameKeys[b]) return nameKeys[a] < nameKeys[b];
      return folderAndName(a).second < folderAndName(b).second;
    });
  const auto pathBefore = [&](std::size_t a, std::size_t b) {
    const std::string_view first = pathOf(items[a]);
    const std::string_view second = pathOf(items[b]);
    const int collated = order.compare(first, second);
    return collated != 0 ? collated < 0 : first < second;
  };
  std::sort(folders.begin(), folders.end(), [&](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    return pathBefore(a.front(), b.front());
  });
  std::vector<std::size_t> positions;
  positions.reserve(items.size());
  for (const std::vector<std::size_t>& members : folders) {
    const bool joinsAfter = positions.empty() || pathBefore(positions.back(), members.front());
    const auto tailStart = joinsAfter
                               ? positions.end()
                               : std::upper_bound(positions.begin(), positions.end(), members.front(), pathBefore);
    const auto offset = tailStart - positions.begin();
    const auto middle = static_cast<std::ptrdiff_t>(positions.size());
    positions.insert(positions.end(), members.begin(), members.end());
    std::inplace_merge(positions.begin() + offset, positions.begin() + middle, positions.end(), pathBefore);
  }
  arrangeInOrder(items, positions);
}

}  // namespace tavrin
