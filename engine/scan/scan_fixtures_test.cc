// The scan over the real camera files, checked against exiftool as an independent reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "engine/base/folder_walk.h"
#include "engine/base/paths.h"
#include "engine/engine.h"
#include "tests/support/fixtures.h"
#include "tests/support/sample_image.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using Json = nlohmann::json;
using testing::TempFolder;

// Where this system and exiftool must differ: the file, the fields not compared, and why.
struct Difference {
  // Holds names from the four the test passes to `compares`: "date", "camera", "rating" and
  // "colorLabel". A field not named here is still compared for that file.
  std::set<std::string> fields;
  const char* reason;
};
// The keys are paths relative to the fixtures folder, subfolder included, because the test looks
// them up with the part of photo.path that follows that folder.
const std::map<std::string, Difference> kExpectedDifferences = {
    {"raw/SigmaDP2.x3f", {{"date", "camera"}, "neither exiv2 0.27 nor LibRaw 0.20 reads Sigma X3F files"}},
    {"jpg/r_casio.jpg",
     {{"camera"},
      "its BodySerialNumber holds bytes that are not UTF-8: exiftool shows them as '?', the engine reads them as "
      "Latin-1"}},
};

// Standard output of a program run without a shell; absent when it cannot be run or fails.
std::optional<std::string> runProgram(const std::vector<std::string>& arguments) {
  // Both ends are closed on exec. The copy that dup2 puts on the child's standard output does not
  // inherit that flag, so it is the only write end the program keeps.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    // Messages of the program are thrown away, so they neither reach the test's own output nor mix
    // with the text being collected.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    // execvp wants an array of pointers closed by a null one. The pointers refer to the strings in
    // `arguments`, which stay valid in the child because fork copied them.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent has closed its own write end by now; while it stayed open, the read loop would
  // never see the end of the output. The pipe is drained before waitpid, since a child blocked on
  // a full pipe would never exit.
  std::string output;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // 127 is the code the child uses when execvp fails. Other exit codes, nonzero ones included,
  // still return what was printed, so trouble with one file does not lose the facts about the
  // rest.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
  return output;
}

// exiftool's facts for each file, by path.
std::map<std::string, Json> exiftoolFacts(const std::vector<std::string>& files) {
  // -G1 puts the group into each key, such as "IFD0:Model", which is the form the lookups below
  // use. -n asks for plain values instead of their wording, and -j makes the output JSON.
  std::vector<std::string> command = {"exiftool",
                                      "-j",
                                      "-n",
                                      "-G1",
                                      "-a",
                                      "-q",
                                      "-q",
                                      "-charset",
                                      "filename=UTF8",
                                      "-DateTimeOriginal",
                                      "-Model",
                                      "-SerialNumber",
                                      "-XMP-xmp:Rating",
                                      "-XMP-xmp:Label"};
  command.insert(command.end(), files.begin(), files.end());
  std::map<std::string, Json> facts;
  const std::optional<std::string> output = runProgram(command);
  // An empty map is the sign on which both callers skip their test. Output that is not JSON throws
  // from the parse instead.
  if (!output) return facts;
  // SourceFile repeats the path as it was given on the command line, so a later lookup must spell
  // the path the same way.
  for (const Json& file : Json::parse(*output)) facts[file.at("SourceFile").get<std::string>()] = file;
  return facts;
}

// Turns a fact into text whatever JSON type exiftool chose. A serial number made of digits can
// arrive as the number 12345 and becomes "12345" again; a fraction such as 3.5 goes through dump()
// and gives "3.5".
std::optional<std::string> textOf(const Json& facts, const char* key) {
  const auto found = facts.find(key);
  if (found == facts.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
  return found->dump();
}

// The capture date rule, written out independently of the engine.
std::string expectedDate(const std::optional<std::string>& exif) {
  // A text shorter than ten characters cannot hold a whole "YYYY:MM:DD".
  if (!exif || exif->size() < 10) return "";
  std::string day = exif->substr(0, 10);
  // Only the day part is changed, so the time keeps its colons: "2021:05:03 10:20:30" ends up as
  // "2021-05-03 10:20:30".
  std::replace(day.begin(), day.end(), ':', '-');
  static const std::regex shape("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  // Passing this check also guarantees that the stoi calls below are given nothing but digits.
  if (!std::regex_match(day, shape)) return "";
  const std::chrono::year_month_day date{std::chrono::year(std::stoi(day.substr(0, 4))),
                                         std::chrono::month(static_cast<unsigned>(std::stoi(day.substr(5, 2)))),
                                         std::chrono::day(static_cast<unsigned>(std::stoi(day.substr(8, 2))))};
  // ok() refuses days the calendar lacks, such as 2021-02-30 or month 00. Year 0 is valid to
  // std::chrono, so it has to be refused separately.
  if (!date.ok() || std::stoi(day.substr(0, 4)) == 0) return "";
  return day + exif->substr(10);
}

// exiftool drops trailing blanks from texts such as the model; the engine keeps the text as
// stored, so compare without them.
std::string withoutTrailingBlanks(const std::string& camera) {
  // Blanks are dropped before the separator as well as at the end, because the model sits in the
  // middle of the text: "X100   · 42" becomes "X100 · 42". The separator's own single blank stays.
  static const std::regex blanks("[ \\t]+( · |$)");
  return std::regex_replace(camera, blanks, "$1");
}

// Only whole numbers from 1 to 5 count as a rating. A 0, a -1, a 3.5 or a text gives no value, the
// same as a missing tag.
std::optional<std::int64_t> expectedRating(const Json& facts) {
  const auto found = facts.find("XMP-xmp:Rating");
  if (found == facts.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < 1 || value > 5) return std::nullopt;
  return value;
}

std::optional<std::string> expectedLabel(const Json& facts) {
  const std::optional<std::string> label = textOf(facts, "XMP-xmp:Label");
  if (!label) return std::nullopt;
  // Surrounding blanks and line ends are cut, so "  Red \n" gives "Red". A label of nothing but
  // blanks counts as absent.
  const std::size_t start = label->find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::nullopt;
  return label->substr(start, label->find_last_not_of(" \t\r\n") - start + 1);
}

// Null means that exiftool did not report the path or reported an error for it. The pointer leads
// into `facts`, so the map must outlive it.
const Json* factsFor(const std::map<std::string, Json>& facts, const std::string& path) {
  const auto found = facts.find(path);
  if (found == facts.end() || found->second.contains("ExifTool:Error")) return nullptr;
  return &found->second;
}

// Sends this process's standard output and error to a file while alive.
class OutputCapture {
 public:
  explicit OutputCapture(const std::string& file) {
    // Text still buffered from before belongs to the real output, so it is pushed out before the
    // descriptors change.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    // These duplicates keep the original outputs open while descriptors 1 and 2 point at the file.
    savedOut_ = ::dup(STDOUT_FILENO);
    savedErr_ = ::dup(STDERR_FILENO);
    // Both streams get the same open file and so share one write position, which keeps one from
    // overwriting the other. They hold it open after fd itself is closed.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~OutputCapture() {
    // Whatever the captured code left in a buffer must reach the file now; flushed after the
    // switch back, it would appear on the real output and be missed by the test.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    ::dup2(savedOut_, STDOUT_FILENO);
    ::dup2(savedErr_, STDERR_FILENO);
    ::close(savedOut_);
    ::close(savedErr_);
  }

 private:
  // Owned by this object: the destructor restores the outputs from them and closes them.
  int savedOut_;
  int savedErr_;
};

TEST(ScanFixtures, MetadataAndTagsAgreeWithExiftool) {
  TAVRIN_REQUIRE_FIXTURES(found);
  const std::string fixtures = standardizedPath(found);  // photo paths come standardized
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  const std::vector<std::string> folders = {fixtures + "/jpg", fixtures + "/raw", fixtures + "/xmp", fixtures + "/odd"};
  const std::vector<Photo> photos = engine.scanForUI(folders, true, true);
  ASSERT_GT(photos.size(), 100u);

  // Photos and sidecars go into one list, so a single run of exiftool covers them all.
  std::vector<std::string> files;
  for (const Photo& photo : photos) {
    files.push_back(photo.path);
    // The extension is replaced, not added to: IMG_1.jpg looks for IMG_1.xmp.
    const std::string sidecar = deletingExtension(photo.path) + ".xmp";
    if (::access(sidecar.c_str(), F_OK) == 0) files.push_back(sidecar);
  }
  const std::map<std::string, Json> facts = exiftoolFacts(files);
  if (facts.empty()) GTEST_SKIP() << "exiftool is not installed";

  // These count how many photos were compared and how many values of each kind exiftool found; the
  // minimums after the loop fail the test if the fixtures stop exercising a field.
  int compared = 0;
  int rated = 0;
  int labelled = 0;
  int dated = 0;
  int serials = 0;
  for (const Photo& photo : photos) {
    // Drops the folder and the slash after it, leaving for example "raw/SigmaDP2.x3f". This relies
    // on both paths being standardized.
    const std::string relative = photo.path.substr(fixtures.size() + 1);
    SCOPED_TRACE(relative);
    const Json* own = factsFor(facts, photo.path);
    // A photo exiftool cannot read has nothing to be checked against, and it does not add to
    // `compared`.
    if (own == nullptr) continue;
    const auto difference = kExpectedDifferences.find(relative);
    // A field is left out only when the file has an entry that names it, so the strings used here
    // must match those in kExpectedDifferences.
    auto compares = [&](const char* field) {
      return difference == kExpectedDifferences.end() || !difference->second.fields.contains(field);
    };
    const Json* sidecar = factsFor(facts, deletingExtension(photo.path) + ".xmp");

    std::optional<std::string> dateTime = textOf(*own, "ExifIFD:DateTimeOriginal");
    if (!dateTime) dateTime = textOf(*own, "CanonRaw:DateTimeOriginal");  // CRW keeps EXIF in its own blocks
    std::optional<std::string> model = textOf(*own, "IFD0:Model");
    if (!model) model = textOf(*own, "CanonRaw:Model");
    const std::optional<std::string> serial = textOf(*own, "ExifIFD:SerialNumber");
    // The expected text is "model · serial" when both are known. With only one of them it is that
    // one alone, without the separator.
    std::string camera = model.value_or("");
    if (model && serial) camera += " · ";
    camera += serial.value_or("");

    std::optional<std::int64_t> rating = expectedRating(*own);
    std::optional<std::string> label = expectedLabel(*own);
    if (sidecar != nullptr) {
      // The sidecar wins for each tag separately. A photo with rating 3 and label Red beside a
      // sidecar that holds only rating 5 is expected to have 5 and Red. A sidecar rating of 0
      // yields no value here, so the photo's own rating stands.
      if (const auto fromSidecar = expectedRating(*sidecar)) rating = fromSidecar;
      if (const auto fromSidecar = expectedLabel(*sidecar)) label = fromSidecar;
    }

    if (compares("date")) {
      EXPECT_EQ(photo.date, expectedDate(dateTime));
    }
    if (compares("camera")) {
      EXPECT_EQ(withoutTrailingBlanks(photo.camera), camera);
    }
    if (compares("rating")) {
      EXPECT_EQ(photo.rating, rating);
    }
    if (compares("colorLabel")) {
      EXPECT_EQ(photo.colorLabel, label);
    }
    ++compared;
    // has_value() adds 0 or 1. The value is counted even if the file is exempt from comparing that
    // field.
    rated += rating.has_value();
    labelled += label.has_value();
    dated += !expectedDate(dateTime).empty();
    serials += serial.has_value();
  }
  // The oracle is not vacuous: the fixtures hold each kind of value.
  EXPECT_GT(compared, 100);
  EXPECT_GE(rated, 10);
  EXPECT_GE(labelled, 5);
  EXPECT_GE(dated, 90);
  EXPECT_GE(serials, 10);

  // The second scan is served from the cache and gives the same list.
  EXPECT_EQ(engine.scanForUI(folders, true, true), photos);
}

// Every sidecar of the fixtures, beside a JPG and an undecodable RAW of the same name.
TEST(ScanFixtures, SidecarTagsAgreeWithExiftool) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  // For these sidecars the test expects the refusal status and message, and does not compare
  // values.
  const std::map<std::string, std::string> notParsed = {
      {"XMP6.xmp", "exiv2's XMP toolkit refuses its top-level typed node; exiftool reads it"},
  };
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  std::vector<std::string> sidecars;
  walkFolder(
      fixtures + "/xmp",
      [&](const WalkEntry& entry) {
        if (lowercaseExtension(entry.name) == "xmp") sidecars.push_back(entry.path);
        return true;
      },
      [](const std::string&, const Error&) { return true; });
  ASSERT_GE(sidecars.size(), 15u);
  const std::map<std::string, Json> facts = exiftoolFacts(sidecars);
  if (facts.empty()) GTEST_SKIP() << "exiftool is not installed";

  // Each sidecar gets two neighbours. The sample JPEG is written without tags and the CR3 holds no
  // image data, so a rating or label in the result must come from the sidecar.
  for (const std::string& sidecar : sidecars) {
    const std::string stem = deletingExtension(lastComponent(sidecar));
    temp.write("shoot/" + lastComponent(sidecar), testing::contentsOf(sidecar));
    testing::writeSampleJpeg(temp.at("shoot/" + stem + ".jpg"));
    temp.write("shoot/" + stem + ".CR3", "no raw data");
  }
  const std::vector<Photo> photos = engine.scanForUI({temp.at("shoot")}, true, true);
  ASSERT_EQ(photos.size(), 2 * sidecars.size());
  for (const Photo& photo : photos) {
    const std::string sidecarName = deletingExtension(photo.name) + ".xmp";
    SCOPED_TRACE(photo.name);
    // exiftool read the originals, so the facts are found under the fixture's path and not under
    // that of the copy in shoot/.
    const Json* read = factsFor(facts, fixtures + "/xmp/" + sidecarName);
    ASSERT_NE(read, nullptr);
    if (notParsed.contains(sidecarName)) {
      EXPECT_EQ(photo.tagReadStatus, "unsupported");
      EXPECT_EQ(photo.tagReadMessage, "同名 XMP 旁车文件无法解析");
      continue;
    }
    const std::optional<std::int64_t> rating = expectedRating(*read);
    const std::optional<std::string> label = expectedLabel(*read);
    EXPECT_EQ(photo.rating, rating);
    EXPECT_EQ(photo.colorLabel, label);
    const auto ratingValue = read->find("XMP-xmp:Rating");
    // A rating of 0 is understood but gives no value, so it falls to the other branch, where a
    // label alone decides between "read" and "none". Values such as -1, 6 or 3.5 are expected to
    // be refused, with the value quoted in the message.
    if (ratingValue != read->end() && (!ratingValue->is_number_integer() || ratingValue->get<std::int64_t>() < 0 ||
                                       ratingValue->get<std::int64_t>() > 5)) {
      EXPECT_EQ(photo.tagReadStatus, "unsupported");
      EXPECT_EQ(photo.tagReadMessage, "XMP 星级值无法识别：" + *textOf(*read, "XMP-xmp:Rating"));
    } else {
      // One of the two tags is enough for "read".
      EXPECT_EQ(photo.tagReadStatus, rating || label ? "read" : "none");
      EXPECT_EQ(photo.tagReadMessage, std::nullopt);
    }
  }
}

// Broken and unusual files: each is scanned, quietly, and gets the status the rules give.
TEST(ScanFixtures, OddFilesScanQuietlyWithTheirStatus) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  // Files whose tags cannot be read; every other one reads, without tags found.
  const std::map<std::string, std::pair<std::string, std::string>> unusual = {
      {"photo_46.jpg", {"unsupported", "当前图像格式无法读取标准 XMP 标签"}},  // EXIF offset corrupt
  };

  // Declared outside the block, since the first scan's list is examined only after the capture has
  // ended and failures can be printed normally again.
  std::vector<Photo> photos;
  const std::string output = temp.at("output.txt");
  {
    OutputCapture capture(output);
    photos = engine.scanForUI({fixtures + "/odd"}, true, true);
    // Again without tags, and again from the cache.
    engine.scanForUI({fixtures + "/odd"}, true, false);
    engine.scanForUI({fixtures + "/odd"}, true, true);
  }
  EXPECT_EQ(testing::contentsOf(output), "") << "nothing may be printed";

  int files = 0;
  for (const std::string name : {"32d08f4a5eb10332506ebedbb9bc7257.jpg",
                                 "app13-multiple.jpg",
                                 "corrupted.jpg",
                                 "FujiFilm SP-2500.jpg",
                                 "infinite_loop_exif.jpg",
                                 "iptc.jpg",
                                 "IPTC.jpg",
                                 "Issue 247-1.nef",
                                 "junk_jpeg_header.jpg",
                                 "photo_18.jpg",
                                 "photo_20.jpg",
                                 "photo_44.jpg",
                                 "photo_46.jpg",
                                 "photo_58_header.raf",
                                 "sample-truncated.nef",
                                 "sample.arw",
                                 "sample.cr2",
                                 "sample.dng",
                                 "sony_alpha_a7iii_raw_image.ARW",
                                 "test_issue_1472.jpg",
                                 "truncated.jpg",
                                 "truncated_jpeg.jpg",
                                 "iptc-psAPP13-wIPTC1-psAPP13-wIPTC2.jpg"}) {
    SCOPED_TRACE(name);
    ++files;
    // The comparison respects case, because iptc.jpg and IPTC.jpg are two different files in this
    // folder.
    const auto photo = std::find_if(photos.begin(), photos.end(), [&](const Photo& p) { return p.name == name; });
    ASSERT_NE(photo, photos.end());
    const auto special = unusual.find(name);
    // A file without an entry in `unusual` must have the status "none" and no message, even when
    // its contents are damaged.
    EXPECT_EQ(photo->tagReadStatus, special == unusual.end() ? "none" : special->second.first);
    EXPECT_EQ(photo->tagReadMessage,
              special == unusual.end() ? std::nullopt : std::optional<std::string>(special->second.second));
  }
  // Each name was found above, so equal sizes also rule out duplicates and files that the list
  // does not name.
  EXPECT_EQ(static_cast<int>(photos.size()), files) << "every file of odd/ is listed once";
  // Each scan counts from zero, so after three scans of 23 files this is 23 and not 69.
  EXPECT_EQ(engine.scanStatus().count, files);
}

}  // namespace
}  // namespace tavrin
