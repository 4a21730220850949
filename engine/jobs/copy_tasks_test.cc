/*
 * Exercises CopyTasks with real engines copying small files between temporary folders. Tests that
 * need a job to be still running give it 1500 photos and assert that it runs before each refusal
 * they check, so a fast machine fails with a clear message instead of a misleading one. The others
 * import one or a few dozen photos and wait for every job to end before they look at results.
 */
#include "engine/jobs/copy_tasks.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;
using testing::waitUntil;

// A card folder of `count` small JPGs and the request to import it into `destination`.
ImportRequest importOf(const TempFolder& temp, const std::string& card, int count, const std::string& destination) {
  ImportRequest request;
  const std::string root = temp.folder(card);
  for (int i = 0; i < count; ++i) {
    Photo photo;
    photo.name = "IMG_" + std::to_string(i) + ".JPG";
    // The content starts with the card and photo name, so no two photos are equal and a copy that
    // landed under the wrong name shows up in a comparison.
    photo.path = temp.write(card + "/" + photo.name, card + photo.name + std::string(1000, 'x'));
    photo.kind = "JPG";
    photo.bytes = 1000;
    photo.sourceRoot = root;
    request.photos.push_back(photo);
  }
  request.destination = destination;
  return request;
}

// Returns the refusal's message, or an empty string when the job was accepted. In that case the
// job really runs, and the caller has to wait for it.
std::string refusal(CopyTasks& tasks, const ImportRequest& request) {
  try {
    tasks.start(request);
    return "";
  } catch (const Error& error) {
    return error.message();
  }
}

// Sees only that running has turned false; the engine does that before it calls the completion
// callback, so a callback may still be pending on return.
void waitForAll(CopyTasks& tasks) {
  waitUntil([&] { return !tasks.running(); }, "every job to end", 120);
}

// Long enough jobs that they are still running while the test starts others.
constexpr int kLongJob = 1500;

TEST(CopyTasks, AtMostTwoJobsAndNeverOnOverlappingFolders) {
  TempFolder temp;
  Engine catalog(temp.at("store"));
  CopyTasks tasks(catalog);
  const std::string diskA = temp.folder("disk/a");
  const ImportRequest first = importOf(temp, "card1", kLongJob, diskA);
  const Progress running = tasks.start(first);
  EXPECT_TRUE(running.running);
  EXPECT_FALSE(running.id.empty());

  struct Case {
    const char* name;
    ImportRequest request;
  };
  // The first three cases set the new destination against the running job's folder, the fourth
  // against a photo that job reads, and the fifth sets new photos against the folder it writes.
  const std::vector<Case> overlapping = {
      {"same destination", importOf(temp, "card2", 1, diskA)},
      {"inside the running destination", importOf(temp, "card2", 1, temp.folder("disk/a/sub"))},
      {"parent of the running destination", importOf(temp, "card2", 1, temp.at("disk"))},
      {"destination at one of the running job's photo paths", importOf(temp, "card2", 1, first.photos[0].path)},
      {"photos from inside the running destination", importOf(temp, "disk/a/card3", 1, temp.folder("disk/c"))},
  };
  for (const Case& c : overlapping) {
    SCOPED_TRACE(c.name);
    // If the first job had ended, the request would be accepted and the comparison below would
    // fail for the wrong reason.
    ASSERT_TRUE(tasks.status(running.id).running) << "the first job ended too early for this test";
    EXPECT_EQ(refusal(tasks, c.request), "此任务与正在复制的目录重叠，请等待前一个任务完成");
  }

  // disk/b shares a parent with disk/a but neither contains the other, so this job is accepted and
  // fills the second slot.
  const Progress second = tasks.start(importOf(temp, "card4", kLongJob, temp.folder("disk/b")));
  ASSERT_TRUE(tasks.status(running.id).running && tasks.status(second.id).running);
  // The folders are free here, so only the count of running jobs can refuse it.
  EXPECT_EQ(refusal(tasks, importOf(temp, "card5", 1, temp.folder("disk/d"))), "已有两个复制任务，请等待其中一个完成");

  tasks.stop(std::nullopt);  // the newest job only
  waitUntil([&] { return !tasks.status(second.id).running; }, "the newest job to stop");
  EXPECT_TRUE(tasks.status(second.id).cancelled);
  // The older job may have finished by itself in the meantime, which is fine; only an end marked
  // as cancelled would mean that stop reached the wrong job.
  EXPECT_TRUE(tasks.status(running.id).running || !tasks.status(running.id).cancelled)
      << "the older job was not stopped";
  tasks.stop(running.id);
  waitForAll(tasks);
  // An empty string means the job started, so it is waited for before the temporary folder goes
  // away.
  EXPECT_EQ(refusal(tasks, importOf(temp, "card6", 1, temp.folder("disk/e"))), "") << "room again";
  waitForAll(tasks);
}

// A job's backup destination is a folder it writes, like its root. The backup is on tmpfs,
// which stands for another disk.
TEST(CopyTasks, ABackupDestinationIsAFolderTheJobWrites) {
  // A writable array, because mkdtemp puts the chosen name in place of the X characters.
  char name[] = "/dev/shm/tavrin-tasks-XXXXXX";
  if (!::mkdtemp(name)) GTEST_SKIP() << "no /dev/shm to stand for a second disk";
  const std::string backup = name;
  TempFolder temp;
  {
    // The inner scope destroys the manager and the catalog before the backup tree is removed.
    Engine catalog(temp.at("store"));
    CopyTasks tasks(catalog);
    ImportRequest first = importOf(temp, "card1", kLongJob, temp.folder("disk/a"));
    first.backupDestination = backup;
    const Progress running = tasks.start(first);
    ASSERT_TRUE(running.backup.has_value());
    EXPECT_EQ(running.backup->destination, backup);

    ImportRequest intoBackup = importOf(temp, "card2", 1, backup + "/sub");
    ::mkdir((backup + "/sub").c_str(), 0755);
    // Its main destination is free; only the backup folder, inside the running job's disk/a,
    // causes the clash.
    ImportRequest backupIntoRunning = importOf(temp, "card3", 1, temp.folder("disk/b"));
    backupIntoRunning.backupDestination = temp.folder("disk/a/copy");
    for (const ImportRequest* refused : {&intoBackup, &backupIntoRunning}) {
      ASSERT_TRUE(tasks.status(running.id).running) << "the first job ended too early for this test";
      EXPECT_EQ(refusal(tasks, *refused), "此任务与正在复制的目录重叠，请等待前一个任务完成");
    }
    tasks.stop(running.id);
    waitForAll(tasks);
  }
  testing::removeTree(backup);
}

TEST(CopyTasks, StatusFallsBackToTheNewestJobThenToIdle) {
  TempFolder temp;
  Engine catalog(temp.at("store"));
  CopyTasks tasks(catalog);
  // With no job known the answer is the catalog's own progress, which is still the default because
  // the catalog itself has run nothing.
  EXPECT_EQ(tasks.status(std::nullopt), Progress{});
  EXPECT_TRUE(tasks.statuses().empty());
  const Progress a = tasks.start(importOf(temp, "c1", 1, temp.folder("d1")));
  waitForAll(tasks);
  const Progress b = tasks.start(importOf(temp, "c2", 1, temp.folder("d2")));
  waitForAll(tasks);
  EXPECT_EQ(tasks.status(std::nullopt).id, b.id);
  // The fallback for an unknown id gives the newest job, not an error or an idle progress.
  EXPECT_EQ(tasks.status(std::string("no-such-job")).id, b.id);
  EXPECT_EQ(tasks.status(a.id).id, a.id);
  const auto listed = tasks.statuses();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, a.id);
  tasks.stop(std::string("no-such-job"));  // does nothing
}

TEST(CopyTasks, EndedJobsArePrunedPastTwentyAndArchivesReachTheCatalogFirst) {
  TempFolder temp;
  Engine catalog(temp.at("store"));
  CopyTasks tasks(catalog);
  // Atomic because the callback writes them on a job's thread while the test thread reads them.
  std::atomic<int> completions{0};
  std::atomic<bool> archivedBeforeCallback{true};
  tasks.setOnCompletion([&](const Progress& final) {
    // Looks in the catalog, not in the worker, so it fails if the callback runs before the
    // worker's archives are merged.
    bool found = false;
    for (const Archive& archive : catalog.archives()) found = found || archive.path == final.destination;
    if (!found) archivedBeforeCallback = false;
    ++completions;
  });
  std::vector<std::string> ids;
  for (int i = 0; i < 22; ++i) {
    ids.push_back(tasks.start(importOf(temp, "c" + std::to_string(i), 1, temp.folder("d" + std::to_string(i)))).id);
    // Ending each job before the next keeps the two-job limit out of play and leaves the oldest
    // job prunable at each registration.
    waitForAll(tasks);
  }
  // The last callback can still be running after waitForAll, and it uses the local counters, so
  // the test waits for the count itself.
  waitUntil([&] { return completions == 22; }, "22 completions");
  EXPECT_TRUE(archivedBeforeCallback);
  const auto listed = tasks.statuses();
  ASSERT_EQ(listed.size(), 20u);
  // The 21st start drops ids[0] and the 22nd drops ids[1], which leaves ids[2] to ids[21], 20
  // jobs.
  EXPECT_EQ(listed.front().id, ids[2]);
  EXPECT_EQ(listed.back().id, ids[21]);
  // Pruning forgets jobs, not archives: all 22 destinations stay in the catalog.
  EXPECT_EQ(catalog.archives().size(), 22u);
  // Workers keep their own data folders under tasks/.
  EXPECT_FALSE(contentsOf(joinPath(catalog.store(), "archives.json")).empty());
}

TEST(CopyTasks, ConcurrencyTwoJobsWhileStatusIsPolled) {
  TempFolder temp;
  Engine catalog(temp.at("store"));
  CopyTasks tasks(catalog);
  std::atomic<bool> done{false};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 3; ++i)
    pollers.emplace_back([&] {
      while (!done) {
        // A snapshot is copied under the engine's lock, so done and total belong to the same
        // moment even while the job advances.
        for (const Progress& p : tasks.statuses()) EXPECT_LE(p.done, p.total);
        tasks.status(std::nullopt);
        tasks.running();
      }
    });
  const ImportRequest a = importOf(temp, "ca", 60, temp.folder("da"));
  const ImportRequest b = importOf(temp, "cb", 60, temp.folder("db"));
  const Progress ja = tasks.start(a);
  const Progress jb = tasks.start(b);
  waitForAll(tasks);
  // Must be set before the joins, as the pollers loop until they see it. Leaving the test before
  // the joins would destroy joinable threads and end the program.
  done = true;
  for (auto& poller : pollers) poller.join();
  // Exactly 60 also shows that no photo was skipped or failed while the other job ran.
  EXPECT_EQ(tasks.status(ja.id).copied, 60);
  EXPECT_EQ(tasks.status(jb.id).copied, 60);
  for (const Photo& photo : b.photos)
    EXPECT_EQ(contentsOf(resolvedPath(temp.at("db/JPG/" + photo.name))), contentsOf(photo.path));
}

}  // namespace
}  // namespace tavrin
