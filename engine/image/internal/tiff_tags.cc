// Mirrors the parts of exiv2 0.27's TIFF reader that decide these tags: a directory of more than
// 256 entries is not read, a value of more than 4 bytes lies at an offset, the first of two
// equal directories wins. Where exiv2 would skip, truncate or blank a value, the block is
// declined instead, so that the caller falls back to exiv2 itself.
#include "engine/image/internal/tiff_tags.h"

#include <vector>

namespace tavrin {
namespace {

constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kSubImages = 0x014A;
constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kPrivateData = 0xC634;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kBodySerialNumber = 0xA431;

constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kSignedByte = 6;
constexpr std::uint16_t kSignedShort = 8;
constexpr std::uint16_t kSignedLong = 9;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;
constexpr std::uint16_t kMostEntries = 256;

class Block {
 public:
  Block(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::size_t size() const { return bytes_.size(); }
  bool fits(std::uint64_t at, std::uint64_t count) const { return at <= bytes_.size() && bytes_.size() - at >= count; }
  std::string_view at(std::size_t at, std::size_t count) const { return bytes_.substr(at, count); }

  // Callers check that the bytes are inside.
  std::uint16_t u16(std::size_t at) const {
    const auto first = static_cast<std::uint8_t>(bytes_[at]);
    const auto second = static_cast<std::uint8_t>(bytes_[at + 1]);
    return static_cast<std::uint16_t>(bigEndian_ ? (first << 8) | second : (second << 8) | first);
  }
  std::uint32_t u32(std::size_t at) const {
    const std::uint32_t first = u16(at);
    const std::uint32_t second = u16(at + 2);
    return bigEndian_ ? (first << 16) | second : (second << 16) | first;
  }

 private:
  std::string_view bytes_;
  bool bigEndian_;
};

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::size_t valueAt;  // the 4-byte value or offset field
};

// The entries of the directory at `offset`; absent unless the whole directory lies after the
// header and inside the block, with at most as many entries as exiv2 reads.
std::optional<std::vector<Entry>> directoryAt(const Block& block, std::uint32_t offset) {
  if (offset < kHeaderSize || !block.fits(offset, 2)) return std::nullopt;
  const std::uint16_t count = block.u16(offset);
  if (count > kMostEntries || !block.fits(offset + 2ULL, std::uint64_t{count} * kEntrySize)) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = offset + 2 + i * kEntrySize;
    entries.push_back({block.u16(at), block.u16(at + 2), block.u32(at + 4), at + 8});
  }
  return entries;
}

// Reads an ASCII entry into `text`, cut at its first NUL as exiv2 prints it; leaves `text`
// absent for any other type. False when the value is empty or lies outside the block.
bool readText(const Block& block, const Entry& entry, std::optional<std::string>& text) {
  if (entry.type != kAscii) return true;
  if (entry.count == 0) return false;
  std::size_t at = entry.valueAt;
  if (entry.count > 4) {
    const std::uint32_t offset = block.u32(entry.valueAt);
    if (offset < kHeaderSize || !block.fits(offset, entry.count)) return false;
    at = offset;
  }
  const std::string_view value = block.at(at, entry.count);
  text = std::string(value.substr(0, value.find('\0')));
  return true;
}

// Keeps the first sight of each wanted tag; false on a second one.
bool firstSight(bool& seen) {
  if (seen) return false;
  seen = true;
  return true;
}

}  // namespace

std::optional<TiffTags> readTiffTags(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  bool bigEndian;
  if (bytes.starts_with(std::string_view("II*\0", 4))) {
    bigEndian = false;
  } else if (bytes.starts_with(std::string_view("MM\0*", 4))) {
    bigEndian = true;
  } else {
    return std::nullopt;
  }
  const Block block(bytes, bigEndian);
  const std::uint32_t firstOffset = block.u32(4);
  const auto first = directoryAt(block, firstOffset);
  if (!first) return std::nullopt;

  TiffTags tags;
  bool seenModel = false;
  bool seenOrientation = false;
  std::optional<std::uint32_t> exifOffset;
  bool directoryBeforeExif = false;
  for (const Entry& entry : *first) {
    switch (entry.tag) {
      case kModel:
        if (!firstSight(seenModel) || !readText(block, entry, tags.model)) return std::nullopt;
        break;
      case kOrientation:
        if (!firstSight(seenOrientation) || entry.count != 1) return std::nullopt;
        // exiv2 takes the number of any integer type; a negative one reads as out of range
        // either way.
        if (entry.type == kByte || entry.type == kSignedByte) {
          tags.orientation = static_cast<std::uint8_t>(block.at(entry.valueAt, 1)[0]);
        } else if (entry.type == kShort || entry.type == kSignedShort) {
          tags.orientation = block.u16(entry.valueAt);
        } else if (entry.type == kLong || entry.type == kSignedLong) {
          tags.orientation = block.u32(entry.valueAt);
        } else {
          return std::nullopt;
        }
        break;
      case kExifPointer:
        if (exifOffset || directoryBeforeExif || entry.type != kLong || entry.count != 1) return std::nullopt;
        exifOffset = block.u32(entry.valueAt);
        break;
      case kGpsPointer:
      case kSubImages:
      case kPrivateData:
        // exiv2 reads these directories in entry order and skips a directory it has read
        // before: one read ahead of the Exif directory could take its place.
        if (!exifOffset) directoryBeforeExif = true;
        break;
      default:
        break;
    }
  }
  if (!exifOffset) return tags;
  if (*exifOffset == firstOffset) return std::nullopt;
  const auto exif = directoryAt(block, *exifOffset);
  if (!exif) return std::nullopt;
  bool seenDate = false;
  bool seenSerial = false;
  for (const Entry& entry : *exif) {
    if (entry.tag == kDateTimeOriginal) {
      if (!firstSight(seenDate) || !readText(block, entry, tags.dateTimeOriginal)) return std::nullopt;
    } else if (entry.tag == kBodySerialNumber) {
      if (!firstSight(seenSerial) || !readText(block, entry, tags.bodySerialNumber)) return std::nullopt;
    }
  }
  return tags;
}

}  // namespace tavrin
