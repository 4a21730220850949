#include "engine/import/source_presence.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

Photo photoIn(const std::string& root) {
  Photo photo;
  photo.path = root + "/DCIM/IMG_0001.CR3";
  photo.name = "IMG_0001.CR3";
  photo.kind = "RAW";
  photo.sourceRoot = root;
  return photo;
}

// A card is gone when its root is missing or lists nothing (its mount folder left behind);
// a card that answers is there, whatever happened to one file.
TEST(SourcePresence, AnsweringRootIsThereAnEmptyOrMissingOneIsGone) {
  testing::TempFolder temp;
  temp.write("card/DCIM/IMG_0001.CR3", "raw");
  const Photo photo = photoIn(temp.at("card"));
  const SourcePresence presence({photo});
  EXPECT_EQ(presence.goneRoot(photo), std::nullopt);
  std::filesystem::remove(photo.path);
  EXPECT_EQ(presence.goneRoot(photo), std::nullopt) << "one file gone is no pulled card";
  std::filesystem::remove_all(temp.at("card/DCIM"));
  EXPECT_EQ(presence.goneRoot(photo), temp.at("card")) << "an empty mount folder";
  std::filesystem::remove_all(temp.at("card"));
  EXPECT_EQ(presence.goneRoot(photo), temp.at("card"));
  EXPECT_EQ(sourceGoneMessage("/media/u/EOS", 3, 10),
            "存储卡已移除：EOS（/media/u/EOS）。已完成 3 张，未完成 7 张；重新插入后再次导入，已校验的照片会快速跳过");
}

}  // namespace
}  // namespace tavrin
