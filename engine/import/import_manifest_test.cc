/*
 * Tests the manifest at three levels: the text functions alone, mergeIntoManifest on a temporary
 * folder, and whole import jobs run through Engine. Where the format matters, the real sha256sum
 * tool checks the written file, so the tests do not rest only on this code reading its own output.
 * The job tests make small card files, run the request with importToEnd and read the result back
 * through listed or from the job's Progress. Tests that touch files each make their own
 * TempFolder, so none depends on what another left behind.
 */
#include "engine/import/import_manifest.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"
#include "engine/import/import_plan.h"
#include "engine/records/file_stamp.h"
#include "engine/records/record_json.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_job.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

// Well-formed digests that belong to no file, so they suit only the tests that do not run
// sha256sum.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// The exit status of `sha256sum -c --strict` run in the folder on its manifest.
int sha256sumCheck(const std::string& folder) {
  // The folder and the manifest name are passed as $1 and $2, with the second "sh" filling $0, so
  // the shell does not parse spaces or quotes in them. With --strict a malformed line fails the
  // run instead of only giving a warning.
  return testing::runTool(
      {"sh", "-c", "cd \"$1\" && sha256sum --quiet -c --strict \"$2\"", "sh", folder, kManifestName});
}

TEST(ImportManifest, NamesThatNeedEscapesPassSha256sumAndReadBack) {
  TempFolder temp;
  // Besides the three escaped characters, the names cover subfolders, inner spaces, non-ASCII text
  // and a leading space, which must not be taken for the mode mark.
  const std::vector<std::string> names = {"RAW/IMG_0001.CR3",  "JPG/IMG 0002.JPG", "同名文件/照片_同名2.JPG",
                                          "back\\slash.JPG",   "line\nfeed.JPG",   "carriage\rreturn.JPG",
                                          " leading space.JPG"};
  std::vector<ManifestEntry> entries;
  for (const std::string& name : names) {
    const std::string bytes = "photo " + name;
    temp.write("card/" + name, bytes);
    entries.push_back({name, sha256Hex(bytes)});
  }
  const std::string text = manifestText(entries, {});
  // The manifest lies beside the files because its paths are relative to its folder, and
  // sha256sumCheck changes into that folder first.
  temp.write(std::string("card/") + kManifestName, text);

  EXPECT_EQ(sha256sumCheck(temp.at("card")), 0);

  const Manifest read = parseManifest(text);
  EXPECT_TRUE(read.otherLines.empty());
  ASSERT_EQ(read.entries.size(), entries.size());
  // manifestText sorts its own copy, so the order read back may differ from that of entries; each
  // entry is looked up instead of comparing the vectors.
  for (const ManifestEntry& entry : entries)
    EXPECT_NE(std::find(read.entries.begin(), read.entries.end(), entry), read.entries.end()) << entry.path;
}

TEST(ImportManifest, ReadsTheLineFormsSha256sumReads) {
  const std::string upper(64, 'A');
  struct Case {
    const char* name;
    std::string line;
    // Without a value the line must be refused as a checksum and turn up unchanged in otherLines.
    std::optional<ManifestEntry> entry;
  };
  // The "63 digits" line is 70 characters long, so it passes the length test and fails because its
  // 64th character is a space. In the case with three spaces, the first is the separator, the
  // second the mark and the third part of the name.
  const std::vector<Case> cases = {
      {"text mode", kDigestA + "  a.JPG", ManifestEntry{"a.JPG", kDigestA}},
      {"binary mode", kDigestA + " *a.JPG", ManifestEntry{"a.JPG", kDigestA}},
      {"one space", kDigestA + " a.JPG", ManifestEntry{"a.JPG", kDigestA}},
      {"tab", kDigestA + "\ta.JPG", ManifestEntry{"a.JPG", kDigestA}},
      {"indented, upper case", "  " + upper + "  a.JPG", ManifestEntry{"a.JPG", kDigestA}},
      {"escaped", "\\" + kDigestA + "  a\\\\b\\nc", ManifestEntry{"a\\b\nc", kDigestA}},
      {"name beginning with a space", kDigestA + "   x.JPG", ManifestEntry{" x.JPG", kDigestA}},
      {"63 digits", kDigestA.substr(1) + "  a.JPG", std::nullopt},
      {"not hexadecimal", std::string(64, 'g') + "  a.JPG", std::nullopt},
      {"no name", kDigestA + "  ", std::nullopt},
      {"no separator", kDigestA + "a.JPG", std::nullopt},
      {"unknown escape", "\\" + kDigestA + "  a\\tb", std::nullopt},
      {"comment", "# written by hand", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Manifest manifest = parseManifest(c.line + "\n");
    if (c.entry) {
      ASSERT_EQ(manifest.entries.size(), 1u);
      EXPECT_EQ(manifest.entries.front(), *c.entry);
      EXPECT_TRUE(manifest.otherLines.empty());
    } else {
      EXPECT_TRUE(manifest.entries.empty());
      EXPECT_EQ(manifest.otherLines, std::vector<std::string>{c.line});
    }
  }
  // Blank lines are dropped altogether, so a merge does not carry them over as other lines.
  EXPECT_TRUE(parseManifest("\n  \n\t\n").otherLines.empty());
}

TEST(ImportManifest, ListsPathsInTheScansOrder) {
  // Digits count as numbers: IMG_2 comes before IMG_10, where plain byte order would put "10"
  // first. The other line is not sorted in but follows all entries.
  const std::string text = manifestText({{"RAW/IMG_10.CR3", kDigestA},
                                         {"JPG/img_2.jpg", kDigestA},
                                         {"RAW/IMG_2.CR3", kDigestA},
                                         {"JPG/IMG_1.JPG", kDigestA}},
                                        {"# kept"});
  EXPECT_EQ(text, kDigestA + "  JPG/IMG_1.JPG\n" + kDigestA + "  JPG/img_2.jpg\n" + kDigestA + "  RAW/IMG_2.CR3\n" +
                      kDigestA + "  RAW/IMG_10.CR3\n# kept\n");
}

TEST(ImportManifest, PathsThatMayBeListed) {
  // "..a" and "a." show that whole components are compared, not their first or last dots.
  for (const char* path : {"a.JPG", "RAW/a.CR3", "同名文件/a_同名2.JPG", "..a/b", "a./.b"})
    EXPECT_TRUE(isListablePath(path)) << path;
  // "RAW/" fails through the empty component after its slash, and "RAW/." through its last one.
  for (const char* path : {"", "/a.JPG", "../a.JPG", "RAW/../../a", "./a", "RAW//a", "RAW/", "RAW/."})
    EXPECT_FALSE(isListablePath(path)) << path;
}

TEST(ImportManifest, MergeKeepsOtherLinesUpdatesChangedOnesAndWritesOnlyOnChange) {
  TempFolder temp;
  const std::string folder = temp.folder("disk");
  const std::string path = joinPath(folder, kManifestName);

  // No manifest exists yet, so the read fails with ENOENT and the merge starts from empty text.
  // The map hands over A before B whatever order is written here.
  mergeIntoManifest(folder, {{"RAW/B.CR3", kDigestA}, {"RAW/A.CR3", kDigestA}});
  EXPECT_EQ(contentsOf(path), kDigestA + "  RAW/A.CR3\n" + kDigestA + "  RAW/B.CR3\n");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  // A second card, a changed line and a line written by hand.
  temp.write(std::string("disk/") + kManifestName, contentsOf(path) + "# checked 2026\n");
  // A.CR3 is listed and takes the new digest, C.JPG is new, and B.CR3 is not in this batch, so it
  // keeps its old one.
  mergeIntoManifest(folder, {{"RAW/A.CR3", kDigestB}, {"JPG/C.JPG", kDigestB}});
  const std::string merged =
      kDigestB + "  JPG/C.JPG\n" + kDigestB + "  RAW/A.CR3\n" + kDigestA + "  RAW/B.CR3\n# checked 2026\n";
  EXPECT_EQ(contentsOf(path), merged);

  // Taken after the last real change. The first merge below repeats a digest already listed and
  // the second brings none, so both produce the text already on disk and skip the write.
  const auto before = FileStamp::of(path);
  mergeIntoManifest(folder, {{"RAW/A.CR3", kDigestB}});
  mergeIntoManifest(folder, {});
  EXPECT_EQ(FileStamp::of(path), before) << "an unchanged manifest is not rewritten";
}

TEST(ImportManifest, AManifestThatCannotBeReadIsNeverReplaced) {
  TempFolder temp;
  const std::string folder = temp.folder("disk");
  // A folder in the manifest's place makes the read fail with EISDIR instead of ENOENT, even for
  // root, whom permission bits would not stop. The folder inside it shows afterwards that nothing
  // was replaced.
  temp.folder(std::string("disk/") + kManifestName + "/inside");
  try {
    mergeIntoManifest(folder, {{"a.JPG", kDigestA}});
    FAIL() << "merged into a folder";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), kPosixDomain);
    EXPECT_EQ(error.code(), EISDIR);
  }
  struct stat status {};
  ASSERT_EQ(::stat(temp.at(std::string("disk/") + kManifestName + "/inside").c_str(), &status), 0);
}

Progress importToEnd(Engine& engine, const ImportRequest& request) { return testing::runJobToEnd(engine, request); }

Photo cardPhoto(const TempFolder& temp, const std::string& card, const std::string& relative, const std::string& kind) {
  // The content is built from the card and the path, so photos differ in their digests and a line
  // carrying another file's digest would be noticed.
  const std::string bytes = card + "/" + relative + " bytes";
  Photo photo;
  photo.path = temp.write(card + "/" + relative, bytes);
  photo.name = lastComponent(photo.path);
  photo.kind = kind;
  photo.bytes = static_cast<std::int64_t>(bytes.size());
  // Set to the card itself, not to the file's parent such as "card/DCIM". Keys like the card's
  // path plus "|RAW" match sourceKey only because of this.
  photo.sourceRoot = temp.at(card);
  return photo;
}

// The manifest of the folder as relative path → digest; empty when there is none.
std::map<std::string, std::string> listed(const std::string& folder) {
  std::map<std::string, std::string> lines;
  struct stat status {};
  const std::string path = joinPath(folder, kManifestName);
  if (::stat(path.c_str(), &status) != 0) return lines;
  // The map loses the order and would hide a path listed twice, so this helper compares content
  // only.
  for (const ManifestEntry& entry : parseManifest(contentsOf(path)).entries) lines[entry.path] = entry.sha256;
  return lines;
}

TEST(ImportManifest, EachImportModeListsItsPhotosInTheFolderItRegisters) {
  struct Case {
    const char* name;
    // Runs once photos and destination are filled in, so it may index photos: 0 is the RAW file, 1
    // the JPG.
    std::function<void(ImportRequest&, const TempFolder&)> setUp;
    std::string manifestFolder;  // below "disk"
    // Left empty when the paths hold a generated card folder name, which depends on the temporary
    // folder and is worked out in the loop.
    std::vector<std::string> paths;
  };
  // The named case names only the RAW key, so the JPG stays in the plain "JPG" folder. The
  // relative case gives B.JPG a path without "DCIM", which shows that the manifest follows
  // relativePath and not the place on the card.
  const std::vector<Case> cases = {
      {"per-card destinations",
       [](ImportRequest& request, const TempFolder& temp) {
         // The flag asks for the folder to be created, so it must not exist yet while its parent
         // "disk" must; the loop makes "disk" before calling this.
         request.importDestinations[temp.at("card") + "|RAW"] = {temp.at("disk/raw"), true};
         request.importDestinations[temp.at("card") + "|JPG"] = {temp.at("disk/jpg"), true};
       },
       "raw",
       {"A.CR3"}},
      {"card folders", [](ImportRequest& request, const TempFolder&) { request.separateSources = true; }, "", {}},
      {"named card folders",
       [](ImportRequest& request, const TempFolder& temp) { request.sourceFolders[temp.at("card") + "|RAW"] = "婚礼"; },
       "",
       {"婚礼/A.CR3", "JPG/B.JPG"}},
      {"relative paths",
       [](ImportRequest& request, const TempFolder&) {
         request.relativePaths = true;
         request.photos[0].relativePath = "DCIM/100/A.CR3";
         request.photos[1].relativePath = "B.JPG";
       },
       "",
       {"B.JPG", "DCIM/100/A.CR3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    Engine engine(temp.at("store"));
    ImportRequest request;
    request.photos = {cardPhoto(temp, "card", "DCIM/A.CR3", "RAW"), cardPhoto(temp, "card", "DCIM/B.JPG", "JPG")};
    request.destination = temp.folder("disk");
    c.setUp(request, temp);
    const Progress final = importToEnd(engine, request);
    // The streamed front() is evaluated only when the assertion fails, which is when errors has an
    // element.
    ASSERT_TRUE(final.errors.empty()) << final.errors.front();
    std::vector<std::string> paths = c.paths;
    if (paths.empty()) {
      const std::string card = cardFolderName(temp.at("card"));
      paths = {card + "/JPG/B.JPG", card + "/RAW/A.CR3"};
    }
    const std::string folder = joinPath(temp.at("disk"), c.manifestFolder);
    std::map<std::string, std::string> expected;
    // The digests come from the copies in the destination, so a line is held against what really
    // lies on the disk.
    for (const std::string& path : paths) expected[path] = sha256Hex(contentsOf(joinPath(folder, path)));
    EXPECT_EQ(listed(folder), expected);
    EXPECT_EQ(sha256sumCheck(folder), 0);
    // With per-card destinations each folder has its own manifest. The table covers the RAW one,
    // and this covers the JPG one, whose path is relative to "disk/jpg".
    if (!request.importDestinations.empty()) {
      EXPECT_EQ(listed(temp.at("disk/jpg")),
                (std::map<std::string, std::string>{{"B.JPG", sha256Hex(contentsOf(temp.at("disk/jpg/B.JPG")))}}));
    }
  }
}

TEST(ImportManifest, ARecordWithoutDigestIsFilledByHashingTheCopyOnce) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  ImportRequest request;
  request.photos = {cardPhoto(temp, "card", "A.CR3", "RAW"), cardPhoto(temp, "card", "B.JPG", "JPG")};
  request.destination = temp.folder("disk");
  ASSERT_EQ(importToEnd(engine, request).copied, 2);
  // The reference for later: the manifest rebuilt by the second import must equal it.
  const std::map<std::string, std::string> lines = listed(temp.at("disk"));
  ASSERT_EQ(lines.size(), 2u);

  // Records as an older version wrote them, and the manifest gone.
  const std::string records = joinPath(engine.cacheStore(), "copy");
  std::vector<std::string> recordFiles;
  // The deleter closes the directory on every way out, including a failed ASSERT, which returns
  // from the test.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(records.c_str()), ::closedir);
  ASSERT_TRUE(dir);
  // The names are gathered first and the files rewritten afterwards, so the directory does not
  // change while readdir walks it.
  while (const dirent* entry = ::readdir(dir.get()))
    if (std::string_view(entry->d_name).ends_with(".json")) recordFiles.push_back(joinPath(records, entry->d_name));
  ASSERT_EQ(recordFiles.size(), 2u);
  for (const std::string& file : recordFiles) {
    Json record = parseJson(contentsOf(file));
    EXPECT_TRUE(record.contains("sha256"));
    record.erase("sha256");
    // temp.write takes a path below the temporary folder, so that folder's path and the slash
    // after it are cut off.
    temp.write(file.substr(temp.path().size() + 1), dumpJson(record));
    ASSERT_TRUE(decodeText<CopyRecord>(contentsOf(file)).sha256 == std::nullopt) << "an older record still reads";
  }
  ASSERT_EQ(::unlink(joinPath(temp.at("disk"), kManifestName).c_str()), 0);

  // Nothing is copied this time, and neither the records nor a manifest hold the digests any more,
  // so they have to be worked out again from the files.
  const Progress again = importToEnd(engine, request);
  EXPECT_EQ(again.skipped, 2);
  EXPECT_EQ(listed(temp.at("disk")), lines);
  for (const std::string& file : recordFiles) {
    const CopyRecord record = decodeText<CopyRecord>(contentsOf(file));
    EXPECT_EQ(record.sha256, sha256Hex(contentsOf(record.destination))) << "the record keeps the digest from now on";
  }
}

TEST(ImportManifest, AJpgRecognisedOnlyByItsImageDataIsNamedNeverListed) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  if (!testing::haveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  TempFolder temp;
  const std::string original = contentsOf(fixtures + "/jpg/sunrise.jpg");
  Photo photo;
  photo.path = temp.write("card/sunrise.jpg", original);
  photo.name = "sunrise.jpg";
  photo.kind = "JPG";
  photo.bytes = static_cast<std::int64_t>(original.size());
  const std::string existing = temp.write("disk/JPG/sunrise.jpg", original);
  // Changing the XMP rating alters the file's bytes but not its image data, so the whole-file
  // digest differs while the picture is the same. With -overwrite_original no backup copy is left
  // beside it.
  ASSERT_EQ(testing::runTool({"exiftool", "-q", "-overwrite_original", "-XMP:Rating=5", existing}), 0);

  Engine engine(temp.at("store"));
  ImportRequest request;
  request.photos = {photo};
  request.destination = temp.at("disk");
  const Progress final = importToEnd(engine, request);
  EXPECT_EQ(final.skipped, 1);
  // Its bytes are not the card's: no line certifies them, and the job names the photo.
  EXPECT_EQ(listed(temp.at("disk")), (std::map<std::string, std::string>{}));
  EXPECT_EQ(final.imageOnly, (std::vector<ImageOnlyMatch>{{photo.path, existing}}));
}

TEST(ImportManifest, AManifestThatCannotBeWrittenIsReportedAndThePhotosStayCopied) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  ImportRequest request;
  request.photos = {cardPhoto(temp, "card", "A.CR3", "RAW")};
  request.destination = temp.folder("disk");
  // A folder of that name makes the manifest step fail with EISDIR, the 21 expected in the message
  // below, while the photo itself can still be copied.
  temp.folder(std::string("disk/") + kManifestName);
  const Progress final = importToEnd(engine, request);
  EXPECT_EQ(final.copied, 1);
  ASSERT_EQ(final.errors.size(), 1u);
  EXPECT_TRUE(final.errors[0].starts_with("校验清单保存失败：")) << final.errors[0];
  EXPECT_NE(final.errors[0].find("（错误代码：POSIX 21）"), std::string::npos) << final.errors[0];
}

}  // namespace
}  // namespace tavrin
