#include "engine/base/finder_order.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrin {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names, bool breakTiesByBytes = true) {
  sortInFinderOrder(
      names, [](const std::string& name) -> const std::string& { return name; }, breakTiesByBytes);
  return names;
}

TEST(FinderOrder, NumbersByValueCaseAndWidthIgnored) {
  EXPECT_EQ(sorted({"IMG_10.JPG", "b.jpg", "a.jpg", "IMG_2.JPG", "A.JPG", "IMG_1.jpg"}),
            (std::vector<std::string>{"A.JPG", "a.jpg", "b.jpg", "IMG_1.jpg", "IMG_2.JPG", "IMG_10.JPG"}));
  // Full-width letters sort with their ASCII forms; accents still count (where they go depends on
  // the locale: Chinese collation orders by pinyin tone).
  const std::vector<std::string> letters = sorted({"f.jpg", "ｅ.jpg", "é.jpg", "e.jpg"});
  const auto e = std::find(letters.begin(), letters.end(), "e.jpg");
  ASSERT_NE(e + 1, letters.end());
  EXPECT_EQ(*(e + 1), "ｅ.jpg");
  EXPECT_EQ(letters.back(), "f.jpg");
  EXPECT_EQ(sorted({"/card/DCIM/IMG_10/a.jpg", "/card/DCIM/IMG_9/b.jpg"}),
            (std::vector<std::string>{"/card/DCIM/IMG_9/b.jpg", "/card/DCIM/IMG_10/a.jpg"}));
}

TEST(FinderOrder, FullWidthDigitsAndDecomposedNames) {
  EXPECT_EQ(sorted({"IMG_10.jpg", "IMG_\uFF12.jpg", "IMG_1.jpg"}),
            (std::vector<std::string>{"IMG_1.jpg", "IMG_\uFF12.jpg", "IMG_10.jpg"}))
      << "a full-width 2 counts as the number 2";
  const std::vector<std::string> names = sorted({"f.jpg", "e\u0301.jpg", "d.jpg", "\u00E9.jpg"});
  const auto composed = std::find(names.begin(), names.end(), "\u00E9.jpg");
  const auto decomposed = std::find(names.begin(), names.end(), "e\u0301.jpg");
  ASSERT_TRUE(composed != names.end() && decomposed != names.end());
  EXPECT_EQ(std::abs(composed - decomposed), 1) << "the two spellings sort side by side";
}

TEST(FinderOrder, TiesGoInByteOrderOrKeepTheirPlace) {
  // Whatever order they come in, equal-looking names end in one fixed order.
  EXPECT_EQ(sorted({"a.jpg", "A.jpg", "a.JPG"}), sorted({"a.JPG", "a.jpg", "A.jpg"}));
  EXPECT_EQ(sorted({"a.jpg", "A.jpg", "a.JPG"}), (std::vector<std::string>{"A.jpg", "a.JPG", "a.jpg"}));
  EXPECT_EQ(sorted({"a.jpg", "x", "A.jpg"}, false), (std::vector<std::string>{"a.jpg", "A.jpg", "x"}));
}

TEST(FinderOrder, LongShuffledListComesOutWhole) {
  // Long permutation cycles, each name once, ties among them.
  std::vector<std::string> expected;
  for (int i = 1; i <= 300; ++i) {
    expected.push_back("IMG_" + std::to_string(i) + ".JPG");
    if (i % 50 == 0) expected.push_back("img_" + std::to_string(i) + ".jpg");
  }
  std::vector<std::string> shuffled = expected;
  for (std::size_t i = 0; i < shuffled.size(); ++i) std::swap(shuffled[i], shuffled[(i * 7919 + 13) % shuffled.size()]);
  ASSERT_NE(shuffled, expected);
  EXPECT_EQ(sorted(shuffled), expected);
}

std::vector<std::string> sortedAsPaths(std::vector<std::string> paths) {
  sortPathsInFinderOrder(paths, [](const std::string& path) -> const std::string& { return path; });
  return paths;
}

TEST(FinderOrder, PathsSortedByFolderComeOutAsWholePathsDo) {
  // Folders with files among their sub-folders, names that match a sub-folder's name up to a
  // "/", digit runs at the cut, combining marks and marks of length starting names, names equal
  // but for case, and a second root: the cheap path order must be the whole-path order.
  const std::vector<std::vector<std::string>> cases = {
      {"/c/DCIM/101/IMG_2.JPG", "/c/DCIM/100/IMG_10.JPG", "/c/DCIM/100/IMG_9.JPG", "/c/DCIM/99/a.jpg"},
      {"/s/b/x.jpg", "/s/b c/y.jpg", "/s/b.jpg", "/s/b/a.jpg", "/s/B/z.jpg", "/s/b-1/q.jpg", "/s/a.jpg"},
      {"/s/e/1.jpg", "/s/e\u0301.jpg", "/s/\u00E9/2.jpg", "/s/e.jpg", "/s/\u0301x.jpg", "/s/x.jpg"},
      {"/s/1/2.jpg", "/s/12.jpg", "/s/1.jpg", "/s/10/1.jpg", "/s/2/1.jpg", "/s/1 2.jpg"},
      {"/s/\u30A2\u30FC.jpg", "/s/\u30A2/\u30FC.jpg", "/s/\u30FC.jpg", "/s/\u30A2.jpg"},
      {"/r/IMG_1.JPG", "/r/img_1.jpg", "/q/IMG_1.JPG", "/r/Img_1.jpg", "/r/sub/IMG_1.JPG", "/q/sub/img_1.jpg"},
      {"relative.jpg", "/abs/a.jpg", "b.jpg"},
  };
  for (const std::vector<std::string>& paths : cases) EXPECT_EQ(sortedAsPaths(paths), sorted(paths));

  // And a large mixed tree, generated from an alphabet of awkward characters.
  const std::vector<std::string> pieces = {"a", "A", "b",      "1",       "2",      "10",     "09",     " ",      "-",
                                           "_", ".", "\u00E9", "e\u0301", "\uFF21", "\u7167", "\u7247", "\u30FC", "ch"};
  std::vector<std::string> paths;
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % 1000;
  };
  for (int i = 0; i < 2000; ++i) {
    std::string path = "/root";
    const std::size_t depth = 1 + next() % 3;
    for (std::size_t level = 0; level < depth; ++level) {
      path += "/";
      const std::size_t length = 1 + next() % 4;
      for (std::size_t k = 0; k < length; ++k) path += pieces[next() % pieces.size()];
    }
    paths.push_back(path + ".jpg");
  }
  EXPECT_EQ(sortedAsPaths(paths), sorted(paths));
}

TEST(FinderOrder, CompareWithoutTieBreak) {
  const FinderOrder order;
  EXPECT_LT(order.compare("IMG_2.jpg", "IMG_10.jpg"), 0);
  EXPECT_GT(order.compare("IMG_10.jpg", "IMG_2.jpg"), 0);
  EXPECT_EQ(order.compare("img_0001.jpg", "IMG_0001.JPG"), 0);
  EXPECT_LT(order.sortKey("IMG_2"), order.sortKey("IMG_10"));
  EXPECT_EQ(order.sortKey("ａ"), order.sortKey("A"));
}

}  // namespace
}  // namespace tavrin
