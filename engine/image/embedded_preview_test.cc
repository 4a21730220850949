/*
 * Checks preview extraction against fixture photos and against deliberately damaged bytes. The
 * public functions are tested from file to upright JPEG, and the LibRaw and libvips adapters
 * beneath them are also called directly. Sizes are confirmed by decoding the returned bytes again,
 * not just by trusting the reported numbers. Tests that need fixtures go through
 * TAVRIN_REQUIRE_FIXTURES first.
 */
#include "engine/image/embedded_preview.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>

#include "engine/image/internal/image_adapters.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// Lets googletest print a mismatch as "160x120" instead of raw bytes; it must stay in Size's
// namespace to be found.
std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << "x" << size.height; }

// The size of encoded image bytes as libvips decodes them; 0x0 when they do not decode.
Size decodedSize(std::string_view bytes) {
  // libvips has to be started before its first call.
  EXPECT_TRUE(startVips());
  VipsImage* image =
      vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
  if (image == nullptr) return {};
  // Opening an image reads little more than its header, as libvips decodes on demand. Copying it
  // to memory forces every pixel through the decoder, so data cut short fails here instead of
  // passing with a plausible size.
  VipsImage* memory = vips_image_copy_memory(image);
  g_object_unref(image);
  if (memory == nullptr) return {};
  const Size size{vips_image_get_width(memory), vips_image_get_height(memory)};
  g_object_unref(memory);
  return size;
}

// For each file, the reported size, the stored bytes and the upright JPEG must agree; files
// without a usable preview must give an absent result, not an error.
TEST(EmbeddedPreview, FixtureFilesGiveTheirLargestUsablePreview) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  struct Case {
    const char* file;
    std::optional<Size> preview;  // upright
  };
  const Case cases[] = {
      {"raw/Canon-R6-pruned.CR3", Size{1620, 1080}},  // the larger of two JPEG previews
      {"raw/CRW.CRW", Size{1440, 960}},
      {"raw/FujiFilm.raf", Size{160, 120}},
      {"raw/Panasonic.rw2", Size{8, 8}},
      {"raw/exiv2-canon-powershot-s40.crw", Size{160, 120}},
      {"raw/sample.nef", Size{160, 120}},  // uncompressed RGB in a TIFF IFD
      {"odd/sample.arw", Size{160, 120}},  // cut short after its thumbnail
      {"odd/Issue 247-1.nef", Size{425, 640}},
      {"odd/FujiFilm SP-2500.jpg", Size{120, 160}},  // orientation 6
      // Previews whose data was stripped or cut off, and files without any.
      {"raw/CanonRaw.cr2", std::nullopt},
      {"raw/CanonRaw.cr3", std::nullopt},
      {"raw/IMG_1361.dng", std::nullopt},
      {"raw/Nikon.nef", std::nullopt},
      {"raw/Minolta.mrw", std::nullopt},
      {"raw/SigmaDP2.x3f", std::nullopt},
      {"odd/sony_alpha_a7iii_raw_image.ARW", std::nullopt},
      {"odd/truncated.jpg", std::nullopt},
      {"odd/junk_jpeg_header.jpg", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<EmbeddedPreview> preview = embeddedPreview(fixtures + "/" + c.file);
    // Must be fatal: the lines below dereference both optionals.
    ASSERT_EQ(preview.has_value(), c.preview.has_value());
    if (!preview) continue;
    EXPECT_EQ((Size{preview->width, preview->height}), *c.preview);
    const Size stored = decodedSize(preview->jpeg);
    // FF D8 starts every JPEG. This holds for sample.nef too, whose preview is stored as plain
    // pixels and has to be encoded first.
    EXPECT_EQ(preview->jpeg.substr(0, 2), "\xFF\xD8");
    const bool turned = preview->orientation >= 5;
    // The stored bytes are not turned, so their decoded size is swapped before comparing: for the
    // orientation 6 file, 160x120 becomes 120x160.
    EXPECT_EQ((turned ? Size{stored.height, stored.width} : stored), *c.preview);
    const std::optional<std::string> upright = uprightPreviewJpeg(*preview, 72);
    ASSERT_TRUE(upright.has_value());
    // No swap here, because the pixels themselves have been turned.
    EXPECT_EQ(decodedSize(*upright), *c.preview);
  }
}

TEST(EmbeddedPreview, JpegPreviewKeepsItsStoredBytes) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::optional<EmbeddedPreview> preview = embeddedPreview(fixtures + "/raw/Canon-R6-pruned.CR3");
  ASSERT_TRUE(preview.has_value());
  // An exact byte count shows that the JPEG was passed through; encoding it again would almost
  // surely change its length.
  EXPECT_EQ(preview->jpeg.size(), 389450u);  // exiv2's size of the 1620x1080 preview
  EXPECT_EQ(preview->orientation, 1);
}

TEST(EmbeddedPreview, RotatedRawGivesAnUprightPreview) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  if (!testing::haveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  TempFolder temp;
  // 6 and 8 are quarter turns, which swap width and height; 3 is a half turn, which does not.
  for (const int orientation : {6, 8, 3}) {
    SCOPED_TRACE(orientation);
    const std::string path = temp.at("turned" + std::to_string(orientation) + ".dng");
    std::filesystem::copy_file(fixtures + "/raw/nikon_z_9_high_efficiency_compressed_dx_cropped_max_overexposed.dng",
                               path);
    // The "#" makes exiftool take the orientation as a number instead of its description, and
    // -overwrite_original keeps it from leaving a backup copy beside the file.
    ASSERT_EQ(testing::runTool({"exiftool", "-q", "-m", "-overwrite_original",
                                "-IFD0:Orientation#=" + std::to_string(orientation), path}),
              0);
    const std::optional<EmbeddedPreview> preview = embeddedPreview(path);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->orientation, orientation);
    // The stored preview is 256x171, so 6 and 8 give 171x256.
    const Size expected = orientation == 3 ? Size{256, 171} : Size{171, 256};
    EXPECT_EQ((Size{preview->width, preview->height}), expected);
    const std::optional<std::string> upright = uprightPreviewJpeg(*preview, 72);
    ASSERT_TRUE(upright.has_value());
    EXPECT_EQ(decodedSize(*upright), expected);
  }
}

// Calls the LibRaw adapter directly, since ImageFile turns to it only when the first library lists
// no previews.
TEST(EmbeddedPreview, LibRawThumbnailsAsJpegAndAsPixels) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::vector<StoredPreview> jpeg = thumbnailWithLibRaw(fixtures + "/raw/FujiFilm.raf");
  ASSERT_EQ(jpeg.size(), 1u);
  EXPECT_EQ(jpeg[0].format, StoredPreview::Format::jpeg);
  const std::optional<CheckedPreview> checkedJpeg = checkPreviewWithVips(jpeg[0]);
  ASSERT_TRUE(checkedJpeg.has_value());
  // A JPEG that passes the check comes back byte for byte; only other formats are encoded.
  EXPECT_EQ(checkedJpeg->jpeg, jpeg[0].bytes);

  const std::vector<StoredPreview> pixels = thumbnailWithLibRaw(fixtures + "/raw/sample.nef");
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(pixels[0].format, StoredPreview::Format::pixels);
  const std::optional<CheckedPreview> checkedPixels = checkPreviewWithVips(pixels[0]);
  ASSERT_TRUE(checkedPixels.has_value());
  EXPECT_EQ(decodedSize(checkedPixels->jpeg), (Size{160, 120}));

  // Having no thumbnail, or being no RAW file at all, gives an empty list.
  EXPECT_TRUE(thumbnailWithLibRaw(fixtures + "/raw/CanonRaw.cr3").empty());
  EXPECT_TRUE(thumbnailWithLibRaw(fixtures + "/jpg/a1.jpg").empty());
}

TEST(EmbeddedPreview, TruncatedOrForeignPreviewBytesAreRefused) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string whole = contentsOf(fixtures + "/jpg/mushroom.jpg");
  StoredPreview preview;
  preview.format = StoredPreview::Format::jpeg;
  preview.bytes = whole;
  EXPECT_TRUE(checkPreviewWithVips(preview).has_value());
  // Cuts within the image, early in the file, just after the first bytes, and down to nothing.
  for (const std::size_t length : {whole.size() / 2, std::size_t{400}, std::size_t{3}, std::size_t{0}}) {
    SCOPED_TRACE(length);
    preview.bytes = whole.substr(0, length);
    EXPECT_FALSE(checkPreviewWithVips(preview).has_value());
  }
  // The signature alone must not be enough. The space after the last \xFF also ends the hex
  // escape, which would otherwise take in any hex digits that followed.
  preview.bytes = "\xFF\xD8\xFF not really a JPEG at all";
  EXPECT_FALSE(checkPreviewWithVips(preview).has_value());
  preview.format = StoredPreview::Format::pixels;
  preview.width = 4;
  preview.height = 4;
  preview.bands = 3;
  // 4 x 4 pixels of 3 bands need 48 bytes, so 47 are refused and the byte added below completes
  // them.
  preview.bytes = std::string(47, '\x10');  // one byte short
  EXPECT_FALSE(checkPreviewWithVips(preview).has_value());
  preview.bytes.push_back('\x10');
  EXPECT_TRUE(checkPreviewWithVips(preview).has_value());
}

// Covers a path that does not exist, a folder with a photo's extension, plain text and an empty
// file: the extension alone never makes an image.
TEST(EmbeddedPreview, FilesThatAreNoImagesHaveNone) {
  TempFolder temp;
  EXPECT_FALSE(embeddedPreview(temp.at("missing.CR3")).has_value());
  EXPECT_FALSE(embeddedPreview(temp.folder("folder.CR3")).has_value());
  EXPECT_FALSE(embeddedPreview(temp.write("text.CR3", "just text")).has_value());
  EXPECT_FALSE(embeddedPreview(temp.write("empty.jpg", "")).has_value());
}

}  // namespace
}  // namespace tavrin
