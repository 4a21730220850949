/*
 * Checks the rating and label reader from its smallest steps up to photos on disk. Tables of texts
 * go straight into the metadata step, the integer parser and the path builder; then sample JPEGs
 * with embedded XMP, paired with good, damaged or unreadable sidecars, go through the whole
 * reader. The last test replays stored fuzz seeds through the fuzz target, linked in as a plain
 * function. Cases that touch the disk build their own temporary folder, so no sidecar is left over
 * from one case to the next.
 */
#include "engine/scan/photo_labels.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/sample_image.h"
#include "tests/support/temp_folder.h"

// Declared by hand with C linkage, which must match the fuzz target's definition; that definition
// has to be linked into this test binary.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tavrin {
namespace {

using testing::sidecarPacket;
using testing::TempFolder;
using testing::writeSampleJpeg;

TEST(PhotoLabels, RatingAndLabelTexts) {
  // An absent `rating` or `label` means the property is missing from the metadata, which is a
  // different input from an empty text.
  struct Case {
    const char* name;
    std::optional<std::string> rating;
    std::optional<std::string> label;
    std::optional<std::int64_t> expectedRating;
    std::optional<std::string> expectedLabel;
    std::optional<std::string> expectedInvalid;
  };
  // Zero and empty text mean "no rating" and stay silent, while a text that is no integer or lies
  // outside 0 to 5 also leaves a message. The message ends with the text exactly as stored: " 3"
  // keeps its leading space.
  const Case cases[] = {
      {"plain", "3", "Red", 3, "Red", std::nullopt},
      {"plus sign", "+5", std::nullopt, 5, std::nullopt, std::nullopt},
      {"zero is no rating", "0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"minus zero", "-0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"reject flag", "-1", std::nullopt, std::nullopt, std::nullopt, "XMP 星级值无法识别：-1"},
      {"above five", "6", std::nullopt, std::nullopt, std::nullopt, "XMP 星级值无法识别：6"},
      {"fraction", "3.0", std::nullopt, std::nullopt, std::nullopt, "XMP 星级值无法识别：3.0"},
      {"inner space", " 3", std::nullopt, std::nullopt, std::nullopt, "XMP 星级值无法识别： 3"},
      {"sign alone", "-", std::nullopt, std::nullopt, std::nullopt, "XMP 星级值无法识别：-"},
      {"beyond 64 bits", "99999999999999999999", std::nullopt, std::nullopt, std::nullopt,
       "XMP 星级值无法识别：99999999999999999999"},
      {"empty rating", "", "Blue", std::nullopt, "Blue", std::nullopt},
      {"label trimmed", std::nullopt, " \t Green \n", std::nullopt, "Green", std::nullopt},
      {"label of spaces", std::nullopt, "   ", std::nullopt, std::nullopt, std::nullopt},
      {"label in ideographic spaces", std::nullopt, "\u3000蓝色\u3000", std::nullopt, "蓝色", std::nullopt},
      {"inner label space kept", std::nullopt, "To Do", std::nullopt, "To Do", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the texts a case has are entered, so the absent ones test a missing key.
    std::map<std::string, std::string, std::less<>> texts;
    if (c.rating) texts["xmp:Rating"] = *c.rating;
    if (c.label) texts["xmp:Label"] = *c.label;
    const XmpMetadata metadata(texts);
    const LabelReading reading = readLabels(&metadata);
    EXPECT_EQ(reading.rating, c.expectedRating);
    EXPECT_EQ(reading.label, c.expectedLabel);
    EXPECT_EQ(reading.invalid, c.expectedInvalid);
  }
  const LabelReading none = readLabels(nullptr);
  EXPECT_FALSE(none.rating || none.label || none.invalid);
}

// The limits are not symmetric: the negative side reaches one further, so 9223372036854775808 is
// refused while the same digits after a minus sign are accepted.
TEST(PhotoLabels, WholeIntegerLimits) {
  EXPECT_EQ(parseWholeInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseWholeInteger("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseWholeInteger("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseWholeInteger("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(parseWholeInteger("+-1"), std::nullopt);
  EXPECT_EQ(parseWholeInteger("１"), std::nullopt) << "only ASCII digits";
  // Leading zeros do not switch to octal: "0012" is 12, not 10.
  EXPECT_EQ(parseWholeInteger("0012"), 12);
}

TEST(PhotoLabels, SidecarPathReplacesTheLastExtension) {
  EXPECT_EQ(sidecarPath("/a/IMG_0001.CR3"), "/a/IMG_0001.xmp");
  // Dots in folder names and earlier dots in the file name stay; only what follows the last dot is
  // replaced.
  EXPECT_EQ(sidecarPath("/a.b/IMG.edit.jpg"), "/a.b/IMG.edit.xmp");
}

// Embedded XMP and sidecar together: the sidecar wins field by field, and each way the
// sidecar can fail keeps the embedded values.
TEST(PhotoLabels, EmbeddedAndSidecarTags) {
  // `packet` and `text` are both written to disk as given; `folder` puts a directory at the
  // sidecar path.
  enum class Sidecar { none, packet, text, folder, fifo };
  struct Case {
    const char* name;
    std::map<std::string, std::string> embedded;
    Sidecar sidecar;
    std::string sidecarBytes;
    std::optional<std::int64_t> rating;
    std::optional<std::string> label;
    std::string status;
    std::optional<std::string> message;
  };
  // Built at run time because the wording of the system error comes from the C library.
  const std::string notDirectory = std::string("无法读取同名 XMP 旁车文件：") + strerror(EISDIR);
  // A status of "unsupported" does not mean the values are empty: with 3 embedded and -1 in the
  // sidecar, the rating is 3 and the message reports the -1. One source's refusal is reported even
  // when the other source supplies the rating.
  const Case cases[] = {
      {"nothing anywhere", {}, Sidecar::none, "", std::nullopt, std::nullopt, "none", std::nullopt},
      {"embedded only", {{"Xmp.xmp.Rating", "3"}}, Sidecar::none, "", 3, std::nullopt, "read", std::nullopt},
      {"sidecar rating wins, embedded label stays",
       {{"Xmp.xmp.Rating", "3"}, {"Xmp.xmp.Label", "Green"}},
       Sidecar::packet,
       sidecarPacket({{"xmp:Rating", "5"}}),
       5,
       "Green",
       "read",
       std::nullopt},
      {"sidecar without tags",
       {},
       Sidecar::packet,
       sidecarPacket({}),
       std::nullopt,
       std::nullopt,
       "none",
       std::nullopt},
      {"refused sidecar rating keeps the embedded one",
       {{"Xmp.xmp.Rating", "3"}},
       Sidecar::packet,
       sidecarPacket({{"xmp:Rating", "-1"}}),
       3,
       std::nullopt,
       "unsupported",
       "XMP 星级值无法识别：-1"},
      {"refused embedded rating reported under a good sidecar one",
       {{"Xmp.xmp.Rating", "7"}},
       Sidecar::packet,
       sidecarPacket({{"xmp:Rating", "2"}}),
       2,
       std::nullopt,
       "unsupported",
       "XMP 星级值无法识别：7"},
      {"sidecar not XMP",
       {{"Xmp.xmp.Label", "Red"}},
       Sidecar::text,
       "not xmp at all",
       std::nullopt,
       "Red",
       "unsupported",
       "同名 XMP 旁车文件无法解析"},
      {"empty sidecar", {}, Sidecar::text, "", std::nullopt, std::nullopt, "unsupported", "同名 XMP 旁车文件无法解析"},
      {"sidecar is a folder",
       {{"Xmp.xmp.Rating", "4"}},
       Sidecar::folder,
       "",
       4,
       std::nullopt,
       "unsupported",
       notDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::string photo = temp.at("IMG_0001.jpg");
    writeSampleJpeg(photo, c.embedded);
    if (c.sidecar == Sidecar::packet || c.sidecar == Sidecar::text) temp.write("IMG_0001.xmp", c.sidecarBytes);
    if (c.sidecar == Sidecar::folder) temp.folder("IMG_0001.xmp");
    const std::optional<ImageFile> image = ImageFile::open(photo);
    // Must stop the test here, since the image is dereferenced on the next line.
    ASSERT_TRUE(image.has_value());
    const PhotoLabels labels = readPhotoLabels(photo, &*image);
    EXPECT_EQ(labels.rating, c.rating);
    EXPECT_EQ(labels.label, c.label);
    EXPECT_EQ(labels.status, c.status);
    EXPECT_EQ(labels.message, c.message);
  }
}

// With no image passed, the FIFO is the sole source, so the status and message come from the
// sidecar alone.
TEST(PhotoLabels, SidecarThatIsNotARegularFileIsNotWaitedFor) {
  TempFolder temp;
  const std::string photo = temp.at("IMG_0001.CR3");
  ASSERT_EQ(::mkfifo(temp.at("IMG_0001.xmp").c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking read would hang here.
  const PhotoLabels labels = readPhotoLabels(photo, nullptr);
  EXPECT_EQ(labels.status, "unsupported");
  EXPECT_EQ(labels.message, std::string("无法读取同名 XMP 旁车文件：") + strerror(EINVAL));
}

// The label step's fuzz target on its seeds (it aborts on a broken promise), and what the
// unusual seeds read as.
TEST(PhotoLabels, FuzzSeedCorpusReplays) {
  // The macro has to expand to a string literal, as it is joined to the next literal at compile
  // time.
  const std::string folder = TAVRIN_FUZZ_CORPUS_DIR "/xmp_labels";
  // Binary mode and a stream copy keep the bytes unchanged, including NULs and line ends.
  const auto contents = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = contents(entry.path());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    ++seeds;
  }
  // An empty seed folder would let the loop pass without testing anything.
  EXPECT_GE(seeds, 10);

  // After a failed parse this returns an empty reading, so the test goes on to the other seeds
  // instead of dereferencing an absent packet.
  const auto read = [&](const char* seed) {
    const std::optional<XmpMetadata> packet = XmpMetadata::parse(contents(folder + "/" + seed));
    EXPECT_TRUE(packet) << seed;
    return packet ? readLabels(&*packet) : LabelReading{};
  };
  const LabelReading plusFive = read("plus_five.xmp");
  EXPECT_EQ(plusFive.rating, 5);
  EXPECT_EQ(plusFive.label, "Red");
  // This is one above the largest 64-bit value, so the parser gives no number and the text itself
  // is reported.
  EXPECT_EQ(read("out_of_range.xmp").invalid, "XMP 星级值无法识别：9223372036854775808");
  EXPECT_EQ(read("fraction.xmp").invalid, "XMP 星级值无法识别：3.5");
  // This seed is a valid packet that yields nothing, unlike blank.xmp below, which does not parse
  // as a packet at all.
  const LabelReading blank = read("blank_label.xmp");
  EXPECT_FALSE(blank.rating || blank.label || blank.invalid);
  EXPECT_EQ(read("mylio_negative_rating.xmp").invalid, "XMP 星级值无法识别：-1");
  EXPECT_FALSE(XmpMetadata::parse(contents(folder + "/blank.xmp")));
}

}  // namespace
}  // namespace tavrin
