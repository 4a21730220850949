/*
 * Drives the archive index through Engine and checks both the list it returns and the bytes of
 * archives.json. Every test gets its own fixture, so the entries a test finds are those it wrote
 * itself. Together the tests pin down the order, how paths are matched, what a refused path leaves
 * behind, and that parallel writers do not overwrite each other's entries.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "engine/base/error.h"
#include "engine/engine.h"
#include "engine/records/record_json.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

class Archives : public ::testing::Test {
 protected:
  std::string indexPath() const { return temp.at("store/archives.json"); }

  std::vector<std::string> paths() {
    std::vector<std::string> listed;
    for (const Archive& archive : engine.archives()) listed.push_back(archive.path);
    return listed;
  }

  // Declared before the engine, whose initializer needs its path; members are destroyed in
  // reverse, so the engine goes before the folder.
  TempFolder temp;
  Engine engine{temp.at("store")};
};

TEST_F(Archives, NoFileIsAnEmptyIndexAndRemovingWritesAnEmptyArray) {
  EXPECT_TRUE(engine.archives().empty());
  EXPECT_NE(::access(indexPath().c_str(), F_OK), 0) << "reading writes nothing";
  engine.removeArchive("/media/disk/Wedding");
  EXPECT_EQ(contentsOf(indexPath()), "[]");
}

TEST_F(Archives, RecordingAgainMovesTheFolderUpWithTheNewCountAndTime) {
  // Seeded directly with an old fixed time, so a changed timestamp shows without waiting for the
  // clock to move on.
  temp.write("store/archives.json", encodeText(std::vector<Archive>{{"/p/A", "A", 10, "2020-01-01T00:00:00Z"},
                                                                    {"/p/B", "B", 20, "2020-01-01T00:00:00Z"}}));
  engine.saveArchive("/p/B", 25);
  const std::vector<Archive> index = engine.archives();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].path, "/p/B");
  EXPECT_EQ(index[0].count, 25);
  // Timestamps of this fixed-width form sort as text in time order, so a plain string comparison
  // is enough.
  EXPECT_GT(index[0].updated, "2020-01-01T00:00:00Z");
  EXPECT_EQ(index[0].updated.size(), 20u) << index[0].updated;
  EXPECT_EQ(index[1], (Archive{"/p/A", "A", 10, "2020-01-01T00:00:00Z"})) << "the others are untouched";
  engine.saveArchive("/p/C", 0);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/p/C", "/p/B", "/p/A"})) << "newest first";
}

TEST_F(Archives, PathsCompareAsCanonicalTextWithoutPathRules) {
  engine.saveArchive("/media/Disk/A", 1);
  engine.saveArchive("/media/Disk/A/", 2);
  engine.saveArchive("/media/Disk/./A", 3);
  engine.saveArchive("/media/disk/A", 4);
  const std::vector<Archive> index = engine.archives();
  ASSERT_EQ(index.size(), 4u) << "two spellings of one folder are two entries";
  for (const Archive& archive : index) EXPECT_EQ(archive.name, "A") << archive.path;

  // The first spelling uses one code point for the accented letter, the second a plain e plus a
  // combining accent. The first save takes the index from 4 to 5 entries; the second replaces that
  // entry, so it stays at 5.
  engine.saveArchive("/media/Caf\u00e9", 5);
  engine.saveArchive("/media/Cafe\u0301", 6);
  EXPECT_EQ(engine.archives().size(), 5u) << "canonically equal spellings are one entry";
  EXPECT_EQ(engine.archives()[0].path, "/media/Cafe\u0301") << "kept as last given";
  EXPECT_EQ(engine.archives()[0].count, 6);
  engine.removeArchive("/media/Caf\u00e9");
  EXPECT_EQ(engine.archives().size(), 4u);
}

TEST_F(Archives, NameIsTheLastComponent) {
  const std::map<std::string, std::string> cases{
      {"/Volumes/Disk/Wedding/", "Wedding"},
      {"/run/media/u/EOS_DIGITAL", "EOS_DIGITAL"},
      {"/home/u/照片库//", "照片库"},
      {"relative", "relative"},
      {"/", "/"},
  };
  for (const auto& [path, name] : cases) {
    engine.saveArchive(path, 1);
    // Each save puts its entry at the front, so position 0 is the path just recorded.
    EXPECT_EQ(engine.archives().at(0).name, name) << path;
  }
}

TEST_F(Archives, RemovingDropsOnlyThatPath) {
  engine.saveArchive("/p/A", 1);
  engine.saveArchive("/p/B", 2);
  const std::vector<Archive> before = engine.archives();
  engine.removeArchive("/p/C");
  // The trailing slash makes this a different text from the recorded "/p/A", so nothing may be
  // dropped.
  engine.removeArchive("/p/A/");
  EXPECT_EQ(engine.archives(), before);
  engine.removeArchive("/p/A");
  EXPECT_EQ(paths(), std::vector<std::string>{"/p/B"});
}

TEST_F(Archives, BadPathsAreRefusedAndNothingIsWritten) {
  engine.saveArchive("/p/A", 1);
  const std::string before = contentsOf(indexPath());
  try {
    engine.saveArchive("", 1);
    ADD_FAILURE() << "an empty path was recorded";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "请选择照片库");
  }
  // A Linux file name need not be UTF-8, but JSON text must be.
  EXPECT_THROW(engine.saveArchive("/p/\xff", 1), Error);
  // Checked after both refusals: neither the empty path nor the one with invalid UTF-8 may have
  // changed a byte.
  EXPECT_EQ(contentsOf(indexPath()), before);
}

TEST_F(Archives, RecordingCreatesAMissingDataFolder) {
  testing::removeTree(engine.store());
  engine.saveArchive("/p/A", 1);
  EXPECT_EQ(paths(), std::vector<std::string>{"/p/A"});
}

TEST_F(Archives, ConcurrentRecordingLosesNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The count encodes who wrote the entry: thread 2 at step 7 stores 2007, which the check
        // below splits back into 2 and 7. This works while kEach stays at or below 1000.
        engine.saveArchive("/t" + std::to_string(t) + "/" + std::to_string(i), t * 1000 + i);
        // Readers and the other file under the same lock run in between.
        engine.archives();
        // True for i = 0, 10 and 20, so each thread saves three number lists, 12 in all.
        if (i % 10 == 0) engine.saveNumberList({std::to_string(t), std::to_string(i)});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<Archive> index = engine.archives();
  // A read-change-write cycle that overlapped another would drop entries and leave fewer than 4 *
  // 30 = 120.
  ASSERT_EQ(index.size(), static_cast<std::size_t>(kThreads * kEach));
  std::map<int, int> lastSeen;  // per thread, the index of the entry seen last going down
  for (const Archive& archive : index) {
    const int t = static_cast<int>(archive.count / 1000);
    const int i = static_cast<int>(archive.count % 1000);
    EXPECT_EQ(archive.path, "/t" + std::to_string(t) + "/" + std::to_string(i));
    // Threads interleave freely, but each one records in rising order, so going down the list its
    // steps must read 29, 28 and so on to 0. The first entry met for a thread has nothing to
    // compare with.
    if (lastSeen.count(t) != 0) {
      EXPECT_EQ(i, lastSeen[t] - 1) << "each thread's folders newest first";
    }
    lastSeen[t] = i;
  }
  EXPECT_EQ(engine.numberHistory().size(), static_cast<std::size_t>(kThreads * 3));
}

}  // namespace
}  // namespace tavrin
