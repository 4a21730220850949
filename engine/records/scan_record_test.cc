/*
 * Checks the JSON form of a scan record both ways: a full and a bare record must read back equal,
 * and cut, incomplete or wrongly typed input must throw Error.
 */
#include "engine/records/scan_record.h"

#include <gtest/gtest.h>

#include "engine/records/record_json.h"

namespace tavrin {
namespace {

// The stamp numbers 1 to 14 all differ, so two swapped stamp fields would break the comparison.
// Only tagReadMessage is absent.
ScanRecord fullRecord() {
  return ScanRecord{{1, 2, 3, 4, 5, 6, 7},
                    "2024-05-01 14:03:22",
                    "Canon EOS R6 · 093022004357",
                    FileStamp{8, 9, 10, 11, 12, 13, 14},
                    5,
                    "Red",
                    "read",
                    std::nullopt};
}

TEST(ScanRecord, JsonFormOmitsAbsentFieldsAndReadsBack) {
  const ScanRecord record = fullRecord();
  EXPECT_EQ(decodeText<ScanRecord>(encodeText(record)), record);
  const ScanRecord bare{{1, 2, 3, 4, 5, 6, 7}, "",           "",           std::nullopt,
                        std::nullopt,          std::nullopt, std::nullopt, std::nullopt};
  // Compared as exact text: keys come sorted by name, an empty date or camera is still written,
  // and the five absent optionals leave no key.
  EXPECT_EQ(encodeText(bare),
            R"({"camera":"","date":"","stamp":{"changed":6,"changedNS":7,"device":1,"inode":2,"modified":4,)"
            R"("modifiedNS":5,"size":3}})");
  EXPECT_EQ(decodeText<ScanRecord>(encodeText(bare)), bare);
  EXPECT_EQ(decodeText<ScanRecord>(R"({"stamp":{"changed":6,"changedNS":7,"device":1,"inode":2,"modified":4,)"
                                   R"("modifiedNS":5,"size":3},"date":"","camera":"","sidecarStamp":null,)"
                                   R"("rating":null,"other":1})"),
            bare)
      << "null reads as absent, unknown keys are ignored";
}

TEST(ScanRecord, EveryTruncationFailsCleanly) {
  const std::string text = encodeText(fullRecord());
  // Stops one short of the full text; each shorter prefix lacks the closing brace, starting with
  // the empty text.
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_THROW(decodeText<ScanRecord>(text.substr(0, length)), Error);
  }
  for (const char* key : {"stamp", "date", "camera"}) {
    SCOPED_TRACE(key);
    Json value = parseJson(text);
    // Erased from a fresh parse each time, so exactly one field is missing.
    value.erase(key);
    EXPECT_THROW(decodeValue<ScanRecord>(value), Error) << "required";
  }
  Json wrongType = parseJson(text);
  wrongType["rating"] = "5";
  EXPECT_THROW(decodeValue<ScanRecord>(wrongType), Error);
}

}  // namespace
}  // namespace tavrin
