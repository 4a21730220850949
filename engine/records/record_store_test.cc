/*
 * Checks that a record's file name follows from its key list, that readRecord gives back what
 * remember stored, and that damaged or unwritable files end as no record instead of an error. The
 * last test sets two readers of a copy record side by side: readWrittenCopyRecord, which may
 * refuse a text, and decodeText, which decides. What the first accepts the second must read alike,
 * and readRecord, which tries them in that order, must agree with decodeText on the edited texts.
 */
#include "engine/records/record_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "engine/base/sha256.h"
#include "engine/records/file_stamp.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// The fourteen stamp numbers all differ, so a reader that swaps two fields, or the source and
// target stamps, cannot return an equal record.
CopyRecord sampleRecord(const std::string& destination) {
  return CopyRecord{{1, 2, 3, 4, 5, 6, 7}, destination, {8, 9, 10, 11, 12, 13, 14}, std::nullopt};
}

TEST(RecordStore, CacheUrlHashesTheCompactKeyList) {
  const std::string url = cacheURL("/c", "copy", {"/a/x.jpg", "/b/x.jpg"});
  EXPECT_EQ(url, "/c/copy/" + sha256Hex(R"(["/a/x.jpg","/b/x.jpg"])") + ".json");
  EXPECT_EQ(url, cacheURL("/c", "copy", {"/a/x.jpg", "/b/x.jpg"}));
  EXPECT_NE(url, cacheURL("/c", "copy", {"/b/x.jpg", "/a/x.jpg"}));
  const std::string name = lastComponent(url);
  // 64 hex digits plus the five characters of ".json" make 69, and the first character that is no
  // lower-case hex digit must be the dot at index 64.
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
  // The expected name is built the long way, through dumpJson. When that throws, the text is
  // emptied and the name must be the hash of zero bytes: cacheURL has to answer even for a key
  // without a JSON form.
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
  // Three kinds of damage: JSON without the record's fields, JSON cut in half, and an empty file.
  // Each round then stores a good record over it, because a bad cache file must not block its own
  // replacement.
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
  // Covers each proper prefix, from 0 bytes to one short of the whole; the multi-byte destination
  // makes some cuts fall inside a character. It also holds encodeText to ending at the closing
  // brace: with a newline after it, the prefix lacking only that newline would still parse.
  for (std::size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(readRecord<CopyRecord>(temp.write("copy/k.json", good.substr(0, length))).has_value());
  }
  EXPECT_TRUE(readRecord<CopyRecord>(temp.write("copy/k.json", good)).has_value());
}

TEST(RecordStore, RememberIntoAReadOnlyFolderFailsSilently) {
  TempFolder temp;
  // Lets the ordinary user pass through the temporary folder, so that the write is stopped by the
  // 0555 folder and not already on the way there.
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
  // An atomic write renames a temporary file into place. Counting entries of whatever name finds a
  // leftover without knowing how temporaries are called: three writes to one location must end as
  // one file.
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(temp.at("copy"))) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(RecordStore, CopyRecordsAreReadAsTheJsonReadingReadsThem) {
  constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::string digest(64, 'a');
  const CopyRecord records[] = {
      sampleRecord("/d/x.jpg"),
      {{0, 0, 0, 0, 0, 0, 0},
       "/照片/婚礼 2026/IMG_0001.CR3",
       {kMaxUnsigned, kMaxUnsigned, kMax, -1, 999999999, -86400, 0},
       digest},
      {{1, 2, kMin, kMin, 5, 6, 7}, "/d/y.jpg", {8, 9, 10, 11, 12, 13, 14}, digest},
      {{1, 2, 3, 4, 5, 6, 7}, "/d/\"quoted\" and back\\slash.jpg", {8, 9, 10, 11, 12, 13, 14}, digest},
      {{1, 2, 3, 4, 5, 6, 7}, "/d/tab\t.jpg", {8, 9, 10, 11, 12, 13, 14}, std::nullopt},
      {{1, 2, 3, 4, 5, 6, 7}, "", {8, 9, 10, 11, 12, 13, 14}, ""},
  };
  TempFolder temp;
  for (const CopyRecord& record : records) {
    SCOPED_TRACE(record.destination);
    const std::string text = encodeText(record);
    const auto quick = readWrittenCopyRecord(text);
    if (quick) {
      EXPECT_EQ(*quick, record);
    }
    EXPECT_EQ(readRecord<CopyRecord>(temp.write("copy/r.json", text)), record);
  }
  EXPECT_TRUE(readWrittenCopyRecord(encodeText(records[0]))) << "the usual record takes the quick path";
  EXPECT_TRUE(readWrittenCopyRecord(encodeText(records[1])));

  // Whatever the quick path accepts, the JSON reading reads the same; what it refuses is left
  // to the JSON reading, which decides.
  const std::string good = encodeText(records[1]);
  std::vector<std::string> texts = {
      good + " ",
      " " + good,
      good + "\n",
      good + "{}",
      "{\"destination\":\"/a\",\"source\":{\"changed\":1,\"changedNS\":2,\"device\":3,\"inode\":4,\"modified\":5,"
      "\"modifiedNS\":6,\"size\":7},\"target\":{\"changed\":1,\"changedNS\":2,\"device\":3,\"inode\":4,\"modified\":5,"
      "\"modifiedNS\":6,\"size\":7}}",
  };
  // Taken from the back, so the hand-written record must stay last in the list. It is a copy
  // because texts grows below, and a reallocation would leave a reference dangling.
  const std::string base = texts.back();
  // Each pair is a text to find in base and its replacement, applied to the first match. "size":7
  // with two closing braces occurs only at the end, so it edits the target stamp; "device":3 alone
  // meets the source stamp first. Some numbers lie just past a limit: 9223372036854775808 is one
  // above the signed 64-bit maximum, 18446744073709551616 one above the unsigned.
  const std::pair<std::string, std::string> edits[] = {
      {"\"size\":7}}", "\"size\":7.0}}"},
      {"\"size\":7}}", "\"size\":7e0}}"},
      {"\"size\":7}}", "\"size\":07}}"},
      {"\"size\":7}}", "\"size\":-0}}"},
      {"\"size\":7}}", "\"size\":-9223372036854775808}}"},
      {"\"size\":7}}", "\"size\":9223372036854775808}}"},
      {"\"size\":7}}", "\"size\":18446744073709551616}}"},
      {"\"device\":3,\"inode\":4,\"modified\":5,\"modifiedNS\":6,\"size\":7}}",
       "\"device\":18446744073709551615,\"inode\":4,\"modified\":5,\"modifiedNS\":6,\"size\":7}}"},
      {"\"device\":3", "\"device\":-3"},
      {"\"size\":7}}", "\"size\":7,\"extra\":1}}"},
      {"\"size\":7}}", "\"size\":null}}"},
      {"\"size\":7}}", "}}"},
      {"\"/a\"", "\"/\\u00e9\""},
      {"\"/a\"", "\"/\xc3\xa9\""},
      {"\"/a\"", "\"/\xc3\""},
      {"\"/a\"", "\"/\x01\""},
      {"\"/a\"", "\"/\xed\xa0\x80\""},
      {"\"/a\"", "\"/\x7f\""},
      {"\"/a\"", "null"},
      {"\"/a\"", "1"},
      {"\"/a\",", "\"/a\",\"sha256\":\"f\","},
      {"\"/a\",", "\"/a\",\"sha256\":null,"},
      {"\"/a\",", "\"/a\",\"sha256\":7,"},
      {"{\"destination\":\"/a\",", "{\"destination\":\"/a\",\"destination\":\"/b\","},
      {"\"changed\":1", "\"changed\": 1"},
  };
  for (const auto& [from, to] : edits) {
    // Starts again from base, so each text carries one edit. The assertion keeps a pair that no
    // longer matches from passing unnoticed.
    std::string text = base;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    texts.push_back(text.replace(at, from.size(), to));
  }
  for (std::size_t length = 0; length < good.size(); ++length) texts.push_back(good.substr(0, length));

  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Stays empty when decodeText throws, so comparing the two optionals at the end covers
    // refusals too: readRecord must then return nothing.
    std::optional<CopyRecord> decoded;
    try {
      decoded = decodeText<CopyRecord>(text);
    } catch (const Error&) {
    }
    if (const auto quick = readWrittenCopyRecord(text)) {
      // The quick path may be stricter than the JSON reading but never looser: a text that only it
      // accepts fails here.
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*quick, *decoded);
    }
    EXPECT_EQ(readRecord<CopyRecord>(temp.write("copy/r.json", text)), decoded);
  }
  EXPECT_TRUE(readWrittenCopyRecord(base)) << "no digest: a record written before digests were kept";
  std::string accented = base;
  accented.replace(accented.find("\"/a\""), 4, "\"/\xc3\xa9\"");
  EXPECT_TRUE(readWrittenCopyRecord(accented)) << "UTF-8 as the writer leaves it";
}

}  // namespace
}  // namespace tavrin
