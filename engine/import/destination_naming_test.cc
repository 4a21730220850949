/*
 * Exercises the naming rules of the import destination, first as pure functions and then through
 * the engine on a real folder tree. The function tests run tables of entries, names and folders
 * whose paths need not exist. The `Target` tests write a source into a card folder, ask
 * `Engine::target` where it goes and, through `place`, write the bytes there, so each answer
 * depends on what earlier calls left on disk. Reported duplicates collect in `found`, which lives
 * for the whole test and is cleared wherever one test checks several cases.
 */
#include "engine/import/destination_naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "engine/base/error.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"
#include "engine/records/file_stamp.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;

TEST(DestinationNaming, SameNameNumbersMustBeWrittenCanonically) {
  const struct {
    const char* entry;
    const char* name;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"IMG_0001.CR2", "IMG_0001.CR2", 1},
      {"IMG_0001_同名2.CR2", "IMG_0001.CR2", 2},
      {"IMG_0001_同名17.CR2", "IMG_0001.CR2", 17},
      {"IMG_0001_同名1.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名01.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名03.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名+3.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名-3.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名x.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名 2.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名99999999999999999999.CR2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名2.cr2", "IMG_0001.CR2", std::nullopt},
      {"IMG_0001_同名2.CR2.partial", "IMG_0001.CR2", std::nullopt},
      {"IMG_0002_同名2.CR2", "IMG_0001.CR2", std::nullopt},
      {"README_同名2", "README", 2},
      {".hidden_同名3", ".hidden", 3},
      {"a.b_同名2.c", "a.b.c", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(sameNameNumber(c.entry, c.name), c.number);
    // For an accepted entry the two functions must be inverses: 17 with "IMG_0001.CR2" gives
    // "IMG_0001_同名17.CR2" back, and 1 gives the plain name. That is why a written-out 1 or a
    // leading zero is refused, while twenty nines do not fit in the 64-bit number at all.
    if (c.number) {
      EXPECT_EQ(numberedName(c.name, *c.number), c.entry);
    }
  }
}

// The file must already exist, because its size is read from its contents. `relativePath` stays
// unset, so without a folder name the photo goes to the folder of its `kind`.
Photo photoAt(const std::string& path, const std::string& kind) {
  Photo photo;
  photo.path = path;
  photo.name = path.substr(path.rfind('/') + 1);
  photo.kind = kind;
  photo.bytes = static_cast<std::int64_t>(contentsOf(path).size());
  return photo;
}

TEST(DestinationNaming, FolderRule) {
  Photo photo;
  photo.path = "/card/DCIM/100/IMG.CR2";
  photo.name = "IMG.CR2";
  photo.kind = "RAW";
  const auto with = [&](std::optional<std::string> relative) {
    Photo p = photo;
    p.relativePath = std::move(relative);
    return p;
  };
  EXPECT_EQ(destinationFolder(photo, "/dest", std::nullopt), "/dest/RAW");
  EXPECT_EQ(destinationFolder(photo, "/dest", std::string("卡1")), "/dest/卡1");
  // A present but empty folder name is not the same as an absent one: it wins over the relative
  // path and means the root itself, while the next line, with no folder name, keeps DCIM/100.
  EXPECT_EQ(destinationFolder(with("DCIM/100/IMG.CR2"), "/dest", std::string()), "/dest");
  EXPECT_EQ(destinationFolder(with("DCIM/100/IMG.CR2"), "/dest", std::nullopt), "/dest/DCIM/100");
  EXPECT_EQ(destinationFolder(with("IMG.CR2"), "/dest", std::nullopt), "/dest");
  EXPECT_EQ(destinationFolder(with("./IMG.CR2"), "/dest", std::nullopt), "/dest");
  // Two steps up from /dest/ would end in /etc, outside the root, so this must throw rather than
  // return a path.
  EXPECT_THROW(destinationFolder(with("../../etc/IMG.CR2"), "/dest", std::nullopt), Error);
  Photo badName = photo;
  // None of these is a plain file name: the first three name no file, and the last would bring in
  // a folder of its own.
  for (const char* name : {"", ".", "..", "a/IMG.CR2"}) {
    badName.name = name;
    EXPECT_THROW(destinationFolder(badName, "/dest", std::nullopt), Error) << name;
  }
}

class Target : public ::testing::Test {
 protected:
  // A distinct source file named IMG.CR2 in its own card folder.
  Photo source(const std::string& card, const std::string& bytes, const std::string& name = "IMG.CR2") {
    return photoAt(temp.write(card + "/" + name, bytes), "RAW");
  }
  // target(), then writes the photo where it says, as a copy would.
  std::optional<std::string> place(const Photo& photo) {
    // The digest comes from the source's real bytes, and metadata matching is off, so only an
    // identical file counts as a duplicate here.
    const auto where = engine.target(photo, root, sha256Hex(contentsOf(photo.path)), std::nullopt, recorder(), false);
    // `temp.write` takes a path relative to the temporary folder, so the prefix and its slash are
    // cut off. When the answer is absent, nothing is written.
    if (where) temp.write(where->substr(temp.path().size() + 1), contentsOf(photo.path));
    return where;
  }
  // Besides noting the path, it checks that the reported stamp still fits the file, and that the
  // digest is that of the file found, not of the photo. The two differ when only the image data
  // matched.
  Engine::DuplicateFound recorder() {
    return [this](const std::string& path, const std::optional<FileStamp>& stamp, const std::string& sha256) {
      found.push_back(path);
      EXPECT_EQ(stamp, FileStamp::of(path));
      EXPECT_EQ(sha256, sha256Hex(contentsOf(path)));
    };
  }

  // Declared first because `engine` and `root` are built from it, and destroyed last, so the
  // folder outlives the engine whose store lies inside it.
  TempFolder temp;
  Engine engine{temp.at("store")};
  std::string root = temp.at("dest");
  std::vector<std::string> found;
};

TEST_F(Target, EmptyDestinationTakesTheNameWithoutHashing) {
  EXPECT_EQ(place(source("card", "one")), root + "/RAW/IMG.CR2");
  // An empty phase shows that no existing file was hashed; the test computes the photo's own
  // digest itself, outside the engine's progress.
  EXPECT_EQ(engine.progressSnapshot().phase, "");
  EXPECT_TRUE(found.empty());
}

TEST_F(Target, SameNameDifferentContentGoesToNumberedNames) {
  // "first" and "third" are both five bytes long, "second" and "fourth" both six, so size alone
  // cannot tell them apart and the contents have to decide.
  const Photo a = source("a", "first"), b = source("b", "second"), c = source("c", "third"), d = source("d", "fourth");
  EXPECT_EQ(place(a), root + "/RAW/IMG.CR2");
  EXPECT_EQ(place(b), root + "/RAW/同名文件/IMG.CR2");
  EXPECT_EQ(place(c), root + "/RAW/同名文件/IMG_同名2.CR2");
  EXPECT_EQ(place(d), root + "/RAW/同名文件/IMG_同名3.CR2");
  EXPECT_EQ(engine.progressSnapshot().phase, "核验已有目标照片");

  // Each is recognised where it went, and the callback names the file.
  for (const auto& [photo, at] : std::vector<std::pair<Photo, std::string>>{
           {a, "/RAW/IMG.CR2"}, {b, "/RAW/同名文件/IMG.CR2"}, {d, "/RAW/同名文件/IMG_同名3.CR2"}}) {
    found.clear();
    EXPECT_EQ(place(photo), std::nullopt);
    EXPECT_EQ(found, std::vector<std::string>{root + at});
  }
}

// The plain name is taken in the main folder, so all four go to the sub-folder, where 2 and 5 are
// in use. The free numbers are then handed out as 1 (the name itself), 3, 4 and 6.
TEST_F(Target, GapsAreFilledFromTheLowestFreeName) {
  temp.write("dest/RAW/IMG.CR2", "taken");
  temp.write("dest/RAW/同名文件/IMG_同名2.CR2", "two");
  temp.write("dest/RAW/同名文件/IMG_同名5.CR2", "five");
  EXPECT_EQ(place(source("a", "new")), root + "/RAW/同名文件/IMG.CR2");
  EXPECT_EQ(place(source("b", "newer")), root + "/RAW/同名文件/IMG_同名3.CR2");
  EXPECT_EQ(place(source("c", "newest")), root + "/RAW/同名文件/IMG_同名4.CR2");
  EXPECT_EQ(place(source("d", "last")), root + "/RAW/同名文件/IMG_同名6.CR2");
}

TEST_F(Target, OddlyNumberedEntriesAreNeitherComparedNorCounted) {
  const Photo photo = source("card", "same bytes");
  temp.write("dest/RAW/IMG.CR2", "other");
  // These hold the photo's own bytes, so comparing even one of them would report a duplicate and
  // return no target. Since none has a valid number, the first name in the sub-folder is still
  // free.
  for (const char* odd : {"IMG_同名01.CR2", "IMG_同名1.CR2", "IMG_同名x.CR2", "IMG_同名+2.CR2"})
    temp.write(std::string("dest/RAW/同名文件/") + odd, "same bytes");
  EXPECT_EQ(place(photo), root + "/RAW/同名文件/IMG.CR2");
  EXPECT_TRUE(found.empty());
}

TEST_F(Target, SymbolicLinksTakeANameButNeverMatch) {
  const Photo photo = source("card", "bytes");
  temp.folder("dest/RAW/同名文件");
  // The link leads nowhere, so a check that followed it would take the name for free.
  ASSERT_EQ(::symlink("/nonexistent/target", (root + "/RAW/IMG.CR2").c_str()), 0);
  // This one leads to the photo itself; following it would find identical bytes and wrongly report
  // the photo as already imported.
  ASSERT_EQ(::symlink(photo.path.c_str(), (root + "/RAW/同名文件/IMG.CR2").c_str()), 0);
  EXPECT_EQ(place(photo), root + "/RAW/同名文件/IMG_同名2.CR2");
  EXPECT_TRUE(found.empty());
}

TEST_F(Target, FolderAtTheNameIsSkipped) {
  temp.folder("dest/RAW/IMG.CR2");
  EXPECT_EQ(place(source("card", "bytes")), root + "/RAW/同名文件/IMG.CR2");
}

TEST_F(Target, LegacySameNameLocationIsRecognisedAndNeverWritten) {
  const Photo photo = source("card", "legacy bytes");
  const std::string digest = sha256Hex("legacy bytes");
  temp.write("dest/RAW/IMG.CR2", "other");
  const struct {
    std::optional<std::string> folderName;
    std::string legacy;
  } cases[] = {
      {std::nullopt, "dest/同名文件/" + digest + "/RAW/IMG.CR2"},
      {std::string("卡1"), "dest/同名文件/" + digest + "/卡1/IMG.CR2"},
      {std::string(), "dest/同名文件/" + digest + "/IMG.CR2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legacy);
    // Puts a different file at the photo's ordinary place for this case: the root for an empty
    // folder name, otherwise the named folder or RAW.
    temp.write(
        c.folderName && c.folderName->empty() ? "dest/IMG.CR2" : "dest/" + c.folderName.value_or("RAW") + "/IMG.CR2",
        "other");
    // Without the file at the legacy place the photo still gets a target, so the absent answer
    // below can only come from that file. Nothing is written here, and no callback is given.
    EXPECT_NE(engine.target(photo, root, digest, c.folderName, nullptr, false), std::nullopt);
    temp.write(c.legacy, "legacy bytes");
    found.clear();
    EXPECT_EQ(engine.target(photo, root, digest, c.folderName, recorder(), false), std::nullopt);
    EXPECT_EQ(found, std::vector<std::string>{temp.at(c.legacy)});
  }
}

TEST_F(Target, JpgWithEditedMetadataMatchesOnlyWhenAllowed) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  if (!testing::haveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  const std::string original = contentsOf(fixtures + "/jpg/sunrise.jpg");
  Photo jpg = photoAt(temp.write("card/sunrise.jpg", original), "JPG");
  const std::string existing = temp.write("dest/JPG/sunrise.jpg", original);
  // The tool rewrites the copy in place with a rating and a comment, so its bytes no longer match
  // the original while its image data does.
  ASSERT_EQ(
      testing::runTool({"exiftool", "-q", "-overwrite_original", "-XMP:Rating=5", "-Comment=client pick", existing}),
      0);
  const std::string digest = sha256Hex(original);

  EXPECT_EQ(engine.target(jpg, root, digest, std::nullopt, recorder(), true), std::nullopt);
  EXPECT_EQ(found, std::vector<std::string>{existing});
  // Same files with matching turned off: the edited copy now only occupies the name, and the photo
  // moves to the sub-folder.
  EXPECT_EQ(engine.target(jpg, root, digest, std::nullopt, nullptr, false), root + "/JPG/同名文件/sunrise.jpg");
  // A RAW photo is only ever compared byte for byte.
  Photo raw = jpg;
  // The kind decides, not the extension: the name still ends in .jpg and matching is allowed, yet
  // the edited copy does not count as a duplicate.
  raw.kind = "RAW";
  temp.write("dest/RAW/sunrise.jpg", contentsOf(existing));
  EXPECT_EQ(engine.target(raw, root, digest, std::nullopt, nullptr, true), root + "/RAW/同名文件/sunrise.jpg");
}

}  // namespace
}  // namespace tavrin
