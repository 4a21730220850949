/*
 * Checks the JPEG digest at two levels: the walk over bytes, mostly with tiny files built in
 * memory, and the path-based call with copies of real photos. The builders nest, from big-endian
 * integers through segments and a multi-picture payload to a whole stream, which digestOf hands to
 * the walk. Several tests first assert that a baseline digest is present, because two absent
 * results would also compare equal. The path-based tests work in a temporary folder and are
 * skipped when exiftool is not installed.
 */
#include "engine/image/jpeg_image_digest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::haveTool;
using testing::runTool;
using testing::TempFolder;

// The span borrows the string's memory, so the string must outlive it.
std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string segment(std::uint8_t marker, const std::string& payload) {
  // The stored length counts its own two bytes but not the marker: the payload "JFIF" gives FF E0
  // 00 06. Two length bytes limit a payload to 65533 bytes.
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

// The casts keep only the low 16 bits, so be32 has to split its value into halves first.
std::string be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A multi-picture index of two images, big-endian, with the primary image's size and the
// tag of the entry list chosen by the test.
std::string mpfPayload(std::uint32_t primarySize, std::uint16_t entryListTag = 0xB002,
                       std::uint32_t secondOffset = 5000) {
  // Offsets inside the index count from this "MM", not from the "MPF" identifier, so the directory
  // at 8 follows the header directly.
  std::string tiff = "MM" + be16(42) + be32(8);
  tiff += be16(3);
  tiff += be16(0xB000) + be16(7) + be32(4) + "0100";
  tiff += be16(0xB001) + be16(4) + be32(1) + be32(2);
  // The entry list starts at 50: 8 header bytes, 2 for the count, 3 entries of 12 and 4 for the
  // next-directory offset. Adding or removing an entry moves it, and this offset must follow.
  tiff += be16(entryListTag) + be16(7) + be32(32) + be32(50);
  tiff += be32(0);
  // The primary size lands at offset 54, four bytes into the list, which is the field the walk
  // hashes as zero.
  tiff += be32(0x20030000) + be32(primarySize) + be32(0) + be16(0) + be16(0);
  tiff += be32(0x00020002) + be32(4000) + be32(secondOffset) + be16(0) + be16(0);
  return std::string("MPF", 4) + tiff;
}

// SOI, the given segments, a start of scan, scan data and EOI.
std::string jpeg(const std::string& segments,
                 const std::string& tail = std::string("\x12\x34\xFF\x00\x56", 5) + "\xFF\xD9") {
  // The walk looks only at markers and lengths here, so the payloads are filler. The 0xDA segment
  // must come last, because the walk stops there and hashes the rest unparsed.
  return "\xFF\xD8" + segments + segment(0xDB, std::string(65, '\x01')) + segment(0xDA, std::string(10, '\x02')) + tail;
}

std::optional<std::string> digestOf(const std::string& bytes, int orientation = 1) {
  return jpegImageDigestOfBytes(asBytes(bytes), orientation);
}

TEST(JpegImageDigest, MetadataSegmentsAreLeftOut) {
  const auto plain = digestOf(jpeg(segment(0xE0, "JFIF")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), 64u);
  EXPECT_EQ(digestOf(jpeg(segment(0xE0, "JFIF") + segment(0xE1, "Exif rating 5") + segment(0xED, "IPTC") +
                          segment(0xFE, "a comment"))),
            plain);
  // 0xE3 is not among the markers left out, so an added segment of that kind must change the
  // digest.
  EXPECT_NE(digestOf(jpeg(segment(0xE0, "JFIF") + segment(0xE3, "other"))), plain);
  EXPECT_NE(digestOf(jpeg(segment(0xE0, "JFIF")), 6), plain);
  std::string pixelsChanged = jpeg(segment(0xE0, "JFIF"));
  // The fourth byte from the end is the 00 after FF in the default tail. Scan data is hashed raw,
  // so one flipped bit is enough.
  pixelsChanged[pixelsChanged.size() - 4] ^= 1;
  EXPECT_NE(digestOf(pixelsChanged), plain);
}

TEST(JpegImageDigest, RefusesMalformedFiles) {
  const std::string good = jpeg(segment(0xE0, "JFIF"));
  std::string badLength = good;
  // Index 4 is the high byte of the first segment's length, which turns 0x0006 into 0x7F06, or
  // 32518, in a file of 100 bytes.
  badLength[4] = '\x7F';  // APP0 longer than the file
  const struct {
    const char* name;
    std::string bytes;
    int orientation;
  } cases[] = {
      {"four bytes", "\xFF\xD8\xFF\xD9", 1},
      {"no start of image", "\x00" + good.substr(1), 1},
      {"orientation 0", good, 0},
      {"orientation 9", good, 9},
      {"no final FF D9", good.substr(0, good.size() - 1), 1},
      {"one byte after the scan header", jpeg("", "\xD9"), 1},
      {"junk between segments", "\xFF\xD8" + segment(0xE0, "JFIF") + "junk" + good.substr(2), 1},
      {"restart marker before the scan", "\xFF\xD8\xFF\xD0" + good.substr(2), 1},
      {"second start of image", "\xFF\xD8\xFF\xD8" + good.substr(2), 1},
      {"segment length 1", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + good.substr(2), 1},
      {"segment past the end", badLength, 1},
      {"only fill bytes", std::string("\xFF\xD8\xFF\xFF\xFF\xFF", 6), 1},
      {"no scan", std::string("\xFF\xD8") + segment(0xE0, "JFIF"), 1},
      {"MPF without an entry list", jpeg(segment(0xE2, mpfPayload(9000, 0xB003))), 1},
      {"MPF with a bad byte order", jpeg(segment(0xE2, std::string("MPF\0XX", 6) + mpfPayload(1).substr(6))), 1},
      {"MPF cut short", jpeg(segment(0xE2, mpfPayload(9000).substr(0, 40))), 1},
  };
  // The index cut to 40 bytes keeps 36 after the identifier. That is just enough to read the third
  // entry's tag at 34, so the refusal comes from reading its type at 36.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(digestOf(c.bytes, c.orientation), std::nullopt);
  }
  EXPECT_TRUE(digestOf(good));
  // Only presence is checked: fill bytes belong to the retained segment and are hashed, so this
  // digest differs from that of `good`.
  EXPECT_TRUE(digestOf("\xFF\xD8\xFF\xFF\xFF" + good.substr(3))) << "fill bytes before a marker are allowed";
}

TEST(JpegImageDigest, MultiPictureIndexIgnoresThePrimarySizeOnly) {
  const auto base = digestOf(jpeg(segment(0xE2, mpfPayload(9000))));
  // The added 0xE1 segment below takes 304 bytes, 4 of header and 300 of payload, hence 9304 for a
  // writer that updates the size.
  ASSERT_TRUE(base);
  // Writers that update the primary size and writers that leave it stale both keep the digest.
  EXPECT_EQ(digestOf(jpeg(segment(0xE1, std::string(300, 'x')) + segment(0xE2, mpfPayload(9304)))), base);
  EXPECT_EQ(digestOf(jpeg(segment(0xE1, std::string(300, 'x')) + segment(0xE2, mpfPayload(9000)))), base);
  EXPECT_NE(digestOf(jpeg(segment(0xE2, mpfPayload(9000, 0xB002, 5001)))), base);
}

TEST(JpegImageDigest, EveryTruncationOfARealFileYieldsNothing) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string whole = contentsOf(fixtures + "/jpg/Fujifilm_FinePix_E500.jpg");
  ASSERT_TRUE(digestOf(whole));
  // A cut after the scan header is refused only because the last two bytes are not FF D9. A
  // replacement photo must therefore not contain that pair between its first scan header and its
  // end.
  for (std::size_t size = 0; size < whole.size(); ++size)
    ASSERT_EQ(digestOf(whole.substr(0, size)), std::nullopt) << size;
}

TEST(JpegImageDigest, SeedCorpusReplays) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS_DIR "/jpeg_image_digest")) {
    const std::string bytes = contentsOf(entry.path());
    // Results are dropped on purpose: the replay only has to finish. Orientations 0 and 9 take the
    // out-of-range exit.
    for (int orientation = 0; orientation <= 9; ++orientation) (void)digestOf(bytes, orientation);
    ++files;
  }
  // Keeps an emptied corpus folder from passing unnoticed.
  EXPECT_GE(files, 5u);
}

class JpegImageDigestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  }
  std::string copyFixture(const std::string& fixtures, const std::string& relative, const std::string& as) {
    // `as` sets the copy's extension, which jpegImageDigest checks before it opens the file.
    return temp.write(as, contentsOf(fixtures + "/" + relative));
  }
  TempFolder temp;
};

// Real files edited by a real tool: a rating and a comment leave the digest alone where the
// file is a complete JPEG, multi-picture files included; where it is not, there is none.
TEST_F(JpegImageDigestFile, SurvivesRatingAndCommentEditsByExiftool) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const struct {
    const char* fixture;
    bool digest;
  } cases[] = {
      {"jpg/sunrise.jpg", true},       {"jpg/canon_hdr_NO.jpg", true},
      {"jpg/32-lens_data.jpeg", true}, {"jpg/pr_1994_poc2.jpg", true},
      {"jpg/photo_15.jpg", true},      {"jpg/frozenpond.mpo", true},
      {"jpg/sugarshack.mpo", true},    {"jpg/ExifTool.jpg", false},
      {"jpg/ultrahdr.jpg", false},     {"jpg/Panasonic Lumix DMC-LX7.jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string original = copyFixture(fixtures, c.fixture, "original.jpg");
    const std::string edited = copyFixture(fixtures, c.fixture, "edited.jpg");
    ASSERT_EQ(runTool({"exiftool", "-q", "-overwrite_original", "-XMP:Rating=4", "-Comment=picked",
                       "-IPTC:Keywords=client", edited}),
              0);
    // Proves that the tool really changed the file; otherwise equal digests would mean nothing.
    ASSERT_NE(contentsOf(original), contentsOf(edited));
    const auto before = jpegImageDigest(original);
    EXPECT_EQ(before.has_value(), c.digest);
    // For the fixtures marked false, `before` is absent, so this also requires that the edit does
    // not make a digest appear.
    EXPECT_EQ(jpegImageDigest(edited), before);
  }
}

TEST_F(JpegImageDigestFile, OrientationIsPartOfTheDigest) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string upright = copyFixture(fixtures, "jpg/sunrise.jpg", "upright.jpg");
  const std::string turned = copyFixture(fixtures, "jpg/sunrise.jpg", "turned.JPEG");
  ASSERT_EQ(runTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", turned}), 0);
  ASSERT_TRUE(jpegImageDigest(upright));
  ASSERT_TRUE(jpegImageDigest(turned)) << "the extension is compared in any case";
  EXPECT_NE(jpegImageDigest(turned), jpegImageDigest(upright));

  const std::string invalid = copyFixture(fixtures, "jpg/sunrise.jpg", "invalid.jpg");
  ASSERT_EQ(runTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=9", invalid}), 0);
  // The same photo has a digest above, so the invalid orientation alone causes the refusal.
  EXPECT_EQ(jpegImageDigest(invalid), std::nullopt);
}

TEST_F(JpegImageDigestFile, OnlyJpgExtensionsAndReadableFiles) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // The bytes are a valid JPEG, so only the extension can be the reason.
  EXPECT_EQ(jpegImageDigest(copyFixture(fixtures, "jpg/sunrise.jpg", "sunrise.png")), std::nullopt);
  EXPECT_EQ(jpegImageDigest(temp.at("missing.jpg")), std::nullopt);
  // The folder's name passes the extension check, so the refusal has to come from the attempt to
  // read it.
  EXPECT_EQ(jpegImageDigest(temp.folder("folder.jpg")), std::nullopt);
}

}  // namespace
}  // namespace tavrin
