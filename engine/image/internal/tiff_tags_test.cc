/*
 * Builds small TIFF blocks in memory and checks what readTiffTags makes of them. TiffWriter lays
 * out a valid block in either byte order, and some cases then overwrite or cut bytes at computed
 * offsets to break one rule at a time. A table pairs each block with the tags expected or with a
 * decline, and a second test cuts one block at each shorter length. The patched offsets depend on
 * the writer's layout, so a change there has to be carried into them.
 */
#include "engine/image/internal/tiff_tags.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

// A TIFF block laid out as cameras write it: header, first directory, Exif directory, values.
class TiffWriter {
 public:
  struct Tag {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string value;  // in the block's byte order; more than 4 bytes go to the value area
  };

  explicit TiffWriter(bool bigEndian) : bigEndian_(bigEndian) {}

  // Keeps only the low 16 bits. 0x0112 becomes 01 12 in a big-endian block and 12 01 in a
  // little-endian one.
  std::string u16(std::uint32_t v) const {
    const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v);
    return bigEndian_ ? std::string{hi, lo} : std::string{lo, hi};
  }
  std::string u32(std::uint32_t v) const {
    return bigEndian_ ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
  }
  // The count includes the closing NUL, so "D5" counts 3 and still fits in the entry, while
  // "Canon" counts 6 and goes to the value area.
  Tag ascii(std::uint16_t tag, std::string_view text) const {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), std::string(text) + '\0'};
  }
  Tag shortTag(std::uint16_t tag, std::uint16_t v) const { return {tag, 3, 1, u16(v)}; }
  Tag longTag(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, u32(v)}; }

  // With `exif`, an Exif pointer follows the first directory's tags, then `afterExif`.
  std::string block(std::vector<Tag> first, const std::optional<std::vector<Tag>>& exif = std::nullopt,
                    const std::vector<Tag>& afterExif = {}) const {
    // A directory takes 2 bytes for its count, 12 per entry and 4 for the next directory's offset.
    // The sizes are worked out before the pointer is added, hence the extra 1. Three tags plus the
    // pointer give 54 bytes, so the Exif directory starts at 62; with two tags of its own it takes
    // 30, and values start at 92.
    const std::size_t firstSize = 2 + 12 * (first.size() + afterExif.size() + (exif ? 1 : 0)) + 4;
    const std::size_t exifAt = 8 + firstSize;
    const std::size_t valuesAt = exifAt + (exif ? 2 + 12 * exif->size() + 4 : 0);
    if (exif) first.push_back(longTag(0x8769, static_cast<std::uint32_t>(exifAt)));
    first.insert(first.end(), afterExif.begin(), afterExif.end());
    // Shared by both directory calls, so offsets keep counting up across them; it may be appended
    // to the block only after both have run.
    std::string values;
    auto directory = [&](const std::vector<Tag>& tags) {
      std::string out = u16(static_cast<std::uint32_t>(tags.size()));
      for (const Tag& tag : tags) {
        out += u16(tag.tag) + u16(tag.type) + u32(tag.count);
        // Placement goes by the bytes given, but readText goes by the count: for an ASCII tag both
        // must fall on the same side of 4.
        if (tag.value.size() <= 4) {
          out += tag.value + std::string(4 - tag.value.size(), '\0');
        } else {
          out += u32(static_cast<std::uint32_t>(valuesAt + values.size()));
          values += tag.value;
        }
      }
      return out + u32(0);
    };
    std::string out = (bigEndian_ ? std::string("MM\0*", 4) : std::string("II*\0", 4)) + u32(8) + directory(first);
    if (exif) out += directory(*exif);
    return out + values;
  }

 private:
  bool bigEndian_;
};

// Cases fill this by position: {{}, {}, {}, 8} expects an orientation of 8 and no texts.
struct Expected {
  std::optional<std::string> model;
  std::optional<std::string> dateTimeOriginal;
  std::optional<std::string> bodySerialNumber;
  std::optional<std::uint32_t> orientation;
};

TEST(TiffTags, ReadsTheWantedTagsOrDeclines) {
  const TiffWriter mm(true);
  const TiffWriter ii(false);
  const std::string date = "2024:05:01 14:03:22";
  const auto full = [&](const TiffWriter& w) {
    return w.block({w.ascii(0x010F, "Canon"), w.ascii(0x0110, "Canon EOS R6"), w.shortTag(0x0112, 6)},
                   std::vector{w.ascii(0x9003, date), w.ascii(0xA431, "093022004357")});
  };
  const Expected all{"Canon EOS R6", date, "093022004357", 6};

  std::string outOfBoundsValue = mm.block({}, std::vector{mm.ascii(0x9003, date)});
  // The date's 20 bytes start at 44 in a block of 64; after the cut only 16 of them are left.
  outOfBoundsValue.resize(outOfBoundsValue.size() - 4);  // the value runs past the end
  std::string zeroValueOffset = mm.block({}, std::vector{mm.ascii(0x9003, date)});
  // Byte 36 is the value field of the only Exif entry: the Exif directory starts at 26, its entry
  // at 28, the field 8 further on.
  zeroValueOffset.replace(8 + 2 + 12 + 4 + 2 + 8, 4, mm.u32(0));  // exiv2 blanks such a value
  std::string firstOutside = mm.block({mm.ascii(0x0110, "X")});
  firstOutside.replace(4, 4, mm.u32(static_cast<std::uint32_t>(firstOutside.size())));
  std::string exifOutside = mm.block({}, std::vector{mm.ascii(0x9003, date)});
  // Byte 18 is the value field of the Exif pointer, the first directory's only entry.
  exifOutside.replace(8 + 2 + 8, 4, mm.u32(0x10000));
  std::string exifIsFirst = mm.block({}, std::vector{mm.ascii(0x9003, date)});
  exifIsFirst.replace(8 + 2 + 8, 4, mm.u32(8));
  // One entry above the limit of 256, in a block that is otherwise complete, so only the count can
  // cause the decline.
  std::vector<TiffWriter::Tag> tooMany(257, mm.shortTag(0x0001, 0));
  // The offset is never followed; only the entry's place before or after the Exif pointer matters.
  std::vector<TiffWriter::Tag> gpsFirst{mm.longTag(0x8825, 0x30)};

  const struct {
    const char* name;
    std::string block;
    // Expected{} differs from absent: the block is accepted but yields no wanted tag.
    std::optional<Expected> expected;  // absent: declined
  } cases[] = {
      {"big-endian", full(mm), all},
      {"little-endian", full(ii), all},
      {"inline text of up to 4 bytes", ii.block({ii.ascii(0x0110, "D5")}), Expected{"D5", {}, {}, {}}},
      {"text cut at its first NUL", mm.block({{0x0110, 2, 10, std::string("Canon\0junk", 10)}}),
       Expected{"Canon", {}, {}, {}}},
      {"text without a NUL", mm.block({{0x0110, 2, 6, "Nikon1"}}), Expected{"Nikon1", {}, {}, {}}},
      {"model stored as bytes is absent", mm.block({{0x0110, 7, 6, "Canon\0"}}), Expected{}},
      {"orientation as SHORT", ii.block({ii.shortTag(0x0112, 8)}), Expected{{}, {}, {}, 8}},
      {"orientation as LONG", mm.block({mm.longTag(0x0112, 3)}), Expected{{}, {}, {}, 3}},
      {"orientation as SLONG", ii.block({{0x0112, 9, 1, ii.u32(1)}}), Expected{{}, {}, {}, 1}},
      {"orientation as BYTE", ii.block({{0x0112, 1, 1, "\x05"}}), Expected{{}, {}, {}, 5}},
      {"negative orientation", mm.block({{0x0112, 8, 1, mm.u16(0xFFFF)}}), Expected{{}, {}, {}, 0xFFFF}},
      {"orientation out of range is kept for the caller", mm.block({mm.shortTag(0x0112, 9)}), Expected{{}, {}, {}, 9}},
      {"no Exif directory", mm.block({mm.ascii(0x0110, "Canon EOS R6")}), Expected{"Canon EOS R6", {}, {}, {}}},
      {"empty directories", mm.block({}, std::vector<TiffWriter::Tag>{}), Expected{}},
      {"GPS after the Exif pointer", mm.block({}, std::vector{mm.ascii(0x9003, date)}, gpsFirst),
       Expected{{}, date, {}, {}}},
      {"orientation as two SHORTs", mm.block({{0x0112, 3, 2, mm.u16(1) + mm.u16(1)}}), std::nullopt},
      {"orientation as text", mm.block({mm.ascii(0x0112, "1")}), std::nullopt},
      {"orientation as a fraction", mm.block({{0x0112, 5, 1, mm.u32(6) + mm.u32(1)}}), std::nullopt},
      {"empty text", mm.block({{0x0110, 2, 0, ""}}), std::nullopt},
      {"model twice", mm.block({mm.ascii(0x0110, "A"), mm.ascii(0x0110, "B")}), std::nullopt},
      {"Exif pointer as SHORT", mm.block({{0x8769, 3, 1, mm.u16(8)}}), std::nullopt},
      {"GPS directory ahead of the Exif one", mm.block(gpsFirst, std::vector{mm.ascii(0x9003, date)}), std::nullopt},
      {"value outside the block", outOfBoundsValue, std::nullopt},
      {"value at offset 0", zeroValueOffset, std::nullopt},
      {"first directory outside the block", firstOutside, std::nullopt},
      {"Exif directory outside the block", exifOutside, std::nullopt},
      {"Exif directory at the first one's place", exifIsFirst, std::nullopt},
      {"more entries than exiv2 reads", mm.block(tooMany), std::nullopt},
      {"truncated directory", full(ii).substr(0, 8 + 2 + 12 + 5), std::nullopt},
      {"truncated header", std::string("MM\0*\0\0", 6), std::nullopt},
      {"not TIFF", std::string("MM\0+\0\0\0\x08\0\0\0\0\0\0", 14), std::nullopt},
      {"mixed byte order marks", std::string("MI\0*\0\0\0\x08\0\0\0\0\0\0", 14), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TiffTags> tags = readTiffTags(c.block);
    // A mismatch ends the whole test here, since the comparisons below need both sides present.
    ASSERT_EQ(tags.has_value(), c.expected.has_value());
    if (!tags) continue;
    EXPECT_EQ(tags->model, c.expected->model);
    EXPECT_EQ(tags->dateTimeOriginal, c.expected->dateTimeOriginal);
    EXPECT_EQ(tags->bodySerialNumber, c.expected->bodySerialNumber);
    EXPECT_EQ(tags->orientation, c.expected->orientation);
  }
}

// Every cut of a real-shaped block either declines or reads only what lies inside it.
TEST(TiffTags, EveryTruncationDeclinesOrReadsLess) {
  const TiffWriter w(false);
  const std::string block = w.block({w.ascii(0x0110, "Canon EOS R6"), w.shortTag(0x0112, 6)},
                                    std::vector{w.ascii(0x9003, "2024:05:01 14:03:22")});
  // Without this, a block that is declined even when whole would let the loop pass.
  ASSERT_TRUE(readTiffTags(block).has_value());
  for (std::size_t size = 0; size < block.size(); ++size) {
    SCOPED_TRACE(size);
    // The date is stored last, at 81 to 100 of 101 bytes, so losing even one byte makes it run
    // past the end. A value added behind it would let some cuts succeed.
    EXPECT_FALSE(readTiffTags(block.substr(0, size)).has_value());
  }
}

}  // namespace
}  // namespace tavrin
