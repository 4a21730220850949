// The walk follows exiv2 0.27's JPEG reader branch for branch: the first Exif and the first XMP
// APP1 segment win, start-of-frame sizes are taken while the height read so far is zero, and the
// reader stops once it has counted six kinds of segment (Exif, XMP, IPTC, comment, colour
// profile, frame). Where exiv2 would read past a segment, stop early or throw, the header is
// `unusual`, so that such a file keeps exiv2's reading.
#include "engine/image/internal/jpeg_header.h"

#include <string>

#include "engine/image/internal/jpeg_markers.h"

namespace tavrin {
namespace {

using namespace jpeg_markers;

constexpr std::string_view kExifId("Exif\0\0", 6);
constexpr std::string_view kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kPhotoshopId("Photoshop 3.0\0", 14);
constexpr std::string_view kIccId("ICC_PROFILE", 11);  // exiv2 compares without the NUL

std::uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint16_t bigEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((byteAt(bytes, at) << 8) | byteAt(bytes, at + 1));
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{bigEndian16(bytes, at)} << 16) | bigEndian16(bytes, at + 2);
}

// Segments that carry a length, as exiv2 reads them. JPG (C8) and DAC (CC) are left out: exiv2
// 0.27 takes them for frames and older releases do not; camera files have neither.
bool hasLength(std::uint8_t marker) {
  if (marker == 0xC8 || marker == 0xCC) return false;
  return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDB && marker <= 0xDF) ||
         (marker >= 0xE0 && marker <= 0xEF) || marker == kComment;
}

enum class Match { yes, no, needMore };

bool isFrame(std::uint8_t marker) { return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4; }

// exiv2 throws when the profile it has gathered on the last chunk does not state its own size.
bool isCompleteProfile(std::string_view profile) {
  return profile.size() >= 8 && bigEndian32(profile, 0) == profile.size();
}

}  // namespace

JpegHeaderScan scanJpegHeader(std::string_view bytes) {
  JpegHeaderScan scan;
  JpegHeader& header = scan.header;
  const auto ending = [&scan](JpegHeaderStatus status) {
    scan.status = status;
    if (status != JpegHeaderStatus::complete) scan.header = JpegHeader{};
    return scan;
  };
  if (bytes.size() < 2) return ending(JpegHeaderStatus::truncated);
  if (byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8) return ending(JpegHeaderStatus::unusual);

  // exiv2's count of what it still looks for. An IPTC segment is counted at once, where exiv2
  // counts it once its IPTC data is complete: this count never lies above exiv2's.
  int search = 6;
  bool photoshop = false;
  bool commentRead = false;  // a comment that is not all NULs
  bool profileSeen = false;
  std::string profile;
  std::size_t at = 2;
  for (;;) {
    // exiv2 skips any bytes before a marker; only fill bytes (0xFF) are usual.
    if (at >= bytes.size()) return ending(JpegHeaderStatus::truncated);
    if (byteAt(bytes, at) != 0xFF) return ending(JpegHeaderStatus::unusual);
    while (at < bytes.size() && byteAt(bytes, at) == 0xFF) ++at;
    if (at >= bytes.size()) return ending(JpegHeaderStatus::truncated);
    const std::uint8_t marker = byteAt(bytes, at++);
    if (marker == kStartOfScan) return ending(JpegHeaderStatus::complete);
    // An end of image, a marker without a length or a reserved one.
    if (!hasLength(marker)) return ending(JpegHeaderStatus::unusual);
    if (bytes.size() - at < 2) return ending(JpegHeaderStatus::truncated);
    const std::size_t length = bigEndian16(bytes, at);
    if (length < 2) return ending(JpegHeaderStatus::unusual);
    if (bytes.size() - at < length) return ending(JpegHeaderStatus::truncated);
    const std::size_t dataAt = at + 2;
    const std::string_view data = bytes.substr(dataAt, length - 2);
    at += length;

    // exiv2 compares an id with the bytes after the length even where the segment is shorter
    // than the id, and gives up on the file when such a short segment matches.
    const auto idMatch = [&](std::string_view id) {
      const std::string_view window = bytes.substr(dataAt, id.size());
      if (window.size() < id.size() && id.starts_with(window)) return Match::needMore;
      return window == id ? Match::yes : Match::no;
    };
    if (marker == kApp1) {
      Match exif = header.tiff ? Match::no : idMatch(kExifId);
      Match xmp = Match::no;
      if (exif == Match::no && !header.xmpPacket) xmp = idMatch(kXmpId);
      if (exif == Match::needMore || xmp == Match::needMore) return ending(JpegHeaderStatus::truncated);
      if (exif == Match::yes) {
        if (data.size() < kExifId.size()) return ending(JpegHeaderStatus::unusual);
        header.tiff = data.substr(kExifId.size());
        --search;
      } else if (xmp == Match::yes) {
        if (data.size() < kXmpId.size()) return ending(JpegHeaderStatus::unusual);
        header.xmpPacket = data.substr(kXmpId.size());
        --search;
      }
    } else if (marker == kApp13) {
      const Match match = idMatch(kPhotoshopId);
      if (match == Match::needMore) return ending(JpegHeaderStatus::truncated);
      if (match == Match::yes) {
        if (data.size() < kPhotoshopId.size()) return ending(JpegHeaderStatus::unusual);
        if (!photoshop) {
          photoshop = true;
          --search;
        }
      }
    } else if (marker == kComment) {
      if (!commentRead) {
        commentRead = data.find_last_not_of('\0') != std::string_view::npos;
        --search;
      }
    } else if (marker == kApp2 && idMatch(kIccId) != Match::no) {
      // Besides its id and chunk numbers, exiv2 reads the profile's stated size (4 bytes) from
      // the segment, whatever its length.
      if (data.size() < 18) return ending(JpegHeaderStatus::unusual);
      if (!profileSeen) {
        profileSeen = true;
        --search;
      }
      const std::uint8_t chunk = byteAt(data, 12);
      const std::uint8_t chunks = byteAt(data, 13);
      std::size_t size = data.size() - 14;
      if (chunk == 1 && chunks == 1) {
        const std::uint32_t stated = bigEndian32(data, 14);
        if (stated > size) return ending(JpegHeaderStatus::unusual);
        // exiv2 looks for the next marker right after the stated size, inside any padding.
        if (data.find('\xFF', 14 + stated) != std::string_view::npos) return ending(JpegHeaderStatus::unusual);
        size = stated;
      }
      profile.append(data.substr(14, size));
      if (chunk == chunks && !isCompleteProfile(profile)) return ending(JpegHeaderStatus::unusual);
    } else if (header.pixelHeight == 0 && isFrame(marker)) {
      if (data.size() < 6) return ending(JpegHeaderStatus::unusual);
      header.pixelHeight = bigEndian16(data, 1);
      header.pixelWidth = bigEndian16(data, 3);
      if (header.pixelHeight != 0) --search;
    }
    // exiv2 stops walking when its count reaches zero; past that point only a header whose
    // wanted parts were all found reads the same.
    if (search <= 0 && !(header.tiff && header.xmpPacket && header.pixelHeight != 0))
      return ending(JpegHeaderStatus::unusual);
  }
}

}  // namespace tavrin
