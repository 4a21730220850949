/*
 * Tests the path from kept list to placed photo: choosing rows by handle and range, placing them
 * below the import root, and the lifetime of the lists themselves. Photos are built in memory by
 * photoAt, so no card or disk is needed. Refusals are compared by their exact message where the
 * page could get one of two, and one test closes lists on a second thread while the first reads
 * them.
 */
#include "bridge/import_selection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/base/error.h"

namespace tavrin {
namespace {

Photo photoAt(const std::string& path, const std::string& kind, const std::string& sourceRoot) {
  Photo photo;
  photo.path = path;
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path becomes the
  // name.
  photo.name = path.substr(path.rfind('/') + 1);
  photo.kind = kind;
  photo.sourceRoot = sourceRoot;
  photo.bytes = 1;
  return photo;
}

// The same photos and places as the page's plan gives them (ui/src/import/destination.js):
// a counter past 9,999 on one card, one name on two cards, case ignored, a label taken twice.
TEST(ImportSelection, PlacesPhotosAsThePagePlans) {
  std::vector<Photo> photos{
      photoAt("/m/A/DCIM/100CANON/IMG_0001.JPG", "JPG", "/m/A"),
      photoAt("/m/A/DCIM/101CANON/IMG_0001.JPG", "JPG", "/m/A"),
      photoAt("/m/A/DCIM/101CANON/IMG_0002.CR3", "RAW", "/m/A"),
      photoAt("/m/B:1/DCIM/100EOS/img_0002.cr3", "RAW", "/m/B:1"),
      photoAt("/m/B:1/DCIM/100EOS/IMG_0003.JPG", "JPG", "/m/B:1"),
      photoAt("/x/a/IMG_0003.JPG", "JPG", "/x/A"),
      photoAt("/x/a/IMG_0004.JPG", "JPG", "/x/A"),
  };
  placePhotos(photos, "S", {{"RAW", "R"}, {"JPG", "J"}});
  // The first pair shares a card and is parted by folders; the next two pairs lie on different
  // cards and are parted by label. /x/A becomes A-2 because /m/A took A first. The last photo has
  // a name of its own, so it stays in the plain place and has no legacy path.
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected{
      {"S/J/DCIM/100CANON/IMG_0001.JPG", "S/J/IMG_0001.JPG"},
      {"S/J/DCIM/101CANON/IMG_0001.JPG", "S/J/IMG_0001.JPG"},
      {"S/R/A/IMG_0002.CR3", "S/R/IMG_0002.CR3"},
      {"S/R/B_1/img_0002.cr3", "S/R/img_0002.cr3"},
      {"S/J/B_1/IMG_0003.JPG", "S/J/IMG_0003.JPG"},
      {"S/J/A-2/IMG_0003.JPG", "S/J/IMG_0003.JPG"},
      {"S/J/IMG_0004.JPG", std::nullopt},
  };
  for (std::size_t i = 0; i < photos.size(); ++i) {
    SCOPED_TRACE(photos[i].path);
    EXPECT_EQ(photos[i].relativePath, expected[i].first);
    EXPECT_EQ(photos[i].legacyRelativePath, expected[i].second);
  }
}

TEST(ImportSelection, TwoPhotosStillOnOnePlaceAreRefused) {
  // Same name, same card, same folder below the root: nesting cannot part them.
  std::vector<Photo> photos{photoAt("/m/A/DCIM/IMG_1.JPG", "JPG", "/m/A"),
                            photoAt("/m/A/DCIM/img_1.jpg", "JPG", "/m/A")};
  // Both nested paths fold to jpg/dcim/img_1.jpg, so the second photo fails the final check.
  EXPECT_THROW(placePhotos(photos, "", {}), Error);
}

TEST(ImportSelection, RangesNameRowsOfKeptLists) {
  PhotoLists lists;
  std::vector<Photo> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(photoAt("/c/IMG_" + std::to_string(i) + ".JPG", "JPG", "/c"));
  const std::string handle = lists.keep(rows);

  // The ends are excluded, so the three ranges name rows 0, 1, 5 and 9.
  const std::vector<Photo> chosen =
      selectedPhotos(lists, Json::parse(R"([{"list":")" + handle + R"(","ranges":[[0,2],[5,6],[9,10]]}])"));
  ASSERT_EQ(chosen.size(), 4u);
  EXPECT_EQ(chosen[2].path, "/c/IMG_5.JPG");
  EXPECT_EQ(chosen[3].path, "/c/IMG_9.JPG");

  // Each row breaks one rule for a list of 10 rows; only the unknown handle gets the message about
  // a closed list.
  const struct {
    const char* name;
    std::string selection;
    std::string error;
  } refused[] = {
      {"overlapping", R"([{"list":")" + handle + R"(","ranges":[[0,3],[2,4]]}])", "所选照片无效，请重新扫描来源文件夹"},
      {"past the end", R"([{"list":")" + handle + R"(","ranges":[[8,11]]}])", "所选照片无效，请重新扫描来源文件夹"},
      {"reversed", R"([{"list":")" + handle + R"(","ranges":[[4,2]]}])", "所选照片无效，请重新扫描来源文件夹"},
      {"negative", R"([{"list":")" + handle + R"(","ranges":[[-1,2]]}])", "所选照片无效，请重新扫描来源文件夹"},
      {"not ranges", R"([{"list":")" + handle + R"(","ranges":[3]}])", "所选照片无效，请重新扫描来源文件夹"},
      {"unknown list", R"([{"list":"list-0","ranges":[[0,1]]}])", "照片列表已关闭，请重新扫描"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      selectedPhotos(lists, Json::parse(c.selection));
      // Reached only when nothing was thrown, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.error);
    }
  }

  EXPECT_TRUE(lists.close(handle));
  // A second close finds nothing to forget and reports that with false.
  EXPECT_FALSE(lists.close(handle));
  EXPECT_EQ(lists.find(handle), nullptr);
}

TEST(ImportSelection, AListReadWhileItIsClosedStaysWholeForItsReader) {
  PhotoLists lists;
  std::vector<Photo> rows(1000, photoAt("/c/IMG_1.JPG", "JPG", "/c"));
  std::atomic<bool> done{false};
  std::vector<std::string> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(lists.keep(rows));
  std::thread closer([&] {
    for (const std::string& handle : handles) lists.close(handle);
    done = true;
  });
  std::size_t read = 0;
  // Handles vanish during the loop, so a null result is expected; read counts only lists found
  // with a wrong size.
  while (!done)
    for (const std::string& handle : handles)
      if (const PhotoLists::List list = lists.find(handle)) read += list->size() == 1000 ? 0 : 1;
  // A std::thread that is still joinable when destroyed ends the program, so the join comes before
  // the checks.
  closer.join();
  EXPECT_EQ(read, 0u) << "a list found is always whole";
  EXPECT_TRUE(lists.empty());
}

TEST(ImportSelection, OnlyTheNewestListsAreKept) {
  PhotoLists lists;
  const std::string first = lists.keep({});
  std::string last;
  // With the first list this makes kKeptLists + 1, so exactly one, the oldest, is dropped. Empty
  // lists still get a handle and a non-null pointer.
  for (std::size_t i = 0; i < PhotoLists::kKeptLists; ++i) last = lists.keep({});
  EXPECT_EQ(lists.find(first), nullptr);
  EXPECT_NE(lists.find(last), nullptr);
}

}  // namespace
}  // namespace tavrin
