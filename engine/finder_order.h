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
  // Put each item in place by following the permutation's cycles: no second list of items,
  // which for a large scan would be megabytes of fresh memory.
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

}  // namespace tavrin
