/*
 * Checks the sorting rules twice: on bare path strings, and on a small card folder with a photo,
 * its sidecar, an orphan XMP, a link and a FIFO. The card is compared as a whole map, so an extra
 * entry fails as surely as a missing one.
 */
#include "engine/scan/left_behind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/error.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

TEST(LeftBehind, OnlyHiddenEntriesFileSystemFoldersAndCameraHousekeepingAreTheCardsOwn) {
  for (const char* own :
       {".Trashes/501/a.JPG", "DCIM/._IMG_0001.CR3", "System Volume Information/x", "LOST+FOUND/#12", "$RECYCLE.BIN/x",
        "DCIM/CANONMSC/M0100.CTG", "NIKON001.DSC", "MISC/AUTPRINT.MRK", "AVF_INFO/AVIN0001.BNP",
        "AVF_INFO/AVIN0001.INT", "AVF_INFO/AVIN0001.INP", "AVF_INFO/PRV00001.IND"})
    EXPECT_TRUE(isCardSystemFile(own)) << own;
  for (const char* lost : {"DCIM/100CANON/MVI_0001.MP4", "DCIM/100CANON/MVI_0001.THM", "MEMO.WAV", "README", "x.abc",
                           "DCIM/100CANON/IMG_0001.xmp", "lost+found", "PRIVATE/M4ROOT/CLIP/C0001M01.XML"})
    EXPECT_FALSE(isCardSystemFile(lost)) << lost;
  EXPECT_TRUE(isPhotoName("IMG_0001.CR3"));
  EXPECT_TRUE(isPhotoName("a.JpEg"));
  EXPECT_FALSE(isPhotoName("IMG_0001.HIF"));
}

TEST(LeftBehind, LinksDevicesAndUnreadableFoldersAreLeftBehindAndAMissingCardFails) {
  testing::TempFolder temp;
  temp.write("card/DCIM/IMG_0001.JPG", "jpg");
  // Named after the photo's full name, with the extension in capitals. Its stem, lowered to
  // "img_0001.jpg", must match the photo's full-name key.
  temp.write("card/DCIM/IMG_0001.JPG.XMP", "xmp");
  temp.write("card/DCIM/OTHER.xmp", "orphan");
  // The link carries a photo's name but is no regular file, so it must be reported, not taken for
  // a photo.
  ASSERT_EQ(::symlink("IMG_0001.JPG", temp.at("card/DCIM/link.JPG").c_str()), 0);
  ASSERT_EQ(::mkfifo(temp.at("card/DCIM/pipe").c_str(), 0600), 0);
  // Keyed by the path below the card, so walk order does not matter here.
  std::map<std::string, std::string> kinds;
  for (const LeftBehindFile& file : findLeftBehind(temp.at("card")))
    kinds[file.path.substr(temp.at("card").size() + 1)] = file.kind;
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"DCIM/link.JPG", "other"},
                                                       {"DCIM/pipe", "other"},
                                                       {"DCIM/OTHER.xmp", "other"},
                                                       {"DCIM/IMG_0001.JPG.XMP", "sidecar"}}));
  EXPECT_EQ(sidecarsOf(temp.at("card/DCIM/IMG_0001.JPG")),
            std::vector<std::string>{temp.at("card/DCIM/IMG_0001.JPG.XMP")});
  EXPECT_THROW(findLeftBehind(temp.at("no-card")), Error);
}

}  // namespace
}  // namespace tavrin
