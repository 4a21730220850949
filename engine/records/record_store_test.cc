#include "engine/records/record_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/sha256.h"
#include "engine/records/file_stamp.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

CopyRecord sampleRecord(const std::string& destination) {
  return CopyRecord{{1, 2, 3, 4, 5, 6, 7}, destination, {8, 9, 10, 11, 12, 13, 14}, std::nullopt};
}

TEST(RecordStore, CacheUrlHashesTheCompactKeyList) {
  const std::string url = cacheURL("/c", "copy", {"/a/x.jpg", "/b/x.jpg"});
  EXPECT_EQ(url, "/c/copy/" + sha256Hex(R"(["/a/x.jpg","/b/x.jpg"])") + ".json");
  EXPECT_EQ(url, cacheURL("/c", "copy", {"/a/x.jpg", "/b/x.jpg"}));
  EXPECT_NE(url, cacheURL("/c", "copy", {"/b/x.jpg", "/a/x.jpg"}));
  const std::string name = lastComponent(url);
  EXPECT_EQ(name.size(), 64u + 5u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 64u);
}

TEST(RecordStore, CacheUrlNamesEveryKeyAsItsJsonDoes) {
  // The usual keys skip the JSON writer; the file names must stay what the writer gives.
  const std::vector<std::vector<std::string>> keys = {
      {},
      {""},
      {"/card/DCIM/100CANON/IMG_0001.JPG"},
      {"/照片/婚礼 2026/IMG_0001.CR3", "/b/x.jpg"},
      {"/a/\"quoted\".jpg"},
      {"/a/back\\slash.jpg"},
      {"/a/tab\there.jpg", "/a/del\x7f.jpg"},
      {"/a/\x01.jpg"},
      {"/a/\xe2\x82.jpg"},      // a cut-off sequence: not UTF-8
      {"/a/\xed\xa0\x80.jpg"},  // an encoded surrogate: not UTF-8
      {"/a/\xc0\xaf.jpg"},      // an overlong "/": not UTF-8
      {"/a/\xf0\x9f\x93\xb7.jpg"},
  };
  for (const std::vector<std::string>& key : keys) {
    std::string json;
    try {
      json = dumpJson(Json(key));
    } catch (const Error&) {
      json.clear();
    }
    EXPECT_EQ(cacheURL("/c", "scan", key), "/c/scan/" + sha256Hex(json) + ".json") << ::testing::PrintToString(key);
  }
}

TEST(RecordStore, RememberCreatesMissingFoldersAndReadsBack) {
  TempFolder temp;
  const std::string location = cacheURL(temp.at("deep/cache"), "copy", {"a", "b"});
  remember(sampleRecord("/d/x.jpg"), location);
  EXPECT_EQ(readRecord<CopyRecord>(location), sampleRecord("/d/x.jpg"));
  remember(sampleRecord("/d/y.jpg"), location);
  EXPECT_EQ(readRecord<CopyRecord>(location), sampleRecord("/d/y.jpg")) << "newer record replaces";
}

TEST(RecordStore, DamagedRecordsReadAsNoneAndAreReplaced) {
  TempFolder temp;
  const std::string location = temp.at("copy/k.json");
  const std::string good = encodeText(sampleRecord("/d/x.jpg"));
  for (const std::string& damaged : {std::string("{}"), good.substr(0, good.size() / 2), std::string("")}) {
    SCOPED_TRACE(damaged);
    temp.write("copy/k.json", damaged);
    EXPECT_FALSE(readRecord<CopyRecord>(location).has_value());
    remember(sampleRecord("/d/x.jpg"), location);
    EXPECT_TRUE(readRecord<CopyRecord>(location).has_value());
  }
  EXPECT_FALSE(readRecord<CopyRecord>(temp.at("copy/missing.json")).has_value());
}

TEST(RecordStore, EveryTruncationOfARecordFileReadsAsNoRecord) {
  TempFolder temp;
  const std::string good = encodeText(sampleRecord("/d/同名文件/x.jpg"));
  for (std::size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(readRecord<CopyRecord>(temp.write("copy/k.json", good.substr(0, length))).has_value());
  }
  EXPECT_TRUE(readRecord<CopyRecord>(temp.write("copy/k.json", good)).has_value());
}

TEST(RecordStore, RememberIntoAReadOnlyFolderFailsSilently) {
  TempFolder temp;
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  const std::string folder = temp.folder("ro");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string location = folder + "/copy/k.json";
  {
    testing::AsOrdinaryUser ordinary;  // root would write anyway
    remember(sampleRecord("/d/x.jpg"), location);
  }
  EXPECT_FALSE(readRecord<CopyRecord>(location).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder + "/copy"));
}

TEST(RecordStore, RememberBesideAFileInTheWayFailsSilently) {
  // Works as root too: a file where the folder should be cannot be made into a folder.
  TempFolder temp;
  temp.write("cache", "not a folder");
  const std::string location = temp.at("cache/copy/k.json");
  remember(sampleRecord("/d/x.jpg"), location);
  EXPECT_FALSE(readRecord<CopyRecord>(location).has_value());
}

TEST(RecordStore, RememberLeavesNoTemporaryFiles) {
  TempFolder temp;
  const std::string location = temp.at("copy/k.json");
  for (int i = 0; i < 3; ++i) remember(sampleRecord("/d/x.jpg"), location);
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(temp.at("copy"))) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace tavrin
