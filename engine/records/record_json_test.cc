/*
 * Checks the JSON form of the records through the public encode and decode templates: what is
 * written, what is refused, and that a decoded record equals the one encoded. Most tests start
 * from samplePhoto or a literal text and compare whole records or expect Error. The last test
 * feeds the stored fuzz seeds to the fuzz target, so this program must be linked with the source
 * that defines it.
 */
#include "engine/records/record_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/records/file_stamp.h"

// Declared outside the namespace and with C linkage, to match the definition it links to.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tavrin {
namespace {

// Sets the six required fields and just one optional, sourceRoot; the tests below count on the
// other optionals being absent.
Photo samplePhoto() {
  Photo photo;
  photo.path = "/media/card/DCIM/100CANON/IMG_0001.CR3";
  photo.name = "IMG_0001.CR3";
  photo.kind = "RAW";
  photo.date = "2024-05-01 06:03:22";
  photo.camera = "Canon EOS R6 · 012345";
  photo.bytes = 25000000;
  photo.sourceRoot = "/media/card";
  return photo;
}

TEST(RecordJson, AbsentFieldsAreOmittedNeverNull) {
  const std::string text = encodeText(samplePhoto());
  for (const char* key : {"\"rating\"", "\"colorLabel\"", "\"tagReadStatus\"", "\"tagReadMessage\"", "\"relativePath\"",
                          "\"legacyRelativePath\""})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_EQ(text.find("null"), std::string::npos);
  // Spaced output would put a blank after the colon that follows a key. The sample's own texts
  // contain neither of these two patterns.
  EXPECT_EQ(text.find("\": "), std::string::npos) << "compact";
  EXPECT_EQ(text.find(", \""), std::string::npos) << "compact";
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(RecordJson, EveryRecordRoundTrips) {
  Photo photo = samplePhoto();
  photo.rating = 5;
  photo.colorLabel = "Red";
  photo.tagReadStatus = "read";
  photo.relativePath = "DCIM/IMG_0001.CR3";
  EXPECT_EQ(decodeText<Photo>(encodeText(photo)), photo);

  Progress progress;
  progress.id = "job";
  progress.destinations = std::vector<std::string>{"/a", "/b"};
  progress.errors = {"x：y（错误代码：POSIX 2）"};
  // A quarter has an exact binary form, so comparing with == is sound.
  progress.lastActivity = 1714543402.25;
  EXPECT_EQ(decodeText<Progress>(encodeText(progress)), progress);
  progress.verification = FolderVerification{2, 7, 1, 1, 0, {"/d/a.jpg"}, {"/d/b.jpg"}, {}};
  EXPECT_EQ(decodeText<Progress>(encodeText(progress)), progress);
  progress.verification.reset();
  progress.imageOnly = std::vector<ImageOnlyMatch>{{"/card/a.jpg", "/d/JPG/a.jpg"}};
  progress.sourceGone = "/media/u/EOS";
  progress.backup = BackupProgress{"/backup", 3, 1, 1, {"IMG_1.CR3：设备上没有空间（错误代码：POSIX 28）"}};
  EXPECT_EQ(decodeText<Progress>(encodeText(progress)), progress);

  DirectoryCompareReport report;
  report.rawRoot = "/r";
  report.rawMissing.push_back({"/r/a.cr3", "a.cr3", "RAW", "a.cr3", 3, "a"});
  report.jpgErrors.push_back({"/j/x", "无法读取"});
  EXPECT_EQ(decodeText<DirectoryCompareReport>(encodeText(report)), report);

  const std::map<std::string, ImportDestination> destinations{{"card", {"/dest", true}}};
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((decodeText<std::map<std::string, ImportDestination>>(encodeText(destinations))), destinations);

  const std::vector<NumberList> lists{{"ID", {"0001", "0002"}, "2024-05-01T06:03:22Z"}};
  EXPECT_EQ(decodeText<std::vector<NumberList>>(encodeText(lists)), lists);

  // 18446744073709551615 is the largest unsigned 64-bit number, which a signed reader would
  // refuse. The record is tried first without its sha256, then with one.
  CopyRecord record{{1, 2, 3, 4, 5, 6, 7}, "/d/x.jpg", {8, 18446744073709551615ull, 10, 11, 12, 13, 14}, std::nullopt};
  EXPECT_EQ(decodeText<CopyRecord>(encodeText(record)), record);
  record.sha256 = std::string(64, 'a');
  EXPECT_EQ(decodeText<CopyRecord>(encodeText(record)), record);
}

TEST(RecordJson, ReadingRules) {
  // Holds every required key except "date", without the outer braces, so that each case can add
  // its own date or leave it out. The empty camera shows that a required text may be empty.
  const std::string base = R"("path":"\/m\/a.jpg","name":"a.jpg","kind":"JPG","camera":"","bytes":12)";
  struct Case {
    const char* name;
    std::string json;
    bool reads;
  };
  const Case cases[] = {
      {"all required keys", "{" + base + R"(,"date":""})", true},
      {"null rating is absent", "{" + base + R"(,"date":"","rating":null})", true},
      {"unknown keys ignored", "{" + base + R"(,"date":"","extra":[1,{"x":null}]})", true},
      {"missing date", "{" + base + "}", false},
      {"null date", "{" + base + R"(,"date":null})", false},
      {"date of the wrong type", "{" + base + R"(,"date":3})", false},
      {"fractional integer", R"({"path":"p","name":"n","kind":"JPG","date":"","camera":"","bytes":1.5})", false},
      {"integer past 64 bits",
       R"({"path":"p","name":"n","kind":"JPG","date":"","camera":"","bytes":9223372036854775808})", false},
      {"integer as text", R"({"path":"p","name":"n","kind":"JPG","date":"","camera":"","bytes":"12"})", false},
      {"not an object", "[1]", false},
      {"truncated", "{" + base, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reads) {
      const Photo photo = decodeText<Photo>(c.json);
      // Every case that reads is built on `base`, so one expected path serves them all.
      EXPECT_EQ(photo.path, "/m/a.jpg") << "\\/ reads as /";
      EXPECT_FALSE(photo.rating.has_value());
    } else {
      EXPECT_THROW(decodeText<Photo>(c.json), Error);
    }
  }
}

TEST(RecordJson, ExportOptionsWithOnlyRequiredKeysAndIntegerQuality) {
  // The quality is an integer in the JSON and must still read as a real.
  const auto options = decodeText<ExportOptions>(R"({"format":"jpeg","maxEdge":2048,"quality":1})");
  EXPECT_EQ(options.quality, 1.0);
  EXPECT_EQ(options.maxEdge, 2048);
  EXPECT_FALSE(options.maxBytes || options.colorMode || options.sizeMode || options.maxWidth || options.maxHeight);
}

TEST(RecordJson, OneBadElementFailsTheWholeList) {
  // The second archive lacks "updated"; the first, though valid, must not be returned alone.
  EXPECT_THROW(decodeText<std::vector<Archive>>(
                   R"([{"path":"/a","name":"a","count":1,"updated":"t"},{"path":"/b","name":"b","count":1}])"),
               Error);
  EXPECT_THROW((decodeText<std::map<std::string, ImportDestination>>(R"({"k":{"path":"/a"}})")), Error);
}

TEST(RecordJson, EncodeGivesPlainValuesWithExactlyTheWrittenKeys) {
  const Json value = encode(samplePhoto());
  ASSERT_TRUE(value.is_object());
  // The six required keys plus sourceRoot.
  EXPECT_EQ(value.size(), 7u);
  EXPECT_EQ(value["bytes"], 25000000);
  EXPECT_FALSE(value.contains("rating"));
}

TEST(RecordJson, ErrorsCarryTheJsonDomain) {
  try {
    // Reading stops at "name", the first required key that is missing.
    decodeText<Archive>(R"({"path":"/a"})");
    FAIL() << "should not read";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "JSON");
    EXPECT_NE(error.message().find("未能读取数据"), std::string::npos);
  }
}

TEST(RecordJson, TextThatIsNotUtf8CannotBeEncoded) {
  Photo photo = samplePhoto();
  // The byte 0xFF occurs nowhere in UTF-8. The hex escape ends at the dot, which is not a hex
  // digit.
  photo.name = "bad\xff.jpg";
  EXPECT_THROW(encodeText(photo), Error);
}

TEST(RecordJson, EveryTruncationOfAProgressReadsOrFailsCleanly) {
  Progress progress;
  progress.id = "A";
  progress.errors = {"一", "二"};
  progress.destinations = std::vector<std::string>{"/目的地"};
  const std::string text = encodeText(progress);
  // Runs from the empty text to the one lacking only its closing brace, including cuts inside the
  // multi-byte characters. No proper prefix of an object is complete JSON, so each must throw.
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_THROW(decodeText<Progress>(text.substr(0, length)), Error);
  }
  EXPECT_EQ(decodeText<Progress>(text), progress);
}

}  // namespace
// The decoders' fuzz target on its seeds: every record form decodes or is refused cleanly, and
// reads back what it wrote.
TEST(RecordJson, FuzzSeedCorpusReplays) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS_DIR "/record_json")) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // The target returns 0 even for refused input; a failed round trip aborts the whole test
    // process instead.
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
    ++seeds;
  }
  // Without a minimum, an empty folder would let the test pass having replayed nothing.
  EXPECT_GE(seeds, 8);
}

}  // namespace tavrin
