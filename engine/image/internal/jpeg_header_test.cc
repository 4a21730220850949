/*
 * Builds small JPEG headers byte by byte and checks the status scanJpegHeader gives them, plus the
 * Exif block, XMP packet and frame size it finds. The helpers below make one segment each, and the
 * tests join them after a start-of-image and usually end with a start-of-scan. A table of odd
 * headers pins where the walk declines, and the last test cuts whole headers at each length before
 * the scan. Returned views point into the scanned string, so every input is a named string that
 * outlives its scan.
 */
#include "engine/image/internal/jpeg_header.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;

// High byte first, and the casts drop anything above 16 bits: 480 (0x01E0) gives 01 E0. be32
// relies on this for its two halves.
std::string be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// The length field counts its own two bytes but not the marker, hence the + 2: a 65-byte payload
// is stored as 67 (00 43). A payload above 65533 bytes would wrap the field.
std::string segment(std::uint8_t marker, std::string_view payload) {
  return std::string{'\xFF', static_cast<char>(marker)} + be16(static_cast<std::uint32_t>(payload.size() + 2)) +
         std::string(payload);
}

const std::string kSoi("\xFF\xD8", 2);
// The walk returns at the DA marker, so nothing after it, this segment's length included, affects
// a result.
const std::string kSos = segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + "\x12\x34\xFF\xD9";
// The explicit lengths keep the NUL bytes; built from the bare literal, the string would end after
// "MM".
const std::string kTiff = std::string("MM\0*\0\0\0\x08", 8) + std::string(20, '\0');

std::string exif(std::string_view tiff = kTiff) {
  return segment(0xE1, std::string("Exif\0\0", 6) + std::string(tiff));
}
std::string xmp(std::string_view packet) {
  return segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(packet));
}
// The payload is one precision byte, then height before width, so the scanner finds them at
// offsets 1 and 3.
std::string frame(std::uint16_t height, std::uint16_t width, std::uint8_t marker = 0xC0) {
  return segment(marker, "\x08" + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
}
// Id with its NUL (12 bytes), chunk number and chunk count put the profile bytes at offset 14,
// where the scanner takes them.
std::string profileChunk(int chunk, int chunks, std::string_view bytes) {
  return segment(0xE2, std::string("ICC_PROFILE\0", 12) + static_cast<char>(chunk) + static_cast<char>(chunks) +
                           std::string(bytes));
}
// The first four bytes state the whole size, themselves included, which the scanner compares with
// what it gathered: profile(128) is 00 00 00 80 and 124 filler bytes. The size must be at least 4,
// or the subtraction wraps.
std::string profile(std::uint32_t size) { return be32(size) + std::string(size - 4, '\x01'); }
const std::string kTables = segment(0xDB, std::string(65, '\x02'));

TEST(JpegHeader, FindsTheSegmentsExiv2Reads) {
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  // The lone 0xFF before the frame is a fill byte, which the walk must skip to reach the real
  // marker.
  const std::string whole = kSoi + segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)) + exif() +
                            xmp(packet) + kTables + "\xFF" + frame(480, 640) + kSos;
  const JpegHeaderScan scan = scanJpegHeader(whole);
  ASSERT_EQ(scan.status, JpegHeaderStatus::complete);
  EXPECT_EQ(scan.header.tiff, kTiff);
  EXPECT_EQ(scan.header.xmpPacket, packet);
  EXPECT_EQ(scan.header.pixelHeight, 480);
  EXPECT_EQ(scan.header.pixelWidth, 640);

  // The first of each wins; a frame of zero height gives way to the next one.
  const std::string other = std::string("II*\0\x08\0\0\0", 8) + std::string(20, '\0');
  // The 0 by 100 frame leaves the height at zero, so the next frame overwrites both values with 20
  // and 30; the third is then passed over.
  const std::string twice = kSoi + exif() + exif(other) + xmp("a") + xmp("b") + frame(0, 100) + frame(20, 30, 0xC2) +
                            frame(40, 50, 0xC1) + kSos;
  const JpegHeaderScan firsts = scanJpegHeader(twice);
  ASSERT_EQ(firsts.status, JpegHeaderStatus::complete);
  EXPECT_EQ(firsts.header.tiff, kTiff);
  EXPECT_EQ(firsts.header.xmpPacket, "a");
  EXPECT_EQ(firsts.header.pixelHeight, 20);
  EXPECT_EQ(firsts.header.pixelWidth, 30);

  // Neither metadata nor a frame is required: reaching the scan is enough for complete, with the
  // size left at 0.
  const std::string bareBytes = kSoi + kTables + kSos;
  const JpegHeaderScan bare = scanJpegHeader(bareBytes);
  ASSERT_EQ(bare.status, JpegHeaderStatus::complete);
  EXPECT_FALSE(bare.header.tiff || bare.header.xmpPacket);
  EXPECT_EQ(bare.header.pixelWidth, 0);
}

TEST(JpegHeader, LeavesUnusualHeadersToExiv2) {
  const std::string sof = frame(480, 640);
  const std::string comment = segment(0xFE, "made by hand");
  // All NULs, so it never marks a comment as read and each copy lowers the scanner's count. In the
  // case that stops before the XMP, Exif, profile, Photoshop, two of these and the frame take it
  // from 6 to 0 with no packet found.
  const std::string emptyComment = segment(0xFE, std::string(3, '\0'));
  const std::string photoshop = segment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM");
  // Each case carries one oddity in an otherwise plain header, so its status comes from that
  // branch. The bytes are owned strings because the scan keeps views into them.
  const struct {
    const char* name;
    std::string bytes;
    JpegHeaderStatus status;
  } cases[] = {
      {"profile in one chunk", kSoi + profileChunk(1, 1, profile(128)) + sof + kSos, JpegHeaderStatus::complete},
      {"profile in two chunks",
       kSoi + profileChunk(1, 2, profile(128).substr(0, 60)) + profileChunk(2, 2, profile(128).substr(60)) + sof + kSos,
       JpegHeaderStatus::complete},
      {"profile padded with zeros", kSoi + profileChunk(1, 1, profile(128) + std::string(8, '\0')) + sof + kSos,
       JpegHeaderStatus::complete},
      {"all six found before the XMP is not needed",
       kSoi + exif() + xmp("x") + profileChunk(1, 1, profile(16)) + photoshop + comment + sof + kTables + kSos,
       JpegHeaderStatus::complete},
      {"not a JPEG", "\xFF\xD9" + kSos, JpegHeaderStatus::unusual},
      {"junk between segments", kSoi + exif() + "junk" + sof + kSos, JpegHeaderStatus::unusual},
      {"end of image before the scan", kSoi + exif() + sof + "\xFF\xD9", JpegHeaderStatus::unusual},
      {"restart marker in the header", kSoi + "\xFF\xD0" + sof + kSos, JpegHeaderStatus::unusual},
      {"JPG extension marker", kSoi + frame(10, 10, 0xC8) + sof + kSos, JpegHeaderStatus::unusual},
      {"length below 2", kSoi + std::string("\xFF\xE0\x00\x01", 4) + sof + kSos, JpegHeaderStatus::unusual},
      // exiv2 matches ids against the bytes after a short segment, then gives up on the file.
      {"Exif id running past its segment",
       kSoi +
           std::string("\xFF\xE1\x00\x05"
                       "Exi"
                       "f\0\0",
                       10) +
           sof + kSos,
       JpegHeaderStatus::unusual},
      {"IPTC id running past its segment",
       kSoi +
           std::string("\xFF\xED\x00\x04"
                       "Ph"
                       "otoshop 3.0\0",
                       18) +
           sof + kSos,
       JpegHeaderStatus::unusual},
      {"short segments of other kinds", kSoi + segment(0xED, "Adobe_CM") + segment(0xE1, "x") + sof + kSos,
       JpegHeaderStatus::complete},
      {"short frame", kSoi + segment(0xC0, "\x08\x01\x00") + kSos, JpegHeaderStatus::unusual},
      {"profile larger than its chunk", kSoi + profileChunk(1, 1, profile(128).substr(0, 100)) + sof + kSos,
       JpegHeaderStatus::unusual},
      {"marker byte in a profile's padding",
       kSoi + profileChunk(1, 1, profile(128) + std::string("\0\xFF\xE0\0", 4)) + sof + kSos,
       JpegHeaderStatus::unusual},
      {"last chunk of a profile of the wrong size",
       kSoi + profileChunk(1, 2, profile(128).substr(0, 60)) + profileChunk(2, 2, "short") + sof + kSos,
       JpegHeaderStatus::unusual},
      // exiv2 counts every comment while the ones it read were empty, and stops at six.
      {"exiv2 stops before the XMP",
       kSoi + exif() + profileChunk(1, 1, profile(16)) + photoshop + emptyComment + emptyComment + sof + xmp("x") +
           kSos,
       JpegHeaderStatus::unusual},
      {"segment past the end", kSoi + exif() + sof.substr(0, 7), JpegHeaderStatus::truncated},
      {"fill bytes at the end", kSoi + exif() + "\xFF\xFF", JpegHeaderStatus::truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JpegHeaderScan scan = scanJpegHeader(c.bytes);
    EXPECT_EQ(scan.status, c.status);
    if (scan.status != JpegHeaderStatus::complete) {
      // Even when an Exif segment or a frame was read before the walk gave up, the header must
      // come back reset, so no caller can use a partial one.
      EXPECT_FALSE(scan.header.tiff || scan.header.pixelHeight);
    }
  }
}

// Every cut of a header before its scan is truncated, so that the reader asks for more rather
// than declining or reading a partial header; the fuzz seeds (camera files) are cut the same way.
TEST(JpegHeader, EveryCutBeforeTheScanIsTruncated) {
  // The built header has each kind of segment whose parsing could mistake a cut for an oddity:
  // Exif, XMP, a profile and a frame.
  std::vector<std::string> files{kSoi + exif() + xmp("<x/>") + profileChunk(1, 1, profile(64)) + kTables +
                                 frame(480, 640) + kSos};
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS_DIR "/jpeg_header"))
    files.push_back(contentsOf(entry.path()));
  // One built header and at least four seeds, so a nearly empty corpus folder fails instead of
  // passing with little tested.
  EXPECT_GE(files.size(), 5u);
  for (const std::string& file : files) {
    const JpegHeaderScan whole = scanJpegHeader(file);
    if (whole.status != JpegHeaderStatus::complete) continue;  // a seed that is odd on purpose
    // The first FF DA may lie inside an earlier segment, such as an embedded thumbnail; the loop
    // then tries fewer cuts, all still before the real scan.
    const std::size_t scan = file.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // The longest cut, scan + 1 bytes, ends on the marker's 0xFF. One byte more would include DA
    // and make the header complete.
    for (std::size_t size = 0; size <= scan + 1; ++size) {
      SCOPED_TRACE(size);
      ASSERT_EQ(scanJpegHeader(std::string_view(file).substr(0, size)).status, JpegHeaderStatus::truncated);
    }
  }
}

}  // namespace
}  // namespace tavrin
