/*
 * Exercises the file actions of a comparison through Engine: copy preflight, Trash, thumbnails,
 * preview sizes and quick look. The tests build a small tree in a temporary folder or read fixture
 * photos, then check the results or the message that failureOf returns, which is empty when
 * nothing was thrown. The real move to the Trash needs its own environment, so one test starts
 * this binary again as a child and then inspects the folders the child leaves behind.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/base/error.h"
#include "engine/engine.h"
#include "engine/image/embedded_preview.h"
#include "engine/image/thumbnail.h"
#include "tests/support/failure_message.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

// POSIX leaves this declaration to the program. It has to stand outside the namespace, or it would
// name a different variable.
extern char** environ;

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::TempFolder;
namespace fs = std::filesystem;

using testing::failureOf;

// Builds a photo record, taking the name from the path. Root and relative path are given
// separately, so that a case can leave one out or make them disagree with the path.
Photo photo(const std::string& path, const std::string& kind, std::optional<std::string> root,
            std::optional<std::string> relative) {
  Photo made;
  made.path = path;
  made.name = fs::path(path).filename();
  made.kind = kind;
  made.sourceRoot = std::move(root);
  made.relativePath = std::move(relative);
  return made;
}

// Taken from Error itself, so the tests do not depend on the system's wording for a missing file.
const std::string kNotRead = Error::posix(ENOENT).message();

// --- Copy preflight ---

TEST(CompareCopyPreflight, ReportsTakenTargetsAndWhetherTheyAreTheSame) {
  TempFolder temp;
  const std::string raw = temp.folder("raw");
  temp.write("raw/IMG_1.CR3", "one");
  temp.write("raw/sub/IMG_2.CR3", "two");
  temp.write("raw/IMG_3.CR3", "three");
  temp.write("dest/IMG_1.CR3", "one");
  temp.write("dest/sub/IMG_2.CR3", "something else");
  temp.write("dest/IMG_4.CR3", "four");
  // A folder where a photo would go: the target is taken, yet it cannot be hashed. Its source file
  // was never written either, so both digests are nothing and compare equal.
  temp.folder("dest/IMG_5.CR3");
  Engine engine(temp.at("store"));

  // IMG_3.CR3 has no counterpart in dest and must be left out of the result; the others keep the
  // order of the request. The destination's trailing slash must make no difference.
  const std::vector<CompareConflict> conflicts =
      engine.compareCopyPreflight({photo(temp.at("raw/IMG_1.CR3"), "RAW", raw, "IMG_1.CR3"),
                                   photo(temp.at("raw/sub/IMG_2.CR3"), "RAW", raw, "sub/IMG_2.CR3"),
                                   photo(temp.at("raw/IMG_3.CR3"), "RAW", raw, "IMG_3.CR3"),
                                   // Without a relative path: its bare name. Its own file is gone: different.
                                   photo(temp.at("raw/elsewhere/IMG_4.CR3"), "RAW", std::nullopt, std::nullopt),
                                   // Neither side readable (the target is a folder): the same, as documented.
                                   photo(temp.at("raw/IMG_5.CR3"), "RAW", raw, "IMG_5.CR3")},
                                  temp.at("dest/"));
  EXPECT_EQ(conflicts, (std::vector<CompareConflict>{{"IMG_1.CR3", "IMG_1.CR3", true},
                                                     {"sub/IMG_2.CR3", "IMG_2.CR3", false},
                                                     {"IMG_4.CR3", "IMG_4.CR3", false},
                                                     {"IMG_5.CR3", "IMG_5.CR3", true}}));
  EXPECT_TRUE(engine.compareCopyPreflight({}, temp.at("dest")).empty());
}

TEST(CompareCopyPreflight, RefusesTheWholeRequestAtTheFirstBadEntry) {
  TempFolder temp;
  const std::string raw = temp.folder("raw");
  temp.write("raw/IMG_1.CR3", "one");
  temp.write("dest/IMG_1.CR3", "one");
  temp.write("file.txt", "not a folder");
  fs::create_directory_symlink(temp.at("raw"), temp.at("rawlink"));
  Engine engine(temp.at("store"));
  const std::string dest = temp.at("dest");
  const Photo good = photo(temp.at("raw/IMG_1.CR3"), "RAW", raw, "IMG_1.CR3");
  const auto at = [&](std::optional<std::string> relative) {
    return photo(temp.at("raw/IMG_1.CR3"), "RAW", raw, std::move(relative));
  };

  struct Case {
    const char* name;
    std::vector<Photo> files;
    std::string destination;
    std::string message;
  };
  const std::string noDestination = "请选择已存在的独立目标文件夹";
  const std::string inSource = "目标文件夹必须与 RAW、JPG 源目录分开";
  const std::string badPath = "清单路径无效，已停止复制";
  const std::string sameTarget = "所选文件会写入同一目标路径，请检查重复项";
  // The good photo's target is already taken in dest, which is a conflict to report and no error,
  // so it cannot cause a refusal by itself. Overlap is refused in both directions: the destination
  // may neither lie inside the root nor contain it. In "parent piece" a good entry comes first and
  // does not save the request. "new/x.CR3" and "new/./x.CR3" standardize to one target, and a bare
  // name clashes with an equal relative path.
  const Case cases[] = {
      {"missing destination", {good}, temp.at("nowhere"), noDestination},
      {"destination is a file", {good}, temp.at("file.txt"), noDestination},
      {"empty destination", {good}, "", noDestination},
      {"destination is the root", {good}, raw, inSource},
      {"destination inside the root", {good}, temp.folder("raw/out"), inSource},
      {"destination contains the root", {good}, temp.path(), inSource},
      {"root through a link",
       {photo(temp.at("raw/IMG_1.CR3"), "RAW", temp.at("rawlink"), "IMG_1.CR3")},
       raw + "/out",
       inSource},
      {"parent piece", {good, at("../IMG_1.CR3")}, dest, badPath},
      {"parent piece inside", {at("a/../../IMG_1.CR3")}, dest, badPath},
      {"absolute", {at("/IMG_1.CR3")}, dest, badPath},
      {"dot", {at(".")}, dest, badPath},
      {"empty relative path", {at("")}, dest, badPath},
      {"same relative path", {at("new/x.CR3"), at("new/x.CR3")}, dest, sameTarget},
      {"same target spelt twice", {at("new/x.CR3"), at("new/./x.CR3")}, dest, sameTarget},
      {"name against relative path",
       {at("IMG_1.CR3"), photo(temp.at("raw/IMG_1.CR3"), "RAW", raw, std::nullopt)},
       dest,
       sameTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { engine.compareCopyPreflight(c.files, c.destination); }), c.message);
  }
  // Without a source root the overlap test is skipped.
  EXPECT_EQ(failureOf([&] {
              // Copying into raw itself is what the table refuses; with no root to compare
              // against, it passes.
              engine.compareCopyPreflight({photo(temp.at("raw/IMG_1.CR3"), "RAW", std::nullopt, "IMG_9.CR3")}, raw);
            }),
            "");
}

// --- Trash ---

struct TrashTree {
  // Must be declared first: members are initialized in this order, and raw and jpg are made from
  // it.
  TempFolder temp;
  std::string raw = temp.folder("raw");
  std::string jpg = temp.folder("jpg");
  TrashTree() {
    temp.write("raw/IMG_1.CR3", "one");
    temp.write("raw/sub/IMG_2.CR3", "two");
    temp.write("jpg/IMG_1.jpg", "jpg");
    temp.write("outside.CR3", "outside");
    temp.folder("raw/folder.CR3");
    fs::create_symlink(temp.at("raw/IMG_1.CR3"), temp.at("raw/inside-link.CR3"));
    fs::create_symlink(temp.at("outside.CR3"), temp.at("raw/outside-link.CR3"));
  }
  Photo rawPhoto(const std::string& relative) const { return photo(raw + "/" + relative, "RAW", raw, relative); }
  std::set<std::string> files() const {
    std::set<std::string> found;
    // The default iteration lists links without entering linked folders. Only names are gathered,
    // which is enough to notice a moved file.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
      found.insert(entry.path().lexically_relative(temp.path()));
    return found;
  }
};

TEST(TrashCompareFiles, ValidatesEveryEntryBeforeMovingAny) {
  TrashTree tree;
  Engine engine(tree.temp.at("store"));
  // Taken after the engine is built, so anything its construction puts into the store folder is
  // already in the set.
  const std::set<std::string> before = tree.files();
  const Photo good = tree.rawPhoto("IMG_1.CR3");
  const auto changed = [](Photo p, const std::function<void(Photo&)>& change) {
    change(p);
    return p;
  };
  const std::string invalid = "删除清单无效；请重新扫描后再试";
  const std::string notPlain = "只允许删除扫描到的普通照片文件";
  struct Case {
    const char* name;
    std::vector<Photo> files;
    std::string message;
  };
  // With "sub/IMG_2.CR3", root and relative path lead to another file than path.
  // "/./sub/../IMG_1.CR3" standardizes to the good path, so the duplicate test catches it.
  // "sub/../IMG_1.CR3" would also join to the right path, and only the ban on ".." pieces refuses
  // it. The inside link and the folder pass all these checks and fail on their attributes; the
  // gone file fails when its attributes are read. A good entry placed first would already have
  // moved if validation and moving were done in one pass.
  const Case cases[] = {
      {"nothing", {}, "没有选择要移入废纸篓的照片"},
      {"relative path leads elsewhere",
       {good, changed(good, [](Photo& p) { p.relativePath = "sub/IMG_2.CR3"; })},
       invalid},
      {"listed twice", {good, good}, invalid},
      {"listed twice, spelt differently",
       {good, changed(good, [&](Photo& p) { p.path = tree.raw + "/./sub/../IMG_1.CR3"; })},
       invalid},
      {"JPG record of a CR3 file", {changed(good, [](Photo& p) { p.kind = "JPG"; })}, invalid},
      {"RAW record of a JPG file", {photo(tree.jpg + "/IMG_1.jpg", "RAW", tree.jpg, "IMG_1.jpg")}, invalid},
      {"unknown kind", {changed(good, [](Photo& p) { p.kind = "TIFF"; })}, invalid},
      {"no source root", {changed(good, [](Photo& p) { p.sourceRoot.reset(); })}, invalid},
      {"empty source root", {changed(good, [](Photo& p) { p.sourceRoot = ""; })}, invalid},
      {"no relative path", {changed(good, [](Photo& p) { p.relativePath.reset(); })}, invalid},
      {"absolute relative path", {changed(good, [](Photo& p) { p.relativePath = "/IMG_1.CR3"; })}, invalid},
      {"parent piece", {changed(good, [](Photo& p) { p.relativePath = "sub/../IMG_1.CR3"; })}, invalid},
      {"root is the file's folder's parent, path outside it",
       {photo(tree.temp.at("outside.CR3"), "RAW", tree.raw, "../outside.CR3")},
       invalid},
      {"link pointing outside the root", {tree.rawPhoto("outside-link.CR3")}, invalid},
      {"link pointing inside the root", {good, tree.rawPhoto("inside-link.CR3")}, notPlain},
      {"folder named like a photo", {tree.rawPhoto("folder.CR3")}, notPlain},
      {"file gone", {good, tree.rawPhoto("IMG_7.CR3")}, kNotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { engine.trashCompareFiles(c.files); }), c.message);
    EXPECT_EQ(tree.files(), before) << "nothing may move when an entry is bad";
  }
}

// GIO reads the home and data folders once per process, so the real move runs in a child
// process of this test binary started with its own HOME and XDG_DATA_HOME.
TEST(TrashCompareFiles, MovesFilesIntoTheTrashOfTheHome) {
  TempFolder temp;
  const std::string home = temp.folder("home");
  const std::string data = temp.folder("home/data");
  temp.write("home/shoot/raw/IMG_1.CR3", "one");
  temp.write("home/shoot/raw/sub/IMG_2.CR3", "two");
  temp.write("home/shoot/jpg/IMG_1.jpg", "jpg");
  // A read-only volume has no usable trash: its file must stay where it is.
  const std::string card = temp.folder("home/card");
  // Mounting needs privileges; where it fails, the card part is left out and the child is told so.
  // The file is written before the volume is remounted read-only, because nothing can be written
  // to it afterwards.
  const bool mounted = ::mount("tavrin-card", card.c_str(), "tmpfs", 0, "size=1m") == 0;
  if (mounted) {
    temp.write("home/card/IMG_9.CR3", "nine");
    ASSERT_EQ(::mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }

  std::vector<std::string> environment;
  // Old values are dropped rather than followed by the new ones, because a lookup in an
  // environment that holds a name twice may find the old one.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("HOME=") && !text.starts_with("XDG_DATA_HOME=") && !text.starts_with("TAVRIN_TRASH_CHILD="))
      environment.emplace_back(text);
  }
  environment.push_back("HOME=" + home);
  environment.push_back("XDG_DATA_HOME=" + data);
  environment.push_back("TAVRIN_TRASH_CHILD=" + std::string(mounted ? "card" : "nocard"));
  // The pointers lead into the strings of environment, so that list must be complete first:
  // growing it could move them. The array has to end with a null pointer.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  // Names only the child suite; otherwise the child would run this test too and start further
  // children.
  std::string filter = "--gtest_filter=TrashCompareFilesChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Comes before the assertion below, which leaves the test on failure and would keep the volume
  // mounted under the temporary folder.
  if (mounted) ::umount2(card.c_str(), MNT_DETACH);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's assertions failed";

  // The home Trash keeps the file under files and its origin under info. IMG_2 from sub lands
  // directly in files, with its old place kept in Path=. That check compares unescaped text, so
  // the temporary path may hold only characters that need no percent-encoding.
  const std::string trash = data + "/Trash";
  EXPECT_EQ(contentsOf(trash + "/files/IMG_1.CR3"), "one");
  EXPECT_EQ(contentsOf(trash + "/files/IMG_2.CR3"), "two");
  EXPECT_EQ(contentsOf(trash + "/files/IMG_1.jpg"), "jpg");
  const std::string info = contentsOf(trash + "/info/IMG_2.CR3.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path=" + home + "/shoot/raw/sub/IMG_2.CR3"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
  EXPECT_FALSE(fs::exists(home + "/shoot/raw/IMG_1.CR3"));
  EXPECT_FALSE(fs::exists(home + "/shoot/raw/sub/IMG_2.CR3"));
}

// The child half of the test above; does nothing in an ordinary run.
TEST(TrashCompareFilesChild, MovesWhatItCanAndReportsTheRest) {
  const char* mode = std::getenv("TAVRIN_TRASH_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "runs only as the child of TrashCompareFiles.MovesFilesIntoTheTrashOfTheHome";
  const std::string home = std::getenv("HOME");
  const std::string raw = home + "/shoot/raw";
  const std::string jpg = home + "/shoot/jpg";
  std::vector<Photo> files = {photo(raw + "/IMG_1.CR3", "RAW", raw, "IMG_1.CR3"),
                              photo(raw + "/sub/IMG_2.CR3", "RAW", raw, "sub/IMG_2.CR3"),
                              photo(jpg + "/IMG_1.jpg", "JPG", jpg, "IMG_1.jpg")};
  const bool card = std::string(mode) == "card";
  // Placed second, so that the failure falls between files that can be moved and shows that the
  // loop goes on after it.
  if (card) files.insert(files.begin() + 1, photo(home + "/card/IMG_9.CR3", "RAW", home + "/card", "IMG_9.CR3"));

  Engine engine(home + "/store");
  const Engine::TrashResult result = engine.trashCompareFiles(files);
  EXPECT_EQ(result.moved, (std::vector<std::string>{raw + "/IMG_1.CR3", raw + "/sub/IMG_2.CR3", jpg + "/IMG_1.jpg"}));
  if (card) {
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_TRUE(result.errors[0].starts_with(home + "/card/IMG_9.CR3：")) << result.errors[0];
    EXPECT_GT(result.errors[0].size(), (home + "/card/IMG_9.CR3：").size()) << "the reason is given";
    EXPECT_EQ(contentsOf(home + "/card/IMG_9.CR3"), "nine") << "never deleted";
  } else {
    EXPECT_TRUE(result.errors.empty());
  }
}

// --- Thumbnails and preview sizes ---

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << "x" << size.height; }

// The pixel size of the JPEG in a data URL; 0x0 when it is none.
Size sizeOfDataURL(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  // The encoded text has to be one unbroken line; any line break in it makes the result 0x0.
  if (!url.starts_with(prefix) || url.find_first_of("\r\n") != std::string::npos) return {};
  gsize length = 0;
  guchar* bytes = g_base64_decode(url.c_str() + prefix.size(), &length);
  Size size;
  if (length > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    if (const auto decoded = decodedJpegSize({reinterpret_cast<const char*>(bytes), length}))
      size = {decoded->width, decoded->height};
  }
  g_free(bytes);
  return size;
}

TEST(CompareThumbnail, FixtureThumbnailsAreUprightAndSized) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  Engine engine(std::nullopt);
  struct Case {
    const char* file;
    Size thumbnail;
  };
  // Orientation 6 turns the image by a quarter, so 3888x2592 becomes 2592x3888 and, fitted into
  // 240, 160x240; 640x480 likewise becomes 480x640 and then 180x240. The limit does not apply to
  // RAW names: the first CR3 keeps its 1620x1080.
  const Case cases[] = {
      {"jpg/Canon EOS 1000D.jpg", {160, 240}},              // 3888x2592, orientation 6
      {"jpg/Samsung GT-I9000 (Galaxy S).jpg", {180, 240}},  // 640x480, orientation 6
      {"jpg/photo_29.jpg", {173, 240}},                     // stored portrait
      {"jpg/JPEG.jpg", {240, 135}},
      {"jpg/Canon_40D.jpg", {100, 68}},           // never enlarged
      {"raw/Canon-R6-pruned.CR3", {1620, 1080}},  // the preview at its stored size
      {"raw/CRW.CRW", {1440, 960}},
      {"raw/FujiFilm.raf", {160, 120}},
      {"raw/exiv2-canon-powershot-s40.crw", {160, 120}},
      {"odd/Issue 247-1.nef", {425, 640}},  // a JPEG named .nef: its preview, not its pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string url;
    EXPECT_EQ(failureOf([&] { url = engine.compareThumbnail(fixtures + "/" + c.file); }), "");
    EXPECT_EQ(sizeOfDataURL(url), c.thumbnail);
  }
}

TEST(CompareThumbnail, PreviewInfoGivesTheUprightPreviewSize) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  Engine engine(std::nullopt);
  using Info = std::map<std::string, std::int64_t>;
  EXPECT_EQ(engine.previewInfo(fixtures + "/raw/Canon-R6-pruned.CR3"), (Info{{"width", 1620}, {"height", 1080}}));
  EXPECT_EQ(engine.previewInfo(fixtures + "/raw/Panasonic.rw2"), (Info{{"width", 8}, {"height", 8}}));
  // The 160x120 EXIF thumbnail of a photo stored with orientation 6 is portrait.
  EXPECT_EQ(engine.previewInfo(fixtures + "/jpg/Canon EOS 1000D.jpg"), (Info{{"width", 120}, {"height", 160}}));
}

TEST(CompareThumbnail, FilesWithoutPreviewsOrPixelsGiveTheirMessages) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  Engine engine(std::nullopt);
  const std::string noPreview = kNoEmbeddedPreviewMessage;
  // Both calls fail alike, since each needs the embedded preview of a RAW; compareThumbnail does
  // not fall back to rendering the full image.
  for (const char* file : {"raw/CanonRaw.cr3", "raw/CanonRaw.cr2", "raw/Minolta.mrw", "raw/IMG_1361.dng"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(failureOf([&] { engine.compareThumbnail(fixtures + "/" + file); }), noPreview);
    EXPECT_EQ(failureOf([&] { engine.previewInfo(fixtures + "/" + file); }), noPreview);
  }
  // The file is opened before its extension is looked at, so the text named .CR3 gets the same
  // message as the one named .jpg.
  for (const std::string& path : {temp.at("missing.jpg"), temp.write("text.jpg", "just text"),
                                  temp.write("text.CR3", "just text"), temp.folder("folder.jpg")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failureOf([&] { engine.compareThumbnail(path); }), "无法读取照片");
    EXPECT_EQ(failureOf([&] { engine.previewInfo(path); }), "无法读取照片");
  }
  // Metadata that opens over pixels that do not decode.
  const std::string header = contentsOf(fixtures + "/jpg/mushroom.jpg").substr(0, 2000);
  // Opening succeeds, so the message is the one for rendering and not the one for reading.
  EXPECT_EQ(failureOf([&] { engine.compareThumbnail(temp.write("cut.jpg", header)); }), "无法生成此照片的缩略图");
}

TEST(CompareThumbnail, BrokenFilesGiveAThumbnailOrAMessageNeverACrash) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  Engine engine(std::nullopt);
  // The only texts accepted from the files below; any other message, such as one passed up from a
  // library, fails the test.
  const std::set<std::string> messages = {"无法读取照片", "无法生成此照片的缩略图", "缩略图编码失败",
                                          kNoEmbeddedPreviewMessage};
  for (const auto& entry : fs::directory_iterator(fixtures + "/odd")) {
    const std::string path = entry.path();
    SCOPED_TRACE(path);
    std::string url;
    const std::string failure = failureOf([&] { url = engine.compareThumbnail(path); });
    if (failure.empty()) {
      const Size size = sizeOfDataURL(url);
      EXPECT_GT(size.width, 0);
      EXPECT_GT(size.height, 0);
    } else {
      EXPECT_TRUE(messages.contains(failure)) << failure;
    }
    const std::string infoFailure = failureOf([&] { engine.previewInfo(path); });
    EXPECT_TRUE(infoFailure.empty() || messages.contains(infoFailure)) << infoFailure;
  }
  // A few outcomes pinned: corrupt entropy data, a RAW cut to its first 8 KiB, a JPEG cut short
  // (shown as far as it goes, as viewers do), a metadata file named .jpg.
  EXPECT_EQ(failureOf([&] { engine.compareThumbnail(fixtures + "/odd/corrupted.jpg"); }), "无法生成此照片的缩略图");
  EXPECT_EQ(failureOf([&] { engine.compareThumbnail(fixtures + "/odd/sony_alpha_a7iii_raw_image.ARW"); }),
            kNoEmbeddedPreviewMessage);
  EXPECT_EQ(sizeOfDataURL(engine.compareThumbnail(fixtures + "/odd/truncated.jpg")), (Size{157, 240}));
  EXPECT_EQ(failureOf([&] { engine.compareThumbnail(fixtures + "/odd/test_issue_1472.jpg"); }),
            "无法生成此照片的缩略图");
}

// --- Quick look ---

TEST(CompareQuickLook, StartsTheViewerOnPlainRawAndJpgFilesOnly) {
  TempFolder temp;
  // A stand-in viewer that records what it was given.
  const std::string viewer =
      temp.write("viewer.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
  // The script writes to .tmp and renames it, so .out appears only when complete and the wait
  // below cannot meet a half-written one. It needs the execute bit to be started as a program.
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  EngineHooks hooks;
  hooks.quickLookProgram = viewer;
  Engine engine(temp.at("store"), std::nullopt, hooks);

  const std::string photoPath = temp.write("shoot/IMG_1.CR3", "raw");
  // The detour in the path must be gone when the viewer gets it: the recorded text has to equal
  // the plain photoPath.
  engine.compareQuickLook(temp.at("shoot/../shoot/./IMG_1.CR3"));
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(viewer + ".out"); }, "the viewer to run"));
  EXPECT_EQ(contentsOf(viewer + ".out"), photoPath);

  temp.write("shoot/IMG_2.JPEG", "jpg");
  // Left in place, the first run's file would satisfy the second wait at once.
  fs::remove(viewer + ".out");
  engine.compareQuickLook(temp.at("shoot/IMG_2.JPEG"));
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(viewer + ".out"); }, "the viewer to run again"));

  temp.write("shoot/scan.tif", "tif");
  temp.folder("shoot/folder.jpg");
  fs::create_symlink(photoPath, temp.at("shoot/link.CR3"));
  struct Case {
    std::string path;
    std::string message;
  };
  // The extension is judged first, so the .tif and the empty path are refused by kind. The missing
  // file gives the system's message from reading its attributes, while the folder and the link can
  // be read and are refused as no plain photo. The link is refused even though it points at the
  // photo opened above.
  const Case cases[] = {
      {temp.at("shoot/scan.tif"), "只能快速查看 RAW 或 JPG 照片"},
      {"", "只能快速查看 RAW 或 JPG 照片"},
      {temp.at("shoot/missing.jpg"), kNotRead},
      {temp.at("shoot/folder.jpg"), "照片不存在或无法读取"},
      {temp.at("shoot/link.CR3"), "照片不存在或无法读取"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(failureOf([&] { engine.compareQuickLook(c.path); }), c.message);
  }
  hooks.quickLookProgram = temp.at("no-such-viewer");
  Engine withoutViewer(temp.at("store"), std::nullopt, hooks);
  // A viewer that cannot be started must reach the caller as an error, even though the viewer
  // would run detached.
  EXPECT_EQ(failureOf([&] { withoutViewer.compareQuickLook(photoPath); }), kNotRead);
}

}  // namespace
}  // namespace tavrin
