/*
 * Runs whole import jobs through an `Engine` on small files in a temporary folder, then checks the
 * final `Progress`, the copied bytes and the saved last-job.json. The helpers write fake cards and
 * describe their files as `Photo`s, which go into an `ImportRequest`. Two tests wait for the job's
 * end through `runToEnd`; the stop test starts the job itself, because it has to act while photos
 * are still being copied.
 */
#include <gtest/gtest.h>

#include <future>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/engine.h"
#include "engine/records/record_json.h"
#include "tests/support/run_job.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;
using testing::waitUntil;

// The size is taken by reading the file, so it must be written before this is called.
Photo photoAt(const std::string& path, const std::string& sourceRoot, const std::string& kind) {
  Photo photo;
  photo.path = path;
  photo.name = lastComponent(path);
  photo.kind = kind;
  photo.bytes = static_cast<std::int64_t>(contentsOf(path).size());
  photo.sourceRoot = sourceRoot;
  return photo;
}

// `count` small JPGs on a card folder `card`.
std::vector<Photo> cardOfPhotos(const TempFolder& temp, const std::string& card, int count) {
  std::vector<Photo> photos;
  const std::string root = temp.folder(card);
  for (int i = 0; i < count; ++i) {
    const std::string name = "DCIM/IMG_" + std::to_string(1000 + i) + ".JPG";
    // The card and file name lead the content, so no two photos hold the same bytes. Cards "A" and
    // "B" both get an IMG_1000.JPG of 2018 bytes (1 + 17 + 2000) that differ only in the first
    // one.
    photos.push_back(photoAt(temp.write(card + "/" + name, card + name + std::string(2000, 'p')), root, "JPG"));
  }
  return photos;
}

Progress runToEnd(Engine& engine, const ImportRequest& request) { return testing::runJobToEnd(engine, request); }

TEST(ImportJob, CopiesTwoCardsIntoTheirFoldersThenSkipsEverythingOnARerun) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  std::vector<Photo> photos = cardOfPhotos(temp, "A", 2);
  const std::vector<Photo> second = cardOfPhotos(temp, "B", 1);
  photos.insert(photos.end(), second.begin(), second.end());
  ImportRequest request;
  request.photos = photos;
  request.destination = temp.folder("disk");
  // Both cards hold an IMG_1000.JPG; a folder per card keeps the two apart under their own names.
  request.separateSources = true;

  const Progress first = runToEnd(engine, request);
  EXPECT_EQ(first.copied, 3);
  EXPECT_EQ(first.done, 3);
  EXPECT_EQ(first.total, 3);
  EXPECT_TRUE(first.errors.empty()) << first.errors.front();
  EXPECT_EQ(first.current, "完成");
  EXPECT_FALSE(first.running);
  EXPECT_FALSE(first.cancelled);
  EXPECT_EQ(first.destination, resolvedPath(temp.at("disk")));
  EXPECT_EQ(engine.status(), first);
  for (const Photo& photo : photos) {
    const std::string copied =
        joinPath(joinPath(joinPath(first.destination, cardFolderName(*photo.sourceRoot)), "JPG"), photo.name);
    EXPECT_EQ(contentsOf(copied), contentsOf(photo.path)) << copied;
  }

  const auto last = decodeText<Progress>(contentsOf(joinPath(engine.store(), "last-job.json")));
  EXPECT_FALSE(last.running);
  EXPECT_EQ(last.current, photos.back().name) << "written before the end text";
  const std::vector<Archive> archives = engine.archives();
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].path, first.destination);
  EXPECT_EQ(archives[0].count, 3);

  const Progress rerun = runToEnd(engine, request);
  EXPECT_EQ(rerun.skipped, 3);
  EXPECT_EQ(rerun.copied, 0);
  EXPECT_NE(rerun.id, first.id);
}

TEST(ImportJob, StopEndsAfterTheCurrentPhotoAndStillWritesTheLastJob) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  ImportRequest request;
  // Enough photos that the job should still be copying when the second start and the stop reach
  // it.
  request.photos = cardOfPhotos(temp, "card", 400);
  request.destination = temp.folder("disk");
  // Shared because a promise can't be copied, while a callback held in a `std::function` must be.
  auto ended = std::make_shared<std::promise<Progress>>();
  engine.setOnCompletion([ended](const Progress& final) { ended->set_value(final); });
  engine.start(request);

  ASSERT_TRUE(waitUntil([&] { return engine.status().done >= 1; }, "the first photo"));
  try {
    engine.start(request);
    ADD_FAILURE() << "a second start while running was accepted";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "已有复制任务，请等待完成");
  }
  engine.stop();
  EXPECT_FALSE(engine.status().cancelled) << "cancelled is set only at the end";

  auto future = ended->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const Progress final = future.get();
  EXPECT_TRUE(final.cancelled);
  // The stop is seen before the next photo begins, and photos not reached are never added to
  // `done`.
  EXPECT_LT(final.done, final.total);
  EXPECT_EQ(final.current, "已停止，可重新执行以跳过已校验的文件");
  EXPECT_TRUE(decodeText<Progress>(contentsOf(joinPath(engine.store(), "last-job.json"))).cancelled);
}

TEST(ImportJob, APhotoThatFailsIsReportedAndTheJobGoesOn) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  ImportRequest request;
  request.photos = cardOfPhotos(temp, "card", 2);
  request.destination = temp.folder("disk");
  // A folder where the first photo's JPG folder should be: its copy must fail, the next one
  // goes into a card folder of its own.
  request.photos[1].sourceRoot = temp.folder("card2");
  request.separateSources = true;
  temp.write("disk/" + cardFolderName(*request.photos[0].sourceRoot) + "/JPG", "a file in the way");

  const Progress final = runToEnd(engine, request);
  // `done` counts photos dealt with, failed ones too: one copied and one failed make 2.
  EXPECT_EQ(final.done, 2);
  EXPECT_EQ(final.copied, 1);
  ASSERT_EQ(final.errors.size(), 1u);
  const std::string& line = final.errors[0];
  // `rfind` from position 0 can match only at the start, so this checks that the line begins with
  // the photo's name.
  EXPECT_EQ(line.rfind(request.photos[0].name + "：", 0), 0u) << line;
  EXPECT_NE(line.find("（错误代码：POSIX "), std::string::npos) << line;
}

}  // namespace
}  // namespace tavrin
