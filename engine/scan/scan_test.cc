/*
 * Checks which files a folder scan lists, in what order and under which root, how it fails or is
 * cancelled, and when it reads images again. The tests build small trees in a temporary folder and
 * scan them in two ways: engine.scan takes the test's own cancel and progress callbacks, while
 * scanForUI is watched and stopped through scanStatus and cancelScan. Tests that act in the middle
 * of a scan run it on another thread and stall it with OpenGate. Such a test must open the gate
 * before it waits for the scan's result, or each would wait for the other.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/engine.h"
#include "engine/image/image_file.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/failure_message.h"
#include "tests/support/sample_image.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::removeTree;
using testing::sidecarPacket;
using testing::TempFolder;
using testing::writeSampleJpeg;

// Both texts are compared for equality with the engine's messages, so a changed wording there must
// be changed here too.
constexpr const char* kCancelled = "扫描已取消，保留原来的选择";
constexpr const char* kBusy = "已有扫描任务，请先取消或等待完成";

std::vector<std::string> pathsOf(const std::vector<Photo>& photos) {
  std::vector<std::string> paths;
  for (const Photo& photo : photos) paths.push_back(photo.path);
  return paths;
}

// The cancel callback never asks for a stop and progress is ignored. Metadata is off by default,
// which lets the listing tests use files that hold only a few bytes of text.
std::vector<Photo> plainScan(Engine& engine, const std::vector<std::string>& roots, bool metadata = false) {
  return engine.scan(
      roots, metadata, false, [] { return false; }, [](std::int64_t, const std::string&) {});
}

using testing::failureOf;

// Holds every image open until released, so a test can act while a scan is in its metadata
// phase. Counts how many opens are waiting at once.
class OpenGate {
 public:
  OpenGate() {
    // The observer runs on the thread that opens the image, so blocking in it blocks that open. It
    // captures `this`, and the destructor must therefore remove it before the object goes.
    setImageOpenObserver([this](const std::string&) {
      std::unique_lock<std::mutex> guard(lock_);
      // inside_ falls again when an open is let through, while arrived_ only grows; the first
      // shows how many are held now, the second how many images were opened in all.
      ++inside_;
      ++arrived_;
      changed_.notify_all();
      // Waiting gives up the lock, which is what lets a second open come in and be counted beside
      // the first. released_ is never reset, so opens that arrive after the release pass straight
      // through.
      changed_.wait(guard, [&] { return released_; });
      --inside_;
    });
  }
  ~OpenGate() {
    // Held opens are let go first, so that no thread stays blocked on a condition variable about
    // to be destroyed. Releasing a second time does no harm.
    release();
    setImageOpenObserver(nullptr);
  }
  // Waits (at most ten seconds) until `count` opens are held at once.
  bool waitForInside(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    // On a timeout this returns false, so a scan that never opens enough images shows up as a
    // failed check.
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return inside_ >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }
  int arrived() {
    std::lock_guard<std::mutex> guard(lock_);
    return arrived_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int inside_ = 0;         // guarded by lock_
  int arrived_ = 0;        // guarded by lock_
  bool released_ = false;  // guarded by lock_
};

TEST(Scan, EmptyRootListGivesNothing) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  EXPECT_TRUE(plainScan(engine, {}).empty());
  EXPECT_TRUE(engine.scanForUI({}, true, true).empty());
}

TEST(Scan, ListsRawAndJpgFilesOnly) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string card = temp.folder("card");
  temp.write("card/IMG_0001.JPG", "jpeg bytes");
  temp.write("card/IMG_0002.jpeg", "j");
  temp.write("card/IMG_0003.CR3", "raw");
  temp.write("card/IMG_0004.TIF", "tif");
  temp.write("card/IMG_0001.xmp", "xmp");
  temp.write("card/.DS_Store", "");
  temp.write("card/.IMG_0005.jpg", "hidden");
  // A folder with a photo's extension must not be taken for a photo.
  temp.folder("card/folder.jpg");
  temp.write("card/NOEXT", "");

  const std::vector<Photo> photos = plainScan(engine, {card});
  ASSERT_EQ(photos.size(), 3u);
  // The whole record is compared, so the fields not set here are expected to keep their defaults.
  // The 10 bytes are the length of "jpeg bytes".
  Photo expected;
  expected.path = card + "/IMG_0001.JPG";
  expected.name = "IMG_0001.JPG";
  expected.kind = "JPG";
  expected.bytes = 10;
  expected.sourceRoot = card;
  EXPECT_EQ(photos[0], expected) << "metadata off: empty date and camera, no tag fields";
  EXPECT_EQ(photos[1].kind, "JPG");
  EXPECT_EQ(photos[2].kind, "RAW");
  EXPECT_EQ(photos[2].name, "IMG_0003.CR3");
}

TEST(Scan, SkipsHiddenFoldersPackagesAndLinks) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string root = temp.folder("shoot");
  temp.write("shoot/a.jpg", "x");
  temp.write("shoot/.thumbnails/b.jpg", "x");
  temp.write("shoot/Photos Library.photoslibrary/originals/c.jpg", "x");
  temp.write("elsewhere/d.jpg", "x");
  // The links cover four cases: to a file and to a folder, inside the tree and given as a root.
  // All lead to d.jpg, so following one of them would add a second path to the result.
  ASSERT_EQ(::symlink(temp.at("elsewhere/d.jpg").c_str(), temp.at("shoot/link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(temp.at("elsewhere").c_str(), temp.at("shoot/linked-folder").c_str()), 0);
  ASSERT_EQ(::symlink(temp.at("elsewhere").c_str(), temp.at("root-link").c_str()), 0);
  ASSERT_EQ(::symlink(temp.at("elsewhere/d.jpg").c_str(), temp.at("file-link.jpg").c_str()), 0);

  EXPECT_EQ(pathsOf(plainScan(engine, {root, temp.at("root-link"), temp.at("file-link.jpg")})),
            std::vector<std::string>{root + "/a.jpg"})
      << "links given as roots are skipped without an error";
}

TEST(Scan, OverlappingRootsListEachFileOnceUnderTheFirstRoot) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string dcim = temp.folder("card/DCIM");
  temp.write("card/DCIM/100CANON/IMG_0001.CR3", "x");
  temp.write("card/DCIM/101CANON/IMG_0002.CR3", "x");
  const std::string sub = dcim + "/100CANON";

  // Only the first photo's root varies between the cases. The second lies in 101CANON, which just
  // the DCIM root reaches, so its root is dcim each time.
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::string firstSourceRoot;
  };
  // The first root that reaches a file owns it. Roots are reported in standardized form, so a
  // trailing slash or "/./DCIM/.." still gives dcim, and a root that is itself a file counts as
  // its folder, which is why the last case expects sub.
  const Case cases[] = {
      {"folder then its sub-folder", {dcim, sub}, dcim},
      {"sub-folder first", {sub, dcim}, sub},
      {"same folder spelled twice", {dcim + "/", temp.at("card/./DCIM/../DCIM")}, dcim},
      {"file then its folder", {sub + "/IMG_0001.CR3", dcim}, sub},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Photo> photos = plainScan(engine, c.roots);
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].path, sub + "/IMG_0001.CR3");
    EXPECT_EQ(photos[0].sourceRoot, c.firstSourceRoot);
    EXPECT_EQ(photos[1].sourceRoot, dcim);
  }
}

TEST(Scan, FileRoots) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  temp.write("shoot/IMG_0001.JPG", "x");
  temp.write("shoot/notes.txt", "x");
  // A root that is a file of another type is passed over without an error, unlike a missing one.
  const std::vector<Photo> photos = plainScan(engine, {temp.at("shoot/IMG_0001.JPG"), temp.at("shoot/notes.txt")});
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0].path, temp.at("shoot/IMG_0001.JPG"));
  EXPECT_EQ(photos[0].sourceRoot, temp.at("shoot"));
}

TEST(Scan, FailuresEndTheScan) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  temp.write("shoot/a.jpg", "x");
  // The first root holds a readable photo, yet one missing root fails the whole scan instead of
  // giving a shorter list.
  EXPECT_EQ(failureOf([&] { plainScan(engine, {temp.at("shoot"), temp.at("missing")}); }), strerror(ENOENT));

  // A folder inside the tree that cannot be read stops the walk with its error.
  temp.write("tree/sub/b.jpg", "x");
  temp.write("tree/c.jpg", "x");
  // The cancel callback serves as a hook into the running walk: its first call deletes tree/sub,
  // and the flag keeps later calls from trying again. It returns false each time, so the error can
  // come only from the vanished folder and not from a cancel.
  bool removed = false;
  const std::string message = failureOf([&] {
    engine.scan(
        {temp.at("tree")}, false, false,
        [&] {
          if (!removed) removeTree(temp.at("tree/sub"));
          removed = true;
          return false;
        },
        [](std::int64_t, const std::string&) {});
  });
  EXPECT_EQ(message, strerror(ENOENT));
}

TEST(Scan, PhotoWhoseAttributesCannotBeReadEndsTheScan) {
  // A folder that can be listed but not searched: its photos are named, but reading their
  // attributes is refused.
  TempFolder temp;
  Engine engine(temp.at("store"));
  temp.write("shoot/listed/a.jpg", "x");
  // The folders above must be open to other users, or the ordinary user would be stopped there
  // instead of at shoot/listed.
  for (const std::string& folder : {temp.path(), temp.at("shoot")}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // 0444 leaves the right to read names but not the right to search, and reading a file's
  // attributes needs the latter.
  ASSERT_EQ(::chmod(temp.at("shoot/listed").c_str(), 0444), 0);
  std::string message;
  {
    testing::AsOrdinaryUser nobody;  // root would read them anyway
    message = failureOf([&] { plainScan(engine, {temp.at("shoot")}); });
  }
  // The mode is put back before the result is checked, so the temporary folder can be cleared away
  // afterwards.
  ASSERT_EQ(::chmod(temp.at("shoot/listed").c_str(), 0755), 0);
  EXPECT_EQ(message, Error::posix(EACCES).message());
}

TEST(Scan, PhotoCountIsWhatTheScanLists) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string root = temp.folder("shoot");
  for (const char* name :
       {"shoot/a.jpg", "shoot/B.CR3", "shoot/sub/c.JPEG", "shoot/sub/deeper/d.nef", "shoot/notes.txt",
        "shoot/.hidden.jpg", "shoot/.thumbnails/e.jpg", "shoot/Lib.photoslibrary/f.jpg"})
    temp.write(name, "x");
  temp.folder("shoot/folder.jpg");
  temp.write("elsewhere/g.jpg", "x");
  ASSERT_EQ(::symlink(temp.at("elsewhere/g.jpg").c_str(), temp.at("shoot/link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(temp.at("elsewhere").c_str(), temp.at("shoot/linked-folder").c_str()), 0);
  // A named pipe with a photo's extension is not a regular file, so it must not be counted.
  ASSERT_EQ(::mkfifo(temp.at("shoot/pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(root.c_str(), temp.at("root-link").c_str()), 0);
  temp.folder("empty");

  // The count has to match the scan for unusual spellings and for a link, a single photo, a file
  // of another type and an empty folder too.
  for (const std::string& folder : {root, root + "/sub/", temp.at("shoot/./sub/../sub"), temp.at("root-link"),
                                    temp.at("shoot/a.jpg"), temp.at("shoot/notes.txt"), temp.at("empty")}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(engine.countPhotos(folder), static_cast<std::int64_t>(plainScan(engine, {folder}).size()));
  }
  // The four are a.jpg, B.CR3, sub/c.JPEG and sub/deeper/d.nef. The fixed number catches a mistake
  // that the count and the scan would share, which the loop above cannot.
  EXPECT_EQ(engine.countPhotos(root), 4);

  // Failing the same way: a photo whose attributes cannot be read, a missing folder.
  temp.write("shoot/listed/h.jpg", "x");
  for (const std::string& folder : {temp.path(), root}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp.at("shoot/listed").c_str(), 0444), 0);
  // Both calls fail under the same user and the same modes, so their messages can be compared with
  // each other as well as with EACCES.
  std::string counted, scanned;
  {
    testing::AsOrdinaryUser nobody;
    counted = failureOf([&] { engine.countPhotos(root); });
    scanned = failureOf([&] { plainScan(engine, {root}); });
  }
  ASSERT_EQ(::chmod(temp.at("shoot/listed").c_str(), 0755), 0);
  EXPECT_EQ(counted, Error::posix(EACCES).message());
  EXPECT_EQ(counted, scanned);
  EXPECT_EQ(failureOf([&] { engine.countPhotos(temp.at("missing")); }),
            failureOf([&] { plainScan(engine, {temp.at("missing")}); }));
}

TEST(Scan, SortedInFinderOrderWhateverTheDiskOrder) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  for (const char* name : {"IMG_10.JPG", "img_1.jpg", "IMG_2.JPG", "IMG_1.JPG", "b/IMG_3.jpg", "a/IMG_4.jpg"})
    temp.write(std::string("shoot/") + name, "x");
  const std::string root = temp.at("shoot");
  // Runs of digits compare by value: IMG_2 comes before IMG_10, although plain text order would
  // put it after. Case decides only between names that are otherwise equal, so img_1 follows IMG_1
  // but still precedes IMG_2.
  EXPECT_EQ(pathsOf(plainScan(engine, {root})),
            (std::vector<std::string>{root + "/a/IMG_4.jpg", root + "/b/IMG_3.jpg", root + "/IMG_1.JPG",
                                      root + "/img_1.jpg", root + "/IMG_2.JPG", root + "/IMG_10.JPG"}));
}

TEST(Scan, CancelDuringTheWalk) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  for (int i = 0; i < 5; ++i) temp.write("shoot/IMG_" + std::to_string(i) + ".jpg", "x");
  std::int64_t found = 0;
  const std::string message = failureOf([&] {
    // Progress feeds the cancel: once the second photo is reported, found is 2 and the next
    // question is answered with a stop. A third report would raise found to 3 and fail the last
    // check.
    engine.scan(
        {temp.at("shoot")}, true, false, [&] { return found >= 2; },
        [&](std::int64_t count, const std::string&) { found = count; });
  });
  EXPECT_EQ(message, kCancelled);
  EXPECT_EQ(found, 2) << "the walk stops at the next entry";
}

TEST(Scan, MetadataPhaseReadsTwoPhotosAtOnceAndCountsAgain) {
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  for (int i = 0; i < 4; ++i)
    writeSampleJpeg(temp.at("shoot/IMG_" + std::to_string(i) + ".jpg"),
                    {{"Exif.Image.Model", "M" + std::to_string(i)}});
  // Guards counts, since progress in the metadata phase can be reported while two photos are being
  // read at once.
  std::mutex lock;
  std::vector<std::int64_t> counts;
  {
    // With the gate closed, a scan that read one photo at a time would stop at one held open, so
    // seeing two proves that the reads overlap.
    OpenGate gate;
    auto scan = std::async(std::launch::async, [&] {
      return engine.scan(
          {temp.at("shoot")}, true, false, [] { return false; },
          [&](std::int64_t count, const std::string&) {
            std::lock_guard<std::mutex> guard(lock);
            counts.push_back(count);
          });
    });
    EXPECT_TRUE(gate.waitForInside(2)) << "two photos are read in parallel";
    gate.release();
    const std::vector<Photo> photos = scan.get();
    ASSERT_EQ(photos.size(), 4u);
    // Each photo has its own model, M0 to M3, so a result stored at another photo's index would
    // show.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(photos[i].camera, "M" + std::to_string(i)) << "each result at its index";
  }
  // The numbers must come in rising order in the second phase too, although either of the two
  // reads may finish first.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 3, 4, 1, 2, 3, 4})) << "walk, then metadata phase";
}

TEST(ScanForUI, SecondScanIsRefusedWhileTheFirstCompletes) {
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  for (int i = 0; i < 3; ++i) writeSampleJpeg(temp.at("shoot/IMG_" + std::to_string(i) + ".jpg"));
  OpenGate gate;
  auto first = std::async(std::launch::async, [&] { return engine.scanForUI({temp.at("shoot")}, true, true); });
  ASSERT_TRUE(gate.waitForInside(1));
  EXPECT_TRUE(engine.scanStatus().running);
  // The refused call asks for neither metadata nor tags: it is the running scan that matters, not
  // what the second one wants.
  EXPECT_EQ(failureOf([&] { engine.scanForUI({temp.at("shoot")}, false, false); }), kBusy);
  EXPECT_TRUE(engine.scanStatus().running) << "the running scan is not disturbed";
  gate.release();
  const std::vector<Photo> photos = first.get();
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_EQ(photos[0].tagReadStatus, "none");
  const ScanProgress status = engine.scanStatus();
  EXPECT_FALSE(status.running);
  // The last counts stay readable after the scan has ended, and the refused call in between did
  // not reset them.
  EXPECT_EQ(status.count, 3);
  EXPECT_FALSE(status.current.empty());
}

TEST(ScanForUI, CancelDuringTheMetadataPhase) {
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  for (int i = 0; i < 6; ++i) writeSampleJpeg(temp.at("shoot/IMG_" + std::to_string(i) + ".jpg"));
  OpenGate gate;
  auto scan = std::async(std::launch::async, [&] { return engine.scanForUI({temp.at("shoot")}, true, false); });
  ASSERT_TRUE(gate.waitForInside(2));
  // The stop is set while both opens are still held. Once released, the scan finds the request
  // before it starts another photo.
  engine.cancelScan();
  gate.release();
  // get() rethrows on this thread the error that ended the scan on the other.
  EXPECT_EQ(failureOf([&] { scan.get(); }), kCancelled);
  EXPECT_FALSE(engine.scanStatus().running);
  // Of the six photos, only the two already held were opened.
  EXPECT_EQ(gate.arrived(), 2) << "photos not yet started are skipped";
}

TEST(ScanForUI, CancelBeforeAScanDoesNotStopIt) {
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  temp.write("shoot/a.jpg", "x");
  // Nothing is running yet, and starting a scan clears the stop request, so this one must have no
  // effect.
  engine.cancelScan();
  EXPECT_EQ(engine.scanForUI({temp.at("shoot")}, false, false).size(), 1u);
  EXPECT_FALSE(engine.scanStatus().running);
  EXPECT_EQ(failureOf([&] { engine.scanForUI({temp.at("missing")}, false, false); }), strerror(ENOENT));
  EXPECT_FALSE(engine.scanStatus().running) << "running ends with a failed scan too";
}

TEST(ScanForUI, RepeatedScanOfAnUnchangedFolderOpensNoImage) {
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  for (int i = 0; i < 3; ++i)
    writeSampleJpeg(temp.at("shoot/IMG_" + std::to_string(i) + ".jpg"), {{"Xmp.xmp.Rating", "4"}});
  // The counter keeps growing across scans and tests, so only differences from this starting value
  // mean anything.
  const std::uint64_t start = imageOpenCount();
  const std::vector<Photo> first = engine.scanForUI({temp.at("shoot")}, true, true);
  EXPECT_EQ(imageOpenCount() - start, 3u);
  const std::vector<Photo> second = engine.scanForUI({temp.at("shoot")}, true, true);
  EXPECT_EQ(imageOpenCount() - start, 3u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second[0].rating, 4);
  engine.scanForUI({temp.at("shoot")}, true, false);
  // The second scan added nothing to the first three opens; this one reads all three photos again,
  // which gives 6.
  EXPECT_EQ(imageOpenCount() - start, 6u) << "a scan without tags has its own cache";
}

TEST(ScanForUI, RescanInOneSessionReadsNoEntryFileYetSeesEveryChange) {
  TempFolder temp;
  Engine engine(temp.at("store"), temp.at("cache"));
  for (int i = 0; i < 3; ++i)
    writeSampleJpeg(temp.at("shoot/IMG_" + std::to_string(i) + ".jpg"), {{"Xmp.xmp.Rating", "4"}});
  const std::uint64_t start = imageOpenCount();
  engine.scanForUI({temp.at("shoot")}, true, true);
  ASSERT_EQ(imageOpenCount() - start, 3u);

  // With the entry files gone the engine still knows what it read.
  removeTree(temp.at("cache"));
  EXPECT_EQ(engine.scanForUI({temp.at("shoot")}, true, true)[1].rating, 4);
  EXPECT_EQ(imageOpenCount() - start, 3u);

  // A new sidecar, a touched photo: each is read again, the rest are not.
  temp.write("shoot/IMG_1.xmp", sidecarPacket({{"xmp:Rating", "2"}}));
  writeSampleJpeg(temp.at("shoot/IMG_2.jpg"), {{"Xmp.xmp.Rating", "5"}});
  const std::vector<Photo> changed = engine.scanForUI({temp.at("shoot")}, true, true);
  // Two more opens on top of three: IMG_1 because of its new sidecar and IMG_2 because it was
  // rewritten. IMG_0 is still known.
  EXPECT_EQ(imageOpenCount() - start, 5u);
  EXPECT_EQ(changed[0].rating, 4);
  // The sidecar's 2 takes precedence over the 4 inside the photo, which has not changed.
  EXPECT_EQ(changed[1].rating, 2);
  EXPECT_EQ(changed[2].rating, 5);

  // A scan without tags keeps its own records; another engine has none in memory.
  engine.scanForUI({temp.at("shoot")}, true, false);
  EXPECT_EQ(imageOpenCount() - start, 8u);
  // The scans since the first removal may have written entries again. They are cleared so that the
  // second engine can find nothing on disk either and must open all three photos, which takes the
  // total from 8 to 11.
  removeTree(temp.at("cache"));
  Engine another(temp.at("store"), temp.at("cache"));
  another.scanForUI({temp.at("shoot")}, true, true);
  EXPECT_EQ(imageOpenCount() - start, 11u);
}

}  // namespace
}  // namespace tavrin
