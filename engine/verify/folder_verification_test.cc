/*
 * Runs folder verifications through an Engine on temporary folders and checks what the final
 * progress says about them. Each test writes photos and, where needed, manifests built with
 * lineFor, then creates an Engine whose store lies beside the verified disk folder. verifyToEnd
 * starts the job and blocks until the completion callback hands over the last Progress, which
 * carries the counts and paths. Covered are mixed results, a folder without manifests, an
 * unreadable file and a stop during the run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "engine/base/paths.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"
#include "engine/import/import_manifest.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// Runs a verification of `folder` to its end; the progress its completion reported.
Progress verifyToEnd(Engine& engine, const std::string& folder) {
  auto ended = std::make_shared<std::promise<Progress>>();
  // Set before the start, or a short job could end with nobody listening.
  engine.setOnCompletion([ended](const Progress& final) { ended->set_value(final); });
  engine.startVerification(folder);
  auto future = ended->get_future();
  EXPECT_EQ(future.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "verification end";
  const Progress final = future.get();
  // A promise takes one value and throws at a second, so the callback must not outlive this job.
  engine.setOnCompletion(nullptr);
  return final;
}

// Pairs a path, relative to the manifest's own folder, with the SHA-256 of `bytes`. Bytes that
// differ from those on disk make the file count as changed.
std::string lineFor(const std::string& relative, const std::string& bytes) {
  return manifestLine({relative, sha256Hex(bytes)}) + "\n";
}

TEST(FolderVerification, SortsEveryListedFileAndFindsThePhotosNoManifestLists) {
  TempFolder temp;
  const std::string root = temp.folder("disk");
  temp.write("disk/shoot/RAW/intact.CR3", "intact");
  temp.write("disk/shoot/RAW/changed.CR3", "changed now");
  temp.write("disk/shoot/JPG/both.jpg", "listed twice");
  temp.write("disk/shoot/unlisted.JPG", "nobody listed me");
  temp.write("disk/shoot/notes.txt", "not a photo");
  temp.write("disk/shoot/.hidden/IMG.JPG", "hidden");
  temp.write("disk/outside.jpg", "outside the shoot, unlisted too");
  // The target's digest matches the manifest line for link.CR3, so being a link is what puts it
  // among the missing.
  ASSERT_EQ(::symlink(temp.at("disk/shoot/RAW/intact.CR3").c_str(), temp.at("disk/shoot/RAW/link.CR3").c_str()), 0);
  temp.write("disk/shoot/Tavrin校验清单.sha256",
             lineFor("RAW/intact.CR3", "intact") + lineFor("RAW/changed.CR3", "changed then") +
                 lineFor("RAW/gone.CR3", "gone") + lineFor("RAW/link.CR3", "intact") +
                 lineFor("JPG/both.jpg", "listed twice") +
                 lineFor("../outside.jpg", "outside the shoot, unlisted too") + "# a comment\nnot a checksum line\n");
  // Names the same file as JPG/both.jpg in the manifest above, since paths start at each
  // manifest's folder.
  temp.write("disk/shoot/JPG/Tavrin校验清单.sha256", lineFor("both.jpg", "listed twice"));

  Engine engine(temp.at("store"));
  const Progress final = verifyToEnd(engine, root);
  ASSERT_TRUE(final.verification);
  const FolderVerification& result = *final.verification;
  EXPECT_EQ(result.manifests, 2);
  EXPECT_EQ(result.intact, 2);
  EXPECT_EQ(result.changedFiles, std::vector<std::string>{root + "/shoot/RAW/changed.CR3"});
  EXPECT_EQ(result.changed, 1);
  EXPECT_EQ(result.missingFiles,
            (std::vector<std::string>{root + "/shoot/RAW/gone.CR3", root + "/shoot/RAW/link.CR3"}));
  EXPECT_EQ(result.missing, 2);
  // outside.jpg stays unlisted although a line reaches it through `..`: a manifest does not speak
  // for files above its folder.
  EXPECT_EQ(result.unlistedFiles, (std::vector<std::string>{root + "/outside.jpg", root + "/shoot/unlisted.JPG"}));
  EXPECT_EQ(result.unlisted, 2);
  // 2 intact, 1 changed and 2 missing: both.jpg counts once for its two lines, and unlisted photos
  // do not count.
  EXPECT_EQ(final.total, 5);
  EXPECT_EQ(final.done, 5);
  EXPECT_EQ(final.errors,
            std::vector<std::string>{"校验清单中有 2 行无法识别：" + root + "/shoot/Tavrin校验清单.sha256"});
  EXPECT_EQ(final.current, "完成");
  EXPECT_FALSE(final.running);
  EXPECT_FALSE(final.cancelled);
  EXPECT_EQ(final.destinations, std::vector<std::string>{root});
  EXPECT_EQ(engine.status(), final);
}

TEST(FolderVerification, AFolderWithoutManifestsListsEveryPhotoAsUnlisted) {
  TempFolder temp;
  temp.write("disk/a.jpg", "a");
  temp.write("disk/RAW/b.nef", "b");
  Engine engine(temp.at("store"));
  const Progress final = verifyToEnd(engine, temp.at("disk"));
  EXPECT_EQ(final.verification->manifests, 0);
  EXPECT_EQ(final.verification->unlisted, 2);
  EXPECT_EQ(final.total, 0);
  EXPECT_TRUE(final.errors.empty());
}

TEST(FolderVerification, AFileThatCannotBeReadIsAnErrorNeverIntact) {
  TempFolder temp;
  const std::string locked = temp.write("disk/locked.jpg", "locked");
  temp.write("disk/Tavrin校验清单.sha256", lineFor("locked.jpg", "locked"));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Lets other users into the temporary folder, so that the file's own mode is what stops the
  // read.
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  Engine engine(temp.at("store"));
  Progress final;
  {
    // The job's thread is created with this thread's file-system user.
    testing::AsOrdinaryUser ordinary;
    // Root can read files whatever their mode, so the job has to run as an ordinary user for the
    // read to fail.
    final = verifyToEnd(engine, temp.at("disk"));
  }
  EXPECT_EQ(final.verification->intact, 0);
  EXPECT_EQ(final.verification->changed, 0);
  EXPECT_EQ(final.verification->missing, 0);
  ASSERT_EQ(final.errors.size(), 1u);
  EXPECT_TRUE(final.errors[0].starts_with("locked.jpg：")) << final.errors[0];
  EXPECT_NE(final.errors[0].find("（错误代码：POSIX 13）"), std::string::npos) << final.errors[0];
  // The unreadable file counts as done although it is in none of the three results above.
  EXPECT_EQ(final.done, 1);
}

// Asks for a stop as the first file's verification begins, as a user would while it runs.
EngineHooks stoppingAtTheFirstFile() {
  EngineHooks hooks;
  hooks.phaseWritten = [](const Progress& progress) { return progress.phase == "复核照片"; };
  return hooks;
}

TEST(FolderVerification, AStopEndsTheJobAfterTheFilesBeingRead) {
  TempFolder temp;
  std::string manifest;
  // More files than the lanes can take at once, so a stop leaves some untouched.
  constexpr int kFiles = 3 * Engine::kVerificationLanes;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".JPG";
    temp.write("disk/" + name, name);
    manifest += lineFor(name, name);
  }
  temp.write("disk/Tavrin校验清单.sha256", manifest);
  Engine engine(temp.at("store"), std::nullopt, stoppingAtTheFirstFile());
  const Progress final = verifyToEnd(engine, temp.at("disk"));
  EXPECT_TRUE(final.cancelled);
  // The file whose reading asked for the stop, and those the other lanes had begun, are sorted.
  EXPECT_GE(final.done, 1);
  EXPECT_LE(final.done, Engine::kVerificationLanes);
  EXPECT_EQ(final.total, kFiles);
  EXPECT_EQ(final.verification->intact, final.done);
  EXPECT_EQ(final.current, "已停止复核，可重新执行");
}

}  // namespace
}  // namespace tavrin
