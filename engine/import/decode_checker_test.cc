/*
 * Runs whole import jobs with the decode check on or off and looks at what the job reports, what
 * it copied and which records it left. Each test builds a card and an engine store in its own
 * temporary folder, so no kept result from another test can stand in for a decode. Most of them
 * share one card with a single damaged photo, run the job to its end and compare the final
 * progress with that card's paths.
 */
#include "engine/import/decode_checker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/engine.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_job.h"
#include "tests/support/settable_hooks.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::runJobToEnd;
using testing::TempFolder;

// The file must exist already, as its size is read here, and its extension must be one `photoKind`
// knows, because the result is dereferenced unchecked.
Photo photoAt(const std::string& path, const std::string& card) {
  Photo photo;
  photo.path = path;
  photo.name = lastComponent(path);
  photo.kind = *photoKind(photo.name);
  photo.bytes = static_cast<std::int64_t>(contentsOf(path).size());
  photo.sourceRoot = card;
  return photo;
}

// A card with a whole JPEG, a JPEG cut short and a whole RAW, imported with the check on.
struct DamagedCard {
  // The files live in `temp`, which must outlast this object.
  explicit DamagedCard(const TempFolder& temp, const std::string& fixtures) {
    const std::string jpeg = contentsOf(fixtures + "/jpg/Canon EOS 1000D.jpg");
    card = temp.folder("card");
    photos.push_back(photoAt(temp.write("card/DCIM/100CANON/IMG_0363.JPG", jpeg), card));
    // The first half of the same JPEG: its start is intact, but the image data breaks off.
    photos.push_back(photoAt(temp.write("card/DCIM/100CANON/IMG_0364.JPG", jpeg.substr(0, jpeg.size() / 2)), card));
    photos.push_back(
        photoAt(temp.write("card/DCIM/100CANON/IMG_0365.CRW", contentsOf(fixtures + "/raw/CRW.CRW")), card));
    request.photos = photos;
    request.destination = temp.folder("disk");
    request.relativePaths = true;
    // Gives each photo its place under the destination, such as "JPG/IMG_0364.JPG", the path the
    // first test reads the copy back from. `photos` was copied before this and keeps no relative
    // path.
    for (Photo& photo : request.photos) photo.relativePath = photo.kind + "/" + photo.name;
    request.decodeCheck = true;
  }
  std::string card;
  std::vector<Photo> photos;
  ImportRequest request;
};

TEST(DecodeCheckInJob, NamesThePhotoThatDoesNotDecodeWholeAndKeepsItsCopy) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  Engine engine(temp.at("store"));
  DamagedCard damaged(temp, fixtures);

  const Progress first = runJobToEnd(engine, damaged.request);
  // The damaged photo counts as copied like the others; the check adds an error but takes no copy
  // away.
  EXPECT_EQ(first.copied, 3);
  ASSERT_EQ(first.errors.size(), 1u);
  EXPECT_EQ(first.errors.front(), "IMG_0364.JPG 无法完整解码，存储卡上的文件可能已损坏");
  ASSERT_TRUE(first.undecodable);
  // The photo is named by its path on the card, not by that of its copy.
  EXPECT_EQ(*first.undecodable, std::vector<std::string>{damaged.photos[1].path});
  // The copy equals the card: the damage was there before the copy.
  EXPECT_EQ(contentsOf(joinPath(first.destination, "JPG/IMG_0364.JPG")), contentsOf(damaged.photos[1].path));
}

// A re-import reads the results kept by digest instead of decoding again: a record changed
// by hand is what the second job reports.
TEST(DecodeCheckInJob, AReimportTakesTheKeptResults) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  Engine engine(temp.at("store"));
  DamagedCard damaged(temp, fixtures);
  // This first run fills the record folder that the loop below rewrites.
  runJobToEnd(engine, damaged.request);
  const std::string records = decodeRecordsFolder(engine.cacheStore());
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(records)) {
    kept += 1;
    const std::string text = contentsOf(entry.path());
    // Each record is turned into its opposite. `text` was read before either write, so a record
    // changed here is not changed back by the next test.
    if (text.starts_with("damaged"))
      temp.write(std::filesystem::relative(entry.path(), temp.path()).string(), "whole\n\n");
    // The reason must not be empty, or the record would be refused and the photo decoded again.
    if (text.starts_with("whole"))
      temp.write(std::filesystem::relative(entry.path(), temp.path()).string(), "damaged\n编码数据损坏\n");
  }
  // Three photos with different contents give three digests, hence three records.
  EXPECT_EQ(kept, 3);

  const Progress second = runJobToEnd(engine, damaged.request);
  EXPECT_EQ(second.skipped, 3);
  ASSERT_TRUE(second.undecodable);
  // The swapped records name the first and third photos. Decoding afresh would have named only the
  // second, so this list can come only from the records.
  EXPECT_EQ(*second.undecodable, (std::vector<std::string>{damaged.photos[0].path, damaged.photos[2].path}));
}

// A stop while the job waits for the check ends the job there, without waiting for the rest.
TEST(DecodeCheckInJob, AStopDuringTheCheckEndsTheJob) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  testing::SettableHooks hooks;
  Engine engine(temp.at("store"), std::nullopt, hooks.hooks());
  const std::string card = temp.folder("card");
  ImportRequest request;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures + "/jpg")) {
    const std::string name = entry.path().filename().string();
    // Lowercased first, so "JPG" counts as well; other files in the folder are passed over.
    if (lowercaseExtension(name) != "jpg") continue;
    Photo photo = photoAt(temp.write("card/DCIM/" + name, contentsOf(entry.path())), card);
    photo.relativePath = "JPG/" + name;
    request.photos.push_back(std::move(photo));
  }
  request.destination = temp.folder("disk");
  request.relativePaths = true;
  request.decodeCheck = true;
  // Answers true only in the phase that waits for the check, so the stop falls after the copying.
  // The text must equal the engine's phase name exactly, or the job would run to its end
  // uncancelled.
  hooks.phaseWritten = [](const Progress& progress) { return progress.phase == "检查照片能否完整解码"; };

  const Progress final = runJobToEnd(engine, request);
  EXPECT_TRUE(final.cancelled);
  EXPECT_EQ(final.copied, static_cast<std::int64_t>(request.photos.size())) << "the copies were all made";
}

// The same damaged card, but with the check off its cut photo causes no error.
TEST(DecodeCheckInJob, OffByDefault) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  Engine engine(temp.at("store"));
  DamagedCard damaged(temp, fixtures);
  damaged.request.decodeCheck = false;
  const Progress final = runJobToEnd(engine, damaged.request);
  EXPECT_TRUE(final.errors.empty());
  // Unset rather than an empty list, which tells a job without the check from one that found no
  // damage.
  EXPECT_FALSE(final.undecodable);
  // The folder is made when the first record is written, so its absence shows that no result was
  // kept.
  EXPECT_FALSE(std::filesystem::exists(decodeRecordsFolder(engine.cacheStore())));
}

}  // namespace
}  // namespace tavrin
