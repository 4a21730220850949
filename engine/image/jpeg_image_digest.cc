// The segment walk of jpegImageDigestOfBytes. Every read is checked against the buffer it
// reads, because the bytes come from any file a user may have at a destination.
#include "engine/image/jpeg_image_digest.h"

#include <cstring>
#include <vector>

#include "engine/base/sha256.h"
#include "engine/image/internal/jpeg_markers.h"

namespace tavrin {
namespace {

using namespace jpeg_markers;

struct Segment {
  std::size_t start;     // first byte, fill bytes included
  std::size_t markerAt;  // the marker byte
  std::size_t end;       // one past the last byte
  std::uint8_t marker;
};

bool isStandaloneMarker(std::uint8_t marker) {
  return marker == 0x00 || marker == 0x01 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7);
}

// Reads and writes inside one segment copy in its TIFF byte order. Offsets are 64-bit so that
// a sum of a position and a 32-bit offset from the file cannot wrap.
class TiffBytes {
 public:
  TiffBytes(std::vector<std::uint8_t>& bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  bool fits(std::uint64_t at, std::uint64_t count) const { return at <= bytes_.size() && bytes_.size() - at >= count; }

  std::optional<std::uint32_t> read(std::uint64_t at, int width) const {
    if (!fits(at, static_cast<std::uint64_t>(width))) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      const std::uint32_t byte = bytes_[at + (bigEndian_ ? i : width - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }

  void write32(std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian_ ? 24 - 8 * i : 8 * i;
      bytes_[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  bool bigEndian_;
};

// The multi-picture index stores the primary image's size, which includes the metadata
// segments. Some writers update it when they edit metadata and some (exiftool) leave it stale,
// so no arithmetic on it survives both: it is left out of the digest (hashed as zero), while
// the rest of the index, the other images' sizes and offsets included, is hashed as it stands.
// `markerAt` is the marker's offset inside `segment`. False when the index is not of the
// expected shape.
bool adjustMultiPictureIndex(std::vector<std::uint8_t>& segment, std::size_t markerAt) {
  const std::uint64_t lengthField = (static_cast<std::uint64_t>(segment[markerAt + 1]) << 8) | segment[markerAt + 2];
  const std::uint64_t tiff = markerAt + 7;
  if (tiff > segment.size() || segment.size() - tiff < 8) return false;
  bool bigEndian;
  if (segment[tiff] == 'I' && segment[tiff + 1] == 'I') {
    bigEndian = false;
  } else if (segment[tiff] == 'M' && segment[tiff + 1] == 'M') {
    bigEndian = true;
  } else {
    return false;
  }
  TiffBytes bytes(segment, bigEndian);
  if (bytes.read(tiff + 2, 2) != 42u) return false;
  const auto directoryOffset = bytes.read(tiff + 4, 4);
  if (!directoryOffset) return false;
  const std::uint64_t directory = tiff + *directoryOffset;
  const auto count = bytes.read(directory, 2);
  if (!count || *count < 1 || (lengthField - 2) / 12 < *count) return false;

  bool foundEntryList = false;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t entry = directory + 2 + 12 * i;
    const auto tag = bytes.read(entry, 2);
    if (!tag) return false;
    if (*tag != 0xB002) continue;
    const auto type = bytes.read(entry + 2, 2);
    const auto valueCount = bytes.read(entry + 4, 4);
    const auto valueOffset = bytes.read(entry + 8, 4);
    if (type != 7u || !valueCount || *valueCount < 16 || !valueOffset) return false;
    const std::uint64_t entries = tiff + *valueOffset;
    if (!bytes.fits(entries, *valueCount)) return false;
    bytes.write32(entries + 4, 0);
    foundEntryList = true;
  }
  return foundEntryList;
}

bool isMultiPictureSegment(std::span<const std::uint8_t> bytes, const Segment& segment) {
  static constexpr std::uint8_t kIdentifier[] = {'M', 'P', 'F', 0};
  return segment.marker == kApp2 && segment.end - segment.markerAt >= 7 &&
         std::memcmp(bytes.data() + segment.markerAt + 3, kIdentifier, 4) == 0;
}

}  // namespace

std::optional<std::string> jpegImageDigestOfBytes(std::span<const std::uint8_t> bytes, int orientation) {
  const std::size_t size = bytes.size();
  if (size <= 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  if (orientation < 1 || orientation > 8) return std::nullopt;

  std::vector<Segment> retained;
  std::size_t position = 2;
  std::size_t scanEnd = 0;
  while (true) {
    if (position >= size || bytes[position] != 0xFF) return std::nullopt;
    const std::size_t start = position;
    while (position < size && bytes[position] == 0xFF) ++position;
    if (position >= size) return std::nullopt;
    const std::uint8_t marker = bytes[position];
    if (isStandaloneMarker(marker)) return std::nullopt;
    if (size - position < 3) return std::nullopt;
    const std::size_t length = (static_cast<std::size_t>(bytes[position + 1]) << 8) | bytes[position + 2];
    if (length < 2 || length > size - position - 1) return std::nullopt;
    const std::size_t end = position + 1 + length;
    if (marker != kApp1 && marker != kApp13 && marker != kComment) retained.push_back({start, position, end, marker});
    position = end;
    if (marker == kStartOfScan) {
      scanEnd = end;
      break;
    }
  }
  if (size - scanEnd < 2 || bytes[size - 2] != 0xFF || bytes[size - 1] != 0xD9) return std::nullopt;

  Sha256 sha;
  sha.update("JPEG-image-v1|orientation=" + std::to_string(orientation) + "|");
  for (const Segment& segment : retained) {
    if (isMultiPictureSegment(bytes, segment)) {
      std::vector<std::uint8_t> copy(bytes.begin() + segment.start, bytes.begin() + segment.end);
      if (!adjustMultiPictureIndex(copy, segment.markerAt - segment.start)) return std::nullopt;
      sha.update(copy.data(), copy.size());
    } else {
      sha.update(bytes.data() + segment.start, segment.end - segment.start);
    }
  }
  sha.update(bytes.data() + scanEnd, size - scanEnd);
  return hexDigest(sha.finish());
}

}  // namespace tavrin
