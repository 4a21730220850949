/*
 * Checks which files the upkeep of the data folder removes, counts and leaves alone. The tests set
 * modification times back instead of waiting, since that time is what the code reads as last seen.
 * Ages are built from the engine's own constants where the limit matters, so the tests follow a
 * change of those periods.
 */
#include "engine/records/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "engine/records/scan_record.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// Sets access and modification time alike, counted back from now in whole seconds.
void ageBy(const std::string& path, std::chrono::seconds age) {
  const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(age.count());
  const struct timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A failed stat is reported but does not stop the test; the time returned is then 0.
std::time_t modified(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtime;
}

// Sets up one file for each reason to stay or go, forgets by age first and then clears with age
// zero. The age used is 181 days, one past the 180 that records are kept.
TEST(DataFolder, OnlyScanRecordsLongUnseenAreForgottenAndCopyRecordsStay) {
  TempFolder store;
  const std::string cache = store.at("verified-cache-v1");
  const std::chrono::seconds longAgo = kScanRecordsKeptFor + std::chrono::hours(24);
  const std::string staleScan = store.write("verified-cache-v1/" + std::string(kScanCacheKind) + "/a.json", "{}");
  const std::string staleTags = store.write("verified-cache-v1/" + std::string(kScanTagsCacheKind) + "/b.json", "{}");
  const std::string freshScan = store.write("verified-cache-v1/" + std::string(kScanCacheKind) + "/c.json", "{}");
  const std::string oldCopy = store.write("verified-cache-v1/copy/d.json", "{}");
  const std::string stranger = store.write("verified-cache-v1/" + std::string(kScanCacheKind) + "/notes.txt", "x");
  store.write("last-job.json", "{}");
  // The copy record and the text file are aged too, so it is their folder and their name that
  // spare them, not their time.
  for (const std::string& path : {staleScan, staleTags, oldCopy, stranger}) ageBy(path, longAgo);

  const DataFolderUsage before = dataFolderUsage(store.path(), cache);
  EXPECT_EQ(before.total.files, 6);
  // Three records and the text file: usage counts every file in the scan folders, also one that
  // clearing leaves behind.
  EXPECT_EQ(before.scanCaches.files, 4);
  EXPECT_EQ(before.copyRecords.files, 1);
  EXPECT_GT(before.total.bytes, 0);

  EXPECT_EQ(forgetScanRecords(cache, kScanRecordsKeptFor), 2);
  EXPECT_FALSE(std::filesystem::exists(staleScan));
  EXPECT_FALSE(std::filesystem::exists(staleTags));
  EXPECT_TRUE(std::filesystem::exists(freshScan));
  EXPECT_TRUE(std::filesystem::exists(oldCopy));
  EXPECT_TRUE(std::filesystem::exists(stranger));

  // Clearing takes every scan record, still never a copy record.
  EXPECT_EQ(forgetScanRecords(cache, std::chrono::seconds(0)), 1);
  EXPECT_TRUE(std::filesystem::exists(oldCopy));
  const DataFolderUsage after = dataFolderUsage(store.path(), cache);
  EXPECT_EQ(after.scanCaches.files, 1);  // the file the cache never wrote
  EXPECT_EQ(after.copyRecords.files, 1);
}

// Neither call may throw or report an error on a data folder that does not exist yet.
TEST(DataFolder, AMissingFolderIsEmpty) {
  TempFolder store;
  const DataFolderUsage usage = dataFolderUsage(store.at("none"), store.at("none/cache"));
  EXPECT_EQ(usage.total.files, 0);
  EXPECT_EQ(forgetScanRecords(store.at("none/cache"), std::chrono::seconds(0)), 0);
}

// Ten days is within the 30-day interval, so the time must stay exactly as set. At 31 days the
// mark is renewed to now.
TEST(DataFolder, AScanRecordInUseIsMarkedSeenAtMostOnceAMonth) {
  TempFolder store;
  const std::string record = store.write("cache/scan/a.json", "{}");
  ageBy(record, std::chrono::hours(24 * 10));
  const std::time_t tenDays = modified(record);
  markScanRecordSeen(record);
  EXPECT_EQ(modified(record), tenDays) << "a recent mark is left as it is";
  ageBy(record, kScanRecordSeenMarkEvery + std::chrono::hours(24));
  markScanRecordSeen(record);
  // The minute of slack allows for a slow run between the marking and this check.
  EXPECT_GE(modified(record), std::time(nullptr) - 60);
}

}  // namespace
}  // namespace tavrin
