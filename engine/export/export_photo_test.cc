/*
 * Exports real files through an Engine and checks the result with outside readers: exiftool, the
 * libvips command line and a small EXIF walker of its own. Expected sizes and messages thus don't
 * rest on the code under test. A large JPEG is made once and shared, while each test has its own
 * folder, engine and hooks. The hooks count encodings, keep the last one, and let a test fail a
 * step or damage bytes on their way to the folder. Failures go through a helper that also requires
 * the export folder to be empty.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/raw_extensions.h"
#include "engine/engine.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/sample_image.h"
#include "tests/support/settable_hooks.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;
using testing::toolOutput;

// Builds the record an import would supply without decoding the file, so broken files get one too.
// The kind comes from the name alone, with "JPG" for a name that photoKind does not know; date and
// camera are fixed text, unrelated to the file's EXIF.
Photo photoAt(const std::string& path) {
  Photo photo;
  photo.path = path;
  photo.name = lastComponent(path);
  photo.kind = photoKind(photo.name).value_or("JPG");
  photo.date = "2024-05-01 10:00";
  photo.camera = "Canon EOS R5 · 12345";
  photo.bytes = static_cast<std::int64_t>(contentsOf(path).size());
  return photo;
}

// The defaults mean "own size, but encoded anew": edge 0 with no size mode keeps the source's
// size, and 0.9 stays off the quality 1.0 at which a JPEG may be copied as it is.
ExportOptions jpegOptions(std::int64_t maxEdge = 0, double quality = 0.9) {
  ExportOptions options;
  options.format = "jpeg";
  options.maxEdge = maxEdge;
  options.quality = quality;
  return options;
}

// Width and height as libvips' own command-line reader sees them.
std::pair<int, int> sizeOf(const std::string& path) {
  const auto width = toolOutput({"vipsheader", "-f", "width", path});
  const auto height = toolOutput({"vipsheader", "-f", "height", path});
  // A file that cannot be read gives 0 × 0, which matches no expected size;
  // OddFilesGiveAMessageOrAFile tests the width against 0 for this reason.
  if (!width || !height) return {0, 0};
  return {std::stoi(*width), std::stoi(*height)};
}

// With -n exiftool prints numbers instead of words, so an upright Orientation reads "1"; -s3
// leaves out the tag name. A tag that is not there and a tool that failed both come back as an
// empty string.
std::string exifTag(const std::string& path, const std::string& tag) {
  const auto value = toolOutput({"exiftool", "-s3", "-n", "-" + tag, path});
  if (!value) return "";
  std::string text = *value;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The red value of one pixel, read by libvips' command-line tool.
int redAt(const std::string& path, int x, int y) {
  const auto values = toolOutput({"vips", "getpoint", path, std::to_string(x), std::to_string(y)});
  if (!values) return -1;
  // The tool prints one number per band, and stod stops after the first: "201 14 90" gives 201.
  return static_cast<int>(std::stod(*values));
}

// Lists one level, subfolders included, in whatever order the system returns. A folder that cannot
// be opened looks the same as an empty one.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The TIFF structure inside a JPEG's EXIF segment (empty when there is none), with readers of
// its numbers in its byte order.
struct ExifTiff {
  // A view into the JPEG given to the constructor, not a copy: that string must outlive this
  // object and must not be reallocated meanwhile.
  std::string_view bytes;
  bool little = true;

  // Walks the JPEG's segments from the front until it meets the EXIF one; if it stops earlier,
  // `bytes` stays empty, which is how callers see that there is no EXIF.
  explicit ExifTiff(std::string_view jpeg) {
    // The first two bytes are the start-of-image marker, which has no length field.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
      const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
      const std::size_t length =
          static_cast<unsigned char>(jpeg[at + 2]) * 256u + static_cast<unsigned char>(jpeg[at + 3]);
      // 0xDA starts the compressed scan, after which the bytes are no longer a chain of segments.
      // A length counts its own two bytes, so less than 2 is malformed.
      if (marker == 0xDA || length < 2) return;
      // The view is given its length of 6 because the two zero bytes belong to the signature;
      // built from a plain literal it would end after "Exif".
      if (marker == 0xE1 && jpeg.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
        // The structure starts after marker (2), length (2) and signature (6). The length covers
        // itself and the signature, hence minus 8: a segment length of 100 leaves 92 bytes of
        // TIFF.
        bytes = jpeg.substr(at + 10, length - 8);
        little = bytes.substr(0, 2) == "II";
        return;
      }
      // The marker's two bytes are not part of the length, so they are added here.
      at += 2 + length;
    }
  }
  // Reads an unsigned number of up to 4 bytes, most significant byte first, which in a
  // little-endian file means from the back. The bytes 69 87 with size 2 are taken as 87, then 69,
  // and give 0x8769. A read past the end throws std::out_of_range through at().
  std::uint32_t number(std::size_t at, int size) const {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(little ? size - 1 - i : i)));
      value = value << 8 | byte;
    }
    return value;
  }
  // Bytes 4 to 7 of the TIFF header hold the position of IFD0. Like the other offsets in the
  // structure it counts from the start of `bytes`, not of the JPEG.
  std::size_t firstIfd() const { return number(4, 4); }
};

// Every entry of IFD0, IFD1 and the EXIF, GPS and interoperability IFDs whose type is not a TIFF
// type (1 to 13), as "IFD offset: tag type"; `entries` counts the entries walked.
std::vector<std::string> malformedEntries(std::string_view jpeg, int& entries) {
  const ExifTiff tiff(jpeg);
  std::vector<std::string> found;
  entries = 0;
  // Less than a TIFF header. The answer is an entry rather than an empty list, so that a JPEG that
  // lost its EXIF cannot pass as one with no malformed entries.
  if (tiff.bytes.size() < 8) return {"no EXIF segment"};
  std::vector<std::size_t> pending = {tiff.firstIfd()};
  // Offsets come from the file and may point back to an IFD already walked; remembering them makes
  // sure the loop ends.
  std::set<std::size_t> seen;
  while (!pending.empty()) {
    const std::size_t ifd = pending.back();
    pending.pop_back();
    // Offset 0 is TIFF's way of saying that no further IFD follows.
    if (ifd == 0 || !seen.insert(ifd).second || ifd + 2 > tiff.bytes.size()) continue;
    const std::uint32_t count = tiff.number(ifd, 2);
    // An IFD is a 2-byte count followed by 12-byte entries. An entry is read only if it fits
    // whole: for an IFD at 8 the first one takes bytes 10 to 21, so at least 22 bytes are needed,
    // whatever the count claims.
    for (std::uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= tiff.bytes.size(); ++i) {
      const std::size_t entry = ifd + 2 + 12 * i;
      const std::uint32_t tag = tiff.number(entry, 2);
      const std::uint32_t type = tiff.number(entry + 2, 2);
      ++entries;
      if (type < 1 || type > 13)
        found.push_back(std::to_string(ifd) + ": " + std::to_string(tag) + " " + std::to_string(type));
      // These three tags point to the EXIF, GPS and interoperability IFDs; bytes 8 to 11 of such
      // an entry hold the offset of the IFD instead of a value.
      if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) pending.push_back(tiff.number(entry + 8, 4));
    }
    // The link to the next IFD follows the last entry: with IFD0 at 8 and 10 entries it is at 8 +
    // 2 + 120 = 130. It is followed from IFD0 only, as the other IFDs are reached through their
    // tags.
    if (ifd == tiff.firstIfd() && ifd + 2 + 12 * count + 4 <= tiff.bytes.size())
      pending.push_back(tiff.number(ifd + 2 + 12 * count, 4));  // IFD1
  }
  return found;
}

// The JPEG with the type of the first entry of its first IFD replaced.
std::string withFirstEntryType(std::string jpeg, std::uint16_t type) {
  // The view looks into the parameter `jpeg` itself, so positions found through it can be turned
  // into positions in that string. Overwriting single characters does not move the string's
  // storage and keeps the view valid.
  const ExifTiff tiff(jpeg);
  if (tiff.bytes.size() < 8) return jpeg;
  // From the start of the JPEG to the TIFF structure, on to IFD0, then past the entry count (2)
  // and the first entry's tag (2) to its type.
  const std::size_t at = static_cast<std::size_t>(tiff.bytes.data() - jpeg.data()) + tiff.firstIfd() + 2 + 2;
  // The two bytes are stored in the file's own order: type 200 becomes C8 00 in a little-endian
  // file and 00 C8 in a big-endian one.
  jpeg.at(at + (tiff.little ? 0 : 1)) = static_cast<char>(type & 0xFF);
  jpeg.at(at + (tiff.little ? 1 : 0)) = static_cast<char>(type >> 8);
  return jpeg;
}

// A 6000 × 4000 camera JPEG with capture metadata, made once for the whole suite.
class ExportPhotoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by a static pointer so that the folder lives from the first test to TearDownTestSuite,
    // which deletes it. Tests that need a changed photo work on a copy of `large_`.
    folder_ = new TempFolder();
    large_ = folder_->at("IMG_0001.JPG");
    testing::writeGradientJpeg(large_, 6000, 4000, 8);
    // Adding "#" to a tag makes exiftool take the number as the raw value. The serial number
    // starts with 0 so that a round trip through a number would show.
    ASSERT_EQ(testing::runTool({"exiftool", "-overwrite_original", "-DateTimeOriginal=2024:05:01 10:00:00",
                                "-Model=Canon EOS R5", "-SerialNumber=012345678901", "-Orientation#=1", large_}),
              0);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    // Runs after the metadata is written and before the size limit or the read-back check can
    // reject the JPEG, so encodings of failed exports are counted and kept as well.
    seams_.afterJPEGEncoded = [this](std::string& jpeg, int) {
      ++encodings_;
      lastEncoded_ = jpeg;
    };
  }

  // A copy of the large photo turned by an orientation tag.
  std::string largeWithOrientation(int orientation) {
    // The name is fixed: a second call within one test overwrites the first copy.
    const std::string path = temp_.at("IMG_0006.JPG");
    temp_.write("IMG_0006.JPG", contentsOf(large_));
    // EXPECT and not ASSERT, because googletest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(
        testing::runTool({"exiftool", "-overwrite_original", "-Orientation#=" + std::to_string(orientation), path}), 0);
    return path;
  }

  // Returns the message of the expected Error; an export that succeeds is recorded as a test
  // failure and gives "". It looks at the whole of `out_`, so a test that has already exported
  // into it must point `out_` at a new folder before calling this.
  std::string expectFailure(const Photo& photo, const std::optional<ExportOptions>& options) {
    try {
      engine_.exportPhoto(photo, out_, options);
      ADD_FAILURE() << "export of " << photo.name << " succeeded";
    } catch (const Error& error) {
      EXPECT_TRUE(entriesOf(out_).empty()) << "a failed export left something in the folder";
      return error.message();
    }
    return "";
  }

  static TempFolder* folder_;
  static std::string large_;
  // Declaration order counts here: `engine_` is initialised from `temp_` and `seams_`, so both
  // must come before it, and they are destroyed after it.
  TempFolder temp_;
  testing::SettableHooks seams_;
  // The engine gets its hooks before SetUp or a test body has filled `seams_`; the tests rely on
  // later changes to `seams_` still reaching it.
  Engine engine_{temp_.at("store"), std::nullopt, seams_.hooks()};
  std::string out_ = temp_.folder("export");
  int encodings_ = 0;
  std::string lastEncoded_;
};

TempFolder* ExportPhotoTest::folder_ = nullptr;
std::string ExportPhotoTest::large_;

TEST_F(ExportPhotoTest, LongEdge2048KeepsTheCaptureMetadataAndASecondExportIsSkipped) {
  const Photo photo = photoAt(large_);
  EXPECT_TRUE(engine_.exportPhoto(photo, out_, jpegOptions(2048)));
  const std::string written = joinPath(out_, "IMG_0001.jpg");
  // 2048 / 6000 of the 4000 rows is 1365.3, written as 1365.
  EXPECT_EQ(sizeOf(written), std::make_pair(2048, 1365));
  EXPECT_EQ(exifTag(written, "DateTimeOriginal"), "2024:05:01 10:00:00");
  EXPECT_EQ(exifTag(written, "Model"), "Canon EOS R5");
  EXPECT_EQ(exifTag(written, "SerialNumber"), "012345678901");
  EXPECT_EQ(exifTag(written, "Orientation"), "1");
  // The metadata is carried over, but its pixel size must be that of the new image, not the
  // source's 6000 × 4000.
  EXPECT_EQ(exifTag(written, "ExifImageWidth"), "2048");
  EXPECT_EQ(exifTag(written, "ExifImageHeight"), "1365");
  EXPECT_EQ(encodings_, 1);

  // The same export gives the same bytes, which are already in the folder: the answer is false,
  // and no second file under another name appears.
  EXPECT_FALSE(engine_.exportPhoto(photo, out_, jpegOptions(2048)));
  EXPECT_EQ(entriesOf(out_), std::vector<std::string>{"IMG_0001.jpg"});
}

// A camera JPEG whose first IFD begins with an entry of a type no TIFF reader knows: other tools
// then read none of its EXIF. The written JPEG holds only well-formed entries, so its capture
// metadata reads again, at the source's size and resized alike.
TEST_F(ExportPhotoTest, DamagedExifEntryIsLeftOutOfTheWrittenJpeg) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string camera = contentsOf(joinPath(fixtures, "jpg/r_canon.jpg"));  // 80 × 80
  // 0 and 14 lie just outside the valid types 1 to 13; 200 lies far outside.
  for (const std::uint16_t type : {std::uint16_t{0}, std::uint16_t{14}, std::uint16_t{200}}) {
    const std::string source = temp_.write("damaged/IMG_0007.JPG", withFirstEntryType(camera, type));
    int entries = 0;
    // Exactly one, which also shows that the fixture has no malformed entries of its own that
    // would blur the result.
    ASSERT_EQ(malformedEntries(contentsOf(source), entries).size(), 1u) << "the damage is in place";
    ASSERT_EQ(exifTag(source, "Model"), "") << "exiftool still reads the damaged source";
    // Both modes use quality 0.9. At 1.0 the first could be copied byte for byte, and the damaged
    // entry with it.
    for (const auto& [mode, options] :
         {std::pair{"original size", jpegOptions(0)}, {"long edge 40", jpegOptions(40)}}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + mode);
      const std::string into = temp_.folder("damaged-out/" + std::to_string(type) + "/" + mode);
      ASSERT_TRUE(engine_.exportPhoto(photoAt(source), into, options));
      const std::string written = joinPath(into, "IMG_0007.jpg");
      EXPECT_EQ(malformedEntries(contentsOf(written), entries), std::vector<std::string>{});
      // Guards the check before it: a walk that found hardly any entries would report nothing
      // malformed either.
      EXPECT_GT(entries, 10);
      EXPECT_EQ(exifTag(written, "Make"), "Canon");
      EXPECT_EQ(exifTag(written, "Model"), "Canon PowerShot G1 X Mark II");
      EXPECT_EQ(exifTag(written, "DateTimeOriginal"), "2013:12:17 14:04:24");
    }
  }
}

TEST_F(ExportPhotoTest, SizeModesOnTheWrittenFiles) {
  const std::string small = temp_.at("small.jpg");
  testing::writeGradientJpeg(small, 1600, 1200, 4);
  ExportOptions shortEdge = jpegOptions(1080);
  shortEdge.sizeMode = "shortEdge";
  // The box applies to the photo as shown. Orientation 6 shows the 6000 × 4000 pixels as 4000 ×
  // 6000, so the height decides: 800 / 6000 is smaller than 1000 / 4000, and the width becomes
  // 533.
  ExportOptions bounds = jpegOptions();
  bounds.sizeMode = "bounds";
  bounds.maxWidth = 1000;
  bounds.maxHeight = 800;
  // For the short edge, 4000 becomes 1080 and 6000 becomes 1620. The smaller source checks that an
  // edge of 8000 leaves 1600 × 1200 as it is.
  struct Case {
    const char* name;
    std::string source;
    ExportOptions options;
    std::pair<int, int> size;
  } cases[] = {
      {"short edge 1080", large_, shortEdge, {1620, 1080}},
      {"long edge never enlarges", small, jpegOptions(8000), {1600, 1200}},
      {"original size", small, jpegOptions(0), {1600, 1200}},
      {"bounds on orientation 6: portrait 800 high", largeWithOrientation(6), bounds, {533, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One folder per case keeps the outputs apart, since two cases export the same source under
    // the same name.
    const std::string into = temp_.folder(std::string("modes/") + c.name);
    const Photo photo = photoAt(c.source);
    ASSERT_TRUE(engine_.exportPhoto(photo, into, c.options));
    EXPECT_EQ(sizeOf(joinPath(into, deletingExtension(photo.name) + ".jpg")), c.size);
  }
}

TEST_F(ExportPhotoTest, TurnedPhotoIsWrittenUprightWithOrientation1) {
  // Red grows with the stored x; orientation 6 turns stored x into the displayed y.
  const Photo photo = photoAt(largeWithOrientation(6));
  ASSERT_TRUE(engine_.exportPhoto(photo, out_, jpegOptions(600)));
  const std::string written = joinPath(out_, "IMG_0006.jpg");
  // Shown upright the photo is 4000 × 6000, so the long edge of 600 is now the height.
  EXPECT_EQ(sizeOf(written), std::make_pair(400, 600));
  // The pixels themselves have been turned; a remaining 6 would make viewers turn them a second
  // time.
  EXPECT_EQ(exifTag(written, "Orientation"), "1");
  // Down the picture red must rise by more than 150, while across a row it stays nearly level. A
  // photo left unturned would show the reverse.
  EXPECT_LT(redAt(written, 200, 10) + 150, redAt(written, 200, 590));
  EXPECT_LT(std::abs(redAt(written, 10, 300) - redAt(written, 390, 300)), 30);
}

TEST_F(ExportPhotoTest, JpegAtQuality1IsCopiedByteForByteAnd099IsEncoded) {
  const Photo photo = photoAt(large_);
  ExportOptions options = jpegOptions(0, 1.0);
  // A limit well above the file's size: the unchanged copy has to be chosen with a limit set, too.
  options.maxBytes = 200'000'000;
  ASSERT_TRUE(engine_.exportPhoto(photo, out_, options));
  // The copy keeps the source's own name with ".JPG", whereas an encoded export ends in ".jpg".
  EXPECT_EQ(contentsOf(joinPath(out_, "IMG_0001.JPG")), contentsOf(large_));
  EXPECT_EQ(encodings_, 0);

  const std::string into = temp_.folder("encoded");
  // Size and limit stay the same, so the quality alone decides between copy and encoding.
  options.quality = 0.99;
  ASSERT_TRUE(engine_.exportPhoto(photo, into, options));
  EXPECT_EQ(entriesOf(into), std::vector<std::string>{"IMG_0001.jpg"});
  EXPECT_NE(contentsOf(joinPath(into, "IMG_0001.jpg")), contentsOf(large_));
  EXPECT_EQ(encodings_, 1);
}

TEST_F(ExportPhotoTest, LimitMetAtOnceCostsOneEncodingAndAMissedLimitIsMet) {
  const Photo photo = photoAt(large_);
  ExportOptions options = jpegOptions(1024);
  // Far more than an image with a long edge of 1024 needs, so the first encoding already fits.
  options.maxBytes = 50'000'000;
  ASSERT_TRUE(engine_.exportPhoto(photo, out_, options));
  EXPECT_EQ(encodings_, 1);

  const std::string into = temp_.folder("limited");
  // Half of what these same options just produced is sure to be missed by the first encoding,
  // whatever size the encoder happens to give.
  const std::int64_t unlimited = static_cast<std::int64_t>(contentsOf(joinPath(out_, "IMG_0001.jpg")).size());
  options.maxBytes = unlimited / 2;
  encodings_ = 0;
  ASSERT_TRUE(engine_.exportPhoto(photo, into, options));
  const std::string written = joinPath(into, "IMG_0001.jpg");
  EXPECT_LE(static_cast<std::int64_t>(contentsOf(written).size()), unlimited / 2);
  // More than two encodings show a search beyond the asked and the lowest quality; the upper bound
  // keeps its cost in check.
  EXPECT_GT(encodings_, 2);
  EXPECT_LE(encodings_, 14);
}

TEST_F(ExportPhotoTest, TinyLimitShrinksTo320ThenFails) {
  const Photo photo = photoAt(large_);
  ExportOptions options = jpegOptions(2048);
  // Too little even for the smallest image at the lowest quality, so each step of the search is
  // used up before the failure.
  options.maxBytes = 1000;
  EXPECT_EQ(expectFailure(photo, options), "无法在所选大小内生成有效 JPG：IMG_0001.JPG");
  // A failed export leaves no file to measure, so the last JPEG the hook saw is written out for
  // vipsheader. Its 320 × 213 shows where shrinking stopped.
  const std::string last = temp_.write("last.jpg", lastEncoded_);
  EXPECT_EQ(sizeOf(last), std::make_pair(320, 213));

  // Below 321 there is nothing to shrink: quality Q and 0.4 only.
  encodings_ = 0;
  options.maxEdge = 200;
  EXPECT_EQ(expectFailure(photo, options), "无法在所选大小内生成有效 JPG：IMG_0001.JPG");
  EXPECT_EQ(encodings_, 2);
  EXPECT_EQ(sizeOf(temp_.write("last.jpg", lastEncoded_)), std::make_pair(200, 133));
}

TEST_F(ExportPhotoTest, OtherFormatsAndNoOptionsCopyUnchanged) {
  const std::string small = temp_.at("IMG_0002.JPG");
  testing::writeGradientJpeg(small, 64, 48, 4);
  const Photo photo = photoAt(small);
  ExportOptions original;
  original.format = "original";
  original.maxEdge = -5;  // not validated for an unchanged copy
  // Another format puts the copy directly into the folder, while no options at all use the
  // sub-folder for its kind, here "JPG"; the two copies therefore don't meet.
  ASSERT_TRUE(engine_.exportPhoto(photo, out_, original));
  EXPECT_EQ(contentsOf(joinPath(out_, "IMG_0002.JPG")), contentsOf(small));
  ASSERT_TRUE(engine_.exportPhoto(photo, out_, std::nullopt));
  EXPECT_EQ(contentsOf(joinPath(out_, "JPG/IMG_0002.JPG")), contentsOf(small));
}

TEST_F(ExportPhotoTest, EveryFailureHasItsMessageAndLeavesNothingBehind) {
  const std::string small = temp_.at("IMG_0003.JPG");
  testing::writeGradientJpeg(small, 640, 480, 4);
  const Photo photo = photoAt(small);
  // Used twice: with quality 0 the message about the settings must win because they are checked
  // before the file is opened, and with valid options the decoding message appears.
  Photo notAnImage = photoAt(temp_.write("IMG_0004.JPG", "not a picture"));

  // Starts from options that would succeed and lets the caller spoil them, so the message can be
  // traced to that change.
  auto with = [](auto change) {
    ExportOptions options = jpegOptions(300);
    change(options);
    return options;
  };
  // An empty function means the hook is not set for that case. `fault` fails a named step,
  // `encoded` may damage the JPEG in memory, and `written` gets the path of the partial file on
  // disk.
  struct Case {
    const char* name;
    Photo photo;
    ExportOptions options;
    std::function<bool(std::string_view)> fault;
    std::function<void(std::string&, int)> encoded;
    std::function<void(const std::string&, const std::string&)> written;
    std::string message;
  } cases[] = {
      {"edge above 30000", photo, with([](ExportOptions& o) { o.maxEdge = 30001; }), {}, {}, {}, "无效的导出设置"},
      {"negative edge", photo, with([](ExportOptions& o) { o.maxEdge = -1; }), {}, {}, {}, "无效的导出设置"},
      {"quality 0.3", photo, with([](ExportOptions& o) { o.quality = 0.3; }), {}, {}, {}, "无效的导出设置"},
      {"quality 1.01", photo, with([](ExportOptions& o) { o.quality = 1.01; }), {}, {}, {}, "无效的导出设置"},
      {"settings before decoding",
       notAnImage,
       with([](ExportOptions& o) { o.quality = 0; }),
       {},
       {},
       {},
       "无效的导出设置"},
      {"not an image", notAnImage, jpegOptions(300), {}, {}, {}, "无法解码照片：IMG_0004.JPG"},
      {"colour source", photo, with([](ExportOptions& o) { o.colorMode = "vivid"; }), {}, {}, {}, "无效的色彩来源"},
      {"long edge 0",
       photo,
       with([](ExportOptions& o) { o.maxEdge = 0, o.sizeMode = "longEdge"; }),
       {},
       {},
       {},
       "长边请输入 1～30000 的整数像素"},
      {"short edge 0",
       photo,
       with([](ExportOptions& o) { o.maxEdge = 0, o.sizeMode = "shortEdge"; }),
       {},
       {},
       {},
       "短边请输入 1～30000 的整数像素"},
      {"bounds",
       photo,
       with([](ExportOptions& o) { o.sizeMode = "bounds"; }),
       {},
       {},
       {},
       "宽高请输入 1～30000 的整数像素"},
      {"size mode", photo, with([](ExportOptions& o) { o.sizeMode = "fit"; }), {}, {}, {}, "无效的尺寸模式"},
      {"negative limit", photo, with([](ExportOptions& o) { o.maxBytes = -1; }), {}, {}, {}, "无效的文件大小限制"},
      {"limit above 1e9",
       photo,
       with([](ExportOptions& o) { o.maxBytes = 1'000'000'001; }),
       {},
       {},
       {},
       "无效的文件大小限制"},
      {"encoder",
       photo,
       jpegOptions(300),
       [](std::string_view step) { return step == "createEncoder"; },
       {},
       {},
       "无法创建 JPG"},
      {"encoding",
       photo,
       jpegOptions(300),
       [](std::string_view step) { return step == "finishEncoder"; },
       {},
       {},
       "JPG 编码失败：IMG_0003.JPG"},
      {"read back",
       photo,
       jpegOptions(300),
       {},
       [](std::string& jpeg, int) { jpeg.resize(jpeg.size() / 2); },
       {},
       "导出的 JPG 无法读取"},
      {"written file differs",
       photo,
       jpegOptions(300),
       {},
       {},
       [](const std::string&, const std::string& partial) {
         // Opened for reading and writing, the file is not truncated: one byte at offset 100 is
         // replaced and the size stays the same, so the difference can only be found by comparing
         // contents. The stream closes at the end of the lambda, before the export goes on.
         std::fstream file(partial, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         file.put('\x5A');
       },
       "JPG 写入校验失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three are assigned in each round, empty ones included; otherwise the fault of one case
    // would carry over into the next. This also replaces the counting hook from SetUp.
    seams_.exportFault = c.fault;
    seams_.afterJPEGEncoded = c.encoded;
    seams_.afterPartialWritten = c.written;
    EXPECT_EQ(expectFailure(c.photo, c.options), c.message);
  }
}

TEST_F(ExportPhotoTest, CameraFilesFailWithTheirMessages) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // The files get further one by one: no usable size, then a size but no conversion, then a render
  // that is smaller than the size the file declares.
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"odd/test_issue_1472.jpg", "无法读取照片尺寸"},
      {"odd/photo_44.jpg", "系统暂不支持此照片转 JPG：photo_44.jpg，请选原格式导出"},
      // exiv2 reads the Z 9's size; LibRaw cannot decode its data and libvips sees only the
      // small first image of the file.
      {"raw/nikon_z_9_high_efficiency_compressed_dx_cropped_max_overexposed.dng",
       "系统未能输出所需 RAW 像素，已停止此照片导出，避免生成低清预览："
       "nikon_z_9_high_efficiency_compressed_dx_cropped_max_overexposed.dng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Written under its bare file name, because that is the name the messages quote.
    const std::string copy = temp_.write(lastComponent(c.file), contentsOf(joinPath(fixtures, c.file)));
    EXPECT_EQ(expectFailure(photoAt(copy), jpegOptions(1000)), c.message);
  }
}

TEST_F(ExportPhotoTest, PreviewColoursComeFromTheStoredPreviewOfRawFilesOnly) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // The new name's extension is what makes this a RAW photo for photoAt, and only RAW photos take
  // their pixels from the stored preview.
  const Photo raw = photoAt(temp_.write("IMG_0001.CR3", contentsOf(joinPath(fixtures, "raw/Canon-R6-pruned.CR3"))));
  ExportOptions options = jpegOptions(800);
  options.colorMode = "preview";
  ASSERT_TRUE(engine_.exportPhoto(raw, out_, options));
  EXPECT_EQ(sizeOf(joinPath(out_, "IMG_0001.jpg")), std::make_pair(800, 533));
  // The pixels come from the preview, but the metadata is read from the RAW file itself.
  EXPECT_EQ(exifTag(joinPath(out_, "IMG_0001.jpg"), "Model"), "Canon EOS R6");

  // Never enlarged: the preview's own 1620 × 1080.
  const std::string large = temp_.folder("large");
  options.maxEdge = 4000;
  ASSERT_TRUE(engine_.exportPhoto(raw, large, options));
  EXPECT_EQ(sizeOf(joinPath(large, "IMG_0001.jpg")), std::make_pair(1620, 1080));

  // A JPG has no RAW preview to take: its full image is used.
  const std::string jpg = temp_.folder("jpg");
  options.maxEdge = 2048;
  ASSERT_TRUE(engine_.exportPhoto(photoAt(large_), jpg, options));
  EXPECT_EQ(sizeOf(joinPath(jpg, "IMG_0001.jpg")), std::make_pair(2048, 1365));

  const Photo bare = photoAt(temp_.write("IMG_0002.CR2", contentsOf(joinPath(fixtures, "raw/CanonRaw.cr2"))));
  options.maxEdge = 800;
  // `out_` already holds the first export, and expectFailure wants an empty folder.
  out_ = temp_.folder("bare");
  EXPECT_EQ(expectFailure(bare, options), "没有可用的内嵌预览，请选择全尺寸转换；其颜色可能不同");

  out_ = temp_.folder("faults");
  for (const auto& [step, message] :
       {std::pair{"redrawPreview", "无法调整预览尺寸"}, std::pair{"previewPixels", "无法生成预览图片"}}) {
    SCOPED_TRACE(step);
    // The hook keeps its own std::string. Naming it in the capture is needed as well, since C++17
    // does not let a lambda capture a structured binding directly.
    seams_.exportFault = [step = std::string(step)](std::string_view at) { return at == step; };
    EXPECT_EQ(expectFailure(raw, options), message);
  }
}

TEST_F(ExportPhotoTest, RawDataIsRenderedByLibRawAndNamedJpg) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string raw = temp_.write("DSC_0001.NEF", contentsOf(joinPath(fixtures, "raw/sample.nef")));
  ASSERT_TRUE(engine_.exportPhoto(photoAt(raw), out_, jpegOptions(1000)));
  const std::string written = joinPath(out_, "DSC_0001.jpg");
  // The size comes from LibRaw's rendering of the sensor data, scaled to a long edge of 1000.
  EXPECT_EQ(sizeOf(written), std::make_pair(1000, 658));
  EXPECT_EQ(exifTag(written, "Model"), "NIKON D1");
  EXPECT_EQ(exifTag(written, "Orientation"), "1");
}

TEST_F(ExportPhotoTest, ImportJobExportsThroughItsOptions) {
  const std::string card = temp_.folder("card");
  const std::string good = joinPath(card, "IMG_0001.JPG");
  temp_.write("card/IMG_0001.JPG", contentsOf(large_));
  // The second photo cannot be decoded, so the job has one success and one failure to report.
  temp_.write("card/IMG_0002.JPG", "broken");
  ImportRequest request;
  request.photos = {photoAt(good), photoAt(joinPath(card, "IMG_0002.JPG"))};
  request.destination = out_;
  request.options = jpegOptions(800);
  std::promise<Progress> ended;
  // Set before start, because a job may end before the next line runs. Taking the future
  // afterwards is fine: the promise keeps a value that is already set.
  engine_.setOnCompletion([&](const Progress& final) { ended.set_value(final); });
  engine_.start(request);
  auto future = ended.get_future();
  // A job that never reports its end fails the test after two minutes instead of hanging the
  // suite.
  ASSERT_EQ(future.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const Progress final = future.get();
  // The broken photo is listed with its name, message and error code, and does not keep the good
  // one from being exported.
  EXPECT_EQ(final.copied, 1);
  ASSERT_EQ(final.errors.size(), 1u);
  EXPECT_EQ(final.errors[0], "IMG_0002.JPG：无法解码照片：IMG_0002.JPG（错误代码：Tavrin 1）");
  EXPECT_EQ(sizeOf(joinPath(final.destination, "IMG_0001.jpg")), std::make_pair(800, 533));
}

TEST_F(ExportPhotoTest, ExportsOnSeveralThreadsAtOnceGiveTheSameBytes) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // One JPEG and one RAW file, so that the libvips and LibRaw paths run at the same time.
  const std::vector<Photo> photos = {
      photoAt(temp_.write("IMG_0001.JPG", contentsOf(large_))),
      photoAt(temp_.write("DSC_0001.NEF", contentsOf(joinPath(fixtures, "raw/sample.nef"))))};
  ExportOptions options = jpegOptions(700);
  options.maxBytes = 60'000;
  std::vector<std::future<std::string>> results;
  for (int thread = 0; thread < 4; ++thread) {
    // `thread` is copied because the loop changes it while the task runs. The rest is used by
    // reference and outlives the tasks, whose results are collected below.
    results.push_back(std::async(std::launch::async, [&, thread] {
      // Engine, store and output folder belong to one thread each; what the exports still share is
      // the source files and the libraries underneath.
      Engine engine(temp_.at("store" + std::to_string(thread)));
      const Photo& photo = photos[thread % 2];
      const std::string into = temp_.folder("threads/" + std::to_string(thread));
      engine.exportPhoto(photo, into, options);
      return contentsOf(joinPath(into, deletingExtension(photo.name) + ".jpg"));
    }));
  }
  std::vector<std::string> bytes;
  // get() also rethrows an export's Error here, on the test's own thread.
  for (auto& result : results) bytes.push_back(result.get());
  // Threads 0 and 2 export the JPEG, 1 and 3 the RAW file, as chosen by `thread % 2`.
  EXPECT_EQ(bytes[0], bytes[2]);
  EXPECT_EQ(bytes[1], bytes[3]);
  for (const std::string& jpeg : bytes) EXPECT_LE(jpeg.size(), 60'000u);
}

// Every broken or unusual camera file, in every size mode: a message or a whole file, and never
// a partial file left behind.
TEST_F(ExportPhotoTest, OddFilesGiveAMessageOrAFile) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  ExportOptions bounds = jpegOptions();
  bounds.sizeMode = "bounds";
  bounds.maxWidth = 300;
  bounds.maxHeight = 200;
  ExportOptions shortEdge = jpegOptions(150);
  shortEdge.sizeMode = "shortEdge";
  const std::pair<const char*, ExportOptions> modes[] = {
      {"original", jpegOptions(0)}, {"longEdge", jpegOptions(400)}, {"shortEdge", shortEdge}, {"bounds", bounds}};
  // No counting is needed here; ExportEncoder skips an empty hook.
  seams_.afterJPEGEncoded = nullptr;
  const std::string odd = joinPath(fixtures, "odd");
  for (const std::string& name : entriesOf(odd)) {
    const std::string source = temp_.write("odd/" + name, contentsOf(joinPath(odd, name)));
    Photo photo = photoAt(source);
    for (const auto& [mode, options] : modes) {
      SCOPED_TRACE(name + " " + mode);
      // A new folder for each file and mode, so whatever is found in it comes from this one
      // export.
      const std::string into = temp_.folder("odd-out/" + std::string(mode) + "/" + name);
      try {
        if (engine_.exportPhoto(photo, into, options)) {
          const std::vector<std::string> written = entriesOf(into);
          // ASSERT, since the next line reads the first element.
          ASSERT_EQ(written.size(), 1u);
          EXPECT_NE(sizeOf(joinPath(into, written[0])).first, 0) << "unreadable result";
        }
      } catch (const Error& error) {
        // Only the engine's own Error counts as a proper refusal; another exception leaves the
        // test body and fails the test.
        EXPECT_FALSE(error.message().empty());
        EXPECT_TRUE(entriesOf(into).empty()) << error.message();
      }
    }
  }
}

}  // namespace
}  // namespace tavrin
