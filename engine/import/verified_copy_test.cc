/*
 * Drives the engine's copy and JPG calls on real files and folders and judges them by what is left
 * behind: the files below the destination, the records in the store, and the phase in the progress
 * snapshot, which tells by which path a photo was settled. Many tests copy the same photo
 * repeatedly, because the record left by one call decides what the next may skip. Failures are
 * produced for real, by hooks that alter files in mid-copy, by small tmpfs mounts, by folder
 * permissions and by a FUSE file system that damages writes. Tests that need a mount or an outside
 * tool skip themselves where it cannot be had.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <vector>

#include "engine/base/creation_failure.h"
#include "engine/base/error.h"
#include "engine/base/file_modes.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"
#include "engine/records/file_stamp.h"
#include "tests/fault_fs/fault_fs_control.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/settable_hooks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace tavrin {
namespace {

using testing::AsOrdinaryUser;
using testing::FaultFs;

using testing::contentsOf;
using testing::patternedBytes;
using testing::TempFolder;
namespace fs = std::filesystem;

// The size is read from disk at the time of the call, so the file must be written first; for a
// missing file the cast turns the error value into -1. A test that later rewrites the file must
// keep its length if it goes on using the same photo.
Photo photoAt(const std::string& path, const std::string& kind = "RAW") {
  Photo photo;
  photo.path = path;
  photo.name = fs::path(path).filename();
  photo.kind = kind;
  std::error_code ignored;
  photo.bytes = static_cast<std::int64_t>(fs::file_size(path, ignored));
  return photo;
}

// Every file and link below `folder`, relative, sorted (folders themselves left out).
std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A folder that does not exist gives the end iterator instead of an exception, so the result is
  // an empty list; tests rely on that for destinations and stores where nothing was created.
  // `is_directory` follows links, so without the `is_symlink` test a link to a folder would be
  // left out.
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (!it->is_directory(ignored) || it->is_symlink(ignored))
      names.push_back(fs::relative(it->path(), folder).string());
  // Directory order is unspecified; the tests compare whole lists, so they need a fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// Names of the entries of the watched folders that were opened, read, created, written or
// moved in since the watch began ("." for a folder itself). Reads the kernel's own account.
class FileActivity {
 public:
  // Non-blocking, so that `names` ends once the queue is empty instead of waiting for an event
  // that a correct skip never causes.
  explicit FileActivity(const std::vector<std::string>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // A watch covers a folder and its direct entries, not deeper ones, so a caller has to name
    // each subfolder it cares about.
    for (const std::string& folder : folders)
      EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
  }
  ~FileActivity() { ::close(fd_); }

  // Takes the events off the queue: a second call reports only what happened since the first.
  std::vector<std::string> names() {
    std::vector<std::string> seen;
    // The kernel writes whole event structures here, so the buffer needs their alignment for the
    // cast below.
    alignas(inotify_event) char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // `len` counts the null bytes that pad the name, so the string is built up to the first
        // null, not from `len`.
        seen.push_back(event->len > 0 ? std::string(event->name) : ".");
        // The step does include the padding, since the next event starts after it.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// Inside this unnamed namespace the name means the fixture and hides the class of the same name in
// `tavrin`; the tests reach that class only through `Engine`.
class VerifiedCopy : public ::testing::Test {
 protected:
  std::vector<std::string> records() { return filesBelow(engine.cacheStore() + "/copy"); }
  // Source untouched, nothing under the final name, no partial file, no record.
  void expectNothingLeft(const std::string& source, const std::string& bytes) {
    EXPECT_EQ(contentsOf(source), bytes);
    EXPECT_EQ(filesBelow(root), std::vector<std::string>{});
    EXPECT_EQ(records(), std::vector<std::string>{});
  }

  // The order of these members matters: the engine is built from the folder and the hooks, and is
  // destroyed before them. Tests set `seams.afterPartialWritten` after the engine exists, and the
  // engine still calls it.
  TempFolder temp;
  testing::SettableHooks seams;
  Engine engine{temp.at("store"), std::nullopt, seams.hooks()};
  std::string root = temp.at("dest");
};

TEST_F(VerifiedCopy, CopiesAndVerifiesThenSkipsWithoutReading) {
  // At 4 MiB a chunk this makes three chunks, 4 MiB, 4 MiB and 1 MiB + 3 bytes, so a short last
  // chunk is covered too; the JPG fits in one.
  const std::string raw = patternedBytes(1, 9 * 1024 * 1024 + 3);
  const std::string jpg = patternedBytes(2, 300000);
  const std::vector<Photo> card = {photoAt(temp.write("card/DCIM/IMG_0001.CR3", raw)),
                                   photoAt(temp.write("card/DCIM/IMG_0001.JPG", jpg), "JPG")};
  // Leaves the access time alone and sets a modification time with a nanosecond part, so that a
  // copy which kept whole seconds only would fail below.
  struct timespec old[2] = {{0, UTIME_OMIT}, {1500000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, card[0].path.c_str(), old, 0), 0);

  for (const Photo& photo : card) EXPECT_TRUE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"JPG/IMG_0001.JPG", "RAW/IMG_0001.CR3"}));
  EXPECT_EQ(contentsOf(root + "/RAW/IMG_0001.CR3"), raw);
  EXPECT_EQ(contentsOf(root + "/JPG/IMG_0001.JPG"), jpg);
  struct stat copied {};
  ASSERT_EQ(::stat((root + "/RAW/IMG_0001.CR3").c_str(), &copied), 0);
  // With a umask of 022, for example, this is 0644: the hidden partial file may not pass on a
  // narrower mode to the finished copy.
  EXPECT_EQ(copied.st_mode & 07777, 0666u & ~processUmask()) << "the mode cp gives";
  EXPECT_EQ(copied.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 123456789);
  const Progress afterCopy = engine.progressSnapshot();
  EXPECT_EQ(afterCopy.phase, "校验目标文件");
  // The snapshot describes the last copy made, which was the JPG, so the count is its size and not
  // the sum of both.
  EXPECT_EQ(afterCopy.phaseBytes, static_cast<std::int64_t>(jpg.size()));
  EXPECT_EQ(records().size(), 2u);

  // The second import: the kernel sees no file of the card or the destination opened.
  FileActivity activity({temp.at("card/DCIM"), root + "/RAW", root + "/JPG", root});
  for (const Photo& photo : card) EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  // Looking up a file's size and times raises none of the watched events; opening or reading a
  // file does. An empty list therefore proves that the skip rested on metadata and records alone.
  EXPECT_EQ(activity.names(), std::vector<std::string>{});
  const Progress skipped = engine.progressSnapshot();
  EXPECT_EQ(skipped.phase, "快速跳过已校验照片");
  EXPECT_EQ(skipped.phaseTotal, 0);
  EXPECT_EQ(filesBelow(root).size(), 2u);
}

// The record no longer fits a source whose change time moved, so the quick skip is refused. The
// source is read, found equal to the file already at the destination, and recorded with its new
// stamp, which is why the third call is quick again.
TEST_F(VerifiedCopy, TouchedSourceIsHashedRecognisedAndRecordedAgain) {
  const Photo photo = photoAt(temp.write("card/IMG.CR2", patternedBytes(3, 100000)));
  ASSERT_TRUE(engine.copy(photo, root, std::nullopt));
  ASSERT_EQ(::chmod(photo.path.c_str(), 0640), 0);  // moves the change time only

  FileActivity activity({temp.at("card")});
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_NE(activity.names(), std::vector<std::string>{}) << "the source must have been read";
  EXPECT_EQ(engine.progressSnapshot().phase, "核验已有目标照片");
  EXPECT_EQ(filesBelow(root), std::vector<std::string>{"RAW/IMG.CR2"});

  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(engine.progressSnapshot().phase, "快速跳过已校验照片") << "the new stamp was recorded";
  // The earlier `names` call emptied the queue, so this covers the third copy alone.
  EXPECT_EQ(activity.names(), std::vector<std::string>{});
}

TEST_F(VerifiedCopy, RecordedCopyDeletedOrReplacedIsCopiedAgain) {
  const std::string bytes = patternedBytes(4, 50000);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  ASSERT_TRUE(engine.copy(photo, root, std::nullopt));

  fs::remove(root + "/RAW/IMG.CR2");
  EXPECT_TRUE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(contentsOf(root + "/RAW/IMG.CR2"), bytes);

  // The recorded copy's name now holds other bytes. The copy may not overwrite them, so it goes
  // into the subfolder for equal names, and the record must follow it there for the last call to
  // be quick.
  temp.write("dest/RAW/IMG.CR2", "edited in place by someone");
  EXPECT_TRUE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(contentsOf(root + "/RAW/IMG.CR2"), "edited in place by someone");
  EXPECT_EQ(contentsOf(root + "/RAW/同名文件/IMG.CR2"), bytes);
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(engine.progressSnapshot().phase, "快速跳过已校验照片");
}

// All three files are 20000 bytes long, so size cannot tell them apart. The first takes the plain
// name, the second the same name in the subfolder, and the third, finding both taken, a numbered
// name in that subfolder.
TEST_F(VerifiedCopy, SameNameFromThreeCardsKeepsAllThree) {
  std::vector<std::string> contents;
  for (int card = 0; card < 3; ++card) {
    contents.push_back(patternedBytes(10 + card, 20000));
    EXPECT_TRUE(engine.copy(photoAt(temp.write("card" + std::to_string(card) + "/IMG.CR2", contents.back())), root,
                            std::string("RAW")));
  }
  EXPECT_EQ(contentsOf(root + "/RAW/IMG.CR2"), contents[0]);
  EXPECT_EQ(contentsOf(root + "/RAW/同名文件/IMG.CR2"), contents[1]);
  EXPECT_EQ(contentsOf(root + "/RAW/同名文件/IMG_同名2.CR2"), contents[2]);
  EXPECT_EQ(filesBelow(root).size(), 3u);
}

// An existence check that follows links would call this name free, because the link's target is
// missing. The name has to count as taken and the link must stay as it is.
TEST_F(VerifiedCopy, DanglingLinkAtTheNameIsLeftAlone) {
  const Photo photo = photoAt(temp.write("card/IMG.CR2", "bytes"));
  temp.folder("dest/RAW");
  ASSERT_EQ(::symlink("/nonexistent", (root + "/RAW/IMG.CR2").c_str()), 0);
  EXPECT_TRUE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(fs::read_symlink(root + "/RAW/IMG.CR2"), "/nonexistent");
  EXPECT_EQ(contentsOf(root + "/RAW/同名文件/IMG.CR2"), "bytes");
}

// False means only that nothing was written: the first call still compares the bytes and leaves a
// record, which lets the second skip without reading.
TEST_F(VerifiedCopy, ExistingIdenticalCopyWithoutRecordIsRecordedNotCopied) {
  const Photo photo = photoAt(temp.write("card/IMG.CR2", "bytes"));
  temp.write("dest/RAW/IMG.CR2", "bytes");
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(records().size(), 1u);
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(engine.progressSnapshot().phase, "快速跳过已校验照片");
}

TEST_F(VerifiedCopy, LegacyLocationUnderTheRootCountsAsImported) {
  const std::string bytes = patternedBytes(5, 40000);
  Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  temp.write("dest/2023/old/IMG.CR2", bytes);
  temp.write("outside/IMG.CR2", bytes);

  for (const char* ignored : {"/outside/IMG.CR2", "../outside/IMG.CR2", "2023/../../outside/IMG.CR2"}) {
    SCOPED_TRACE(ignored);
    photo.legacyRelativePath = ignored;
    // A destination of its own for each path, because a copy placed in one round would make the
    // next return false.
    TempFolder other;
    EXPECT_TRUE(engine.copy(photo, other.at("dest"), std::nullopt));
  }

  photo.legacyRelativePath = "2023/old/IMG.CR2";
  // The older location settles the photo, so nothing appears under RAW, and the record made here
  // points to that older file.
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(engine.progressSnapshot().phase, "核验已导入照片");
  EXPECT_EQ(filesBelow(root), std::vector<std::string>{"2023/old/IMG.CR2"});
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(engine.progressSnapshot().phase, "快速跳过已校验照片");

  photo.legacyRelativePath = "2023/other/IMG.CR2";
  temp.write("dest/2023/other/IMG.CR2", "different");
  // The record made above could still settle the photo through its copy in 2023/old; without it,
  // only the older location with different bytes is left to try, and the photo has to be copied.
  fs::remove_all(engine.cacheStore());
  EXPECT_TRUE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(contentsOf(root + "/RAW/IMG.CR2"), bytes);
}

// The bytes behind the link are copied, but with no record the second call cannot take the quick
// path and has to compare with the file at the destination.
TEST_F(VerifiedCopy, LinkedSourceIsCopiedButNeverRecorded) {
  const std::string target = temp.write("card/real.CR2", "linked bytes");
  ASSERT_EQ(::symlink(target.c_str(), temp.at("card/IMG.CR2").c_str()), 0);
  const Photo photo = photoAt(temp.at("card/IMG.CR2"));
  EXPECT_TRUE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(contentsOf(root + "/RAW/IMG.CR2"), "linked bytes");
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_EQ(engine.progressSnapshot().phase, "核验已有目标照片");
}

// The bytes written are those passed in, not those of the source, and the photo gives only the
// name: the file goes straight into `root` with no kind folder. No record is kept, so a repeat is
// recognised by comparing with the file that is there.
TEST_F(VerifiedCopy, WriteJpegTwiceWritesOnce) {
  Photo photo;
  photo.path = temp.write("card/IMG.JPG", "original");
  photo.name = "IMG.JPG";
  photo.kind = "JPG";
  const std::string data = patternedBytes(6, 70000);
  EXPECT_TRUE(engine.writeJPEG(data, photo, root));
  EXPECT_FALSE(engine.writeJPEG(data, photo, root));
  EXPECT_EQ(filesBelow(root), std::vector<std::string>{"IMG.JPG"});
  EXPECT_EQ(contentsOf(root + "/IMG.JPG"), data);
  EXPECT_TRUE(engine.writeJPEG("other data", photo, root));
  EXPECT_EQ(contentsOf(root + "/同名文件/IMG.JPG"), "other data");
  EXPECT_EQ(records(), std::vector<std::string>{});
}

TEST_F(VerifiedCopy, JpgRatedAtTheDestinationIsStillImported) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  if (!testing::haveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  const std::string original = contentsOf(fixtures + "/jpg/photo_15.jpg");  // has a multi-picture index
  const Photo photo = photoAt(temp.write("card/DSC_0015.JPG", original), "JPG");
  ASSERT_TRUE(engine.copy(photo, root, std::nullopt));
  const std::string copy = root + "/JPG/DSC_0015.JPG";
  // Without `-overwrite_original` exiftool would leave a backup beside the copy, which the file
  // list below would count. The rating changes the file's bytes but not its image data.
  ASSERT_EQ(testing::runTool({"exiftool", "-q", "-overwrite_original", "-XMP:Rating=5", copy}), 0);
  ASSERT_NE(contentsOf(copy), original);

  PlacedCopy placed;
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt, &placed));
  EXPECT_EQ(filesBelow(root), std::vector<std::string>{"JPG/DSC_0015.JPG"});
  EXPECT_TRUE(placed.imageOnly) << "its image is there, not the card's file";
  EXPECT_EQ(placed.path, copy);
  EXPECT_FALSE(engine.copy(photo, root, std::nullopt));
  EXPECT_NE(engine.progressSnapshot().phase, "快速跳过已校验照片") << "no record certifies the rated copy";
  // An export compares bytes only: the same JPG written again is kept beside the rated one.
  EXPECT_TRUE(engine.writeJPEG(original, photo, root + "/JPG"));
  EXPECT_EQ(contentsOf(root + "/JPG/同名文件/DSC_0015.JPG"), original);
}

TEST_F(VerifiedCopy, BytesChangedBeforeVerificationFail) {
  const std::string bytes = patternedBytes(7, 5 * 1024 * 1024);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  seams.afterPartialWritten = [](const std::string&, const std::string& partial) {
    const int fd = ::open(partial.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Byte 17 of the second chunk: a verification that compared only the first 4 MiB would let
    // this pass.
    ASSERT_EQ(::pwrite(fd, "!", 1, 4 * 1024 * 1024 + 17), 1);
    ::close(fd);
  };
  try {
    engine.copy(photo, root, std::nullopt);
    ADD_FAILURE() << "copy succeeded";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "Tavrin");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.message(), "文件校验失败：IMG.CR2");
  }
  expectNothingLeft(photo.path, bytes);
}

// The hook changes the source once the partial file is written. The third case puts a new file
// with the same bytes and size under the name, so comparing contents or length would not notice
// it.
TEST_F(VerifiedCopy, SourceChangedDuringTheCopyFails) {
  const std::string bytes = patternedBytes(8, 100000);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"modification date",
       [](const std::string& source) {
         struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
       }},
      {"size", [](const std::string& source) { ASSERT_EQ(::truncate(source.c_str(), 99999), 0); }},
      {"replaced by another file",
       [&](const std::string& source) {
         temp.write("card/new.CR2", bytes);
         fs::rename(temp.at("card/new.CR2"), source);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils the source, so it is written anew with the same length, which keeps the
    // size in `photo` right.
    const std::string original = temp.write("card/IMG.CR2", bytes);
    seams.afterPartialWritten = [&](const std::string& source, const std::string&) { c.change(source); };
    try {
      engine.copy(photo, root, std::nullopt);
      ADD_FAILURE() << "copy succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "复制期间源文件发生变化，请重试");
      EXPECT_EQ(error.domain(), "Tavrin");
    }
    // `expectNothingLeft` does not fit here, as it would also demand an unchanged source.
    EXPECT_EQ(filesBelow(root), std::vector<std::string>{});
    EXPECT_EQ(records(), std::vector<std::string>{});
  }
}

// Several numbers may share a reason, as 1 and 13 do, and a number with no reason of its own, such
// as 5, gets the general one.
TEST(CreationFailure, ReasonsByErrorNumber) {
  const struct {
    int errnum;
    const char* reason;
  } cases[] = {
      {1, "目标目录没有写入权限"},
      {13, "目标目录没有写入权限"},
      {2, "目标目录不存在或存储设备已断开"},
      {20, "目标路径中的某一项不是文件夹"},
      {28, "目标磁盘空间不足"},
      {30, "目标位置为只读"},
      {36, "目标路径过长"},
      {122, "目标磁盘配额已用完"},
      {63, "系统未能创建目标文件"},
      {69, "系统未能创建目标文件"},
      {5, "系统未能创建目标文件"},
  };
  for (const auto& c : cases) EXPECT_EQ(creationFailureReason(c.errnum), c.reason) << c.errnum;
}

// The creation failure as the user reads it, for an error number the test names.
void expectCreationFailure(const Error& error, int errnum, const std::string& reason, const std::string& folder) {
  EXPECT_EQ(error.domain(), "POSIX");
  EXPECT_EQ(error.code(), errnum);
  // The partial file's name holds a random (version 4) UUID in capitals: the third group starts
  // with 4, the fourth with 8, 9, A or B. The system's own wording is left open, since it depends
  // on the C library and locale.
  const std::regex shape("无法创建目标文件：IMG\\.CR2。" + reason + "（系统错误 " + std::to_string(errnum) +
                         "：[^；]+；目标路径：" + folder +
                         "/\\.tavrin-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.partial）");
  EXPECT_TRUE(std::regex_match(error.message(), shape)) << error.message();
}

// A tmpfs mounted for one test, to run out of space or be read-only on demand.
class SmallFileSystem {
 public:
  SmallFileSystem(std::string at, const std::string& options) : at_(std::move(at)) {
    fs::create_directories(at_);
    // Mounting needs privileges; a refusal is only noted here, and the test then skips itself.
    mounted_ = ::mount("tavrin-test", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    // Detaching works even while something below is still open. This object is local to a test, so
    // it goes before the fixture's engine and temporary folder do.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool makeReadOnly() { return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// A macro, because GTEST_SKIP returns from the function it stands in; in a helper function the
// test itself would run on.
#define REQUIRE_MOUNTED(fs) \
  if (!(fs).mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)"

TEST_F(VerifiedCopy, FullDiskWhileCreatingThePartialFile) {
  SmallFileSystem small(root, "size=1m,nr_inodes=16");
  REQUIRE_MOUNTED(small);
  const std::string bytes = "bytes";
  const Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  temp.folder("dest/RAW");
  // Uses up the inodes rather than the bytes, so that creating the partial file fails and not a
  // later write. RAW is made beforehand, so the copy gets as far as that file.
  for (int i = 0;; ++i) {
    const int fd = ::open((root + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) break;
    ::close(fd);
  }
  // Reads the errno of the failed `open`, so no other call may come between the loop and this
  // line.
  ASSERT_EQ(errno, ENOSPC) << "the file system ran out of inodes";
  const auto before = filesBelow(root);
  try {
    engine.copy(photo, root, std::nullopt);
    ADD_FAILURE() << "copy succeeded";
  } catch (const Error& error) {
    expectCreationFailure(error, ENOSPC, "目标磁盘空间不足", root + "/RAW");
  }
  EXPECT_EQ(filesBelow(root), before);
  EXPECT_EQ(contentsOf(photo.path), bytes);
}

// Here the partial file can be created, but 1 MiB does not fit into 256 KiB. The error is then the
// plain system one, without the sentence about creating the file, and the partial file must be
// gone.
TEST_F(VerifiedCopy, FullDiskWhileWritingGivesTheSystemError) {
  SmallFileSystem small(root, "size=256k");
  REQUIRE_MOUNTED(small);
  const std::string bytes = patternedBytes(9, 1024 * 1024);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  try {
    engine.copy(photo, root, std::nullopt);
    ADD_FAILURE() << "copy succeeded";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(error.message(), Error::posix(ENOSPC).message());
  }
  expectNothingLeft(photo.path, bytes);
}

TEST_F(VerifiedCopy, ReadOnlyDestination) {
  SmallFileSystem small(root, "size=1m");
  REQUIRE_MOUNTED(small);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", "bytes"));
  temp.folder("dest/RAW");
  // Only after RAW exists, since nothing can be made on the mount from here on.
  ASSERT_TRUE(small.makeReadOnly());
  try {
    engine.copy(photo, root, std::nullopt);
    ADD_FAILURE() << "copy succeeded";
  } catch (const Error& error) {
    expectCreationFailure(error, EROFS, "目标位置为只读", root + "/RAW");
  }
  expectNothingLeft(photo.path, "bytes");
}

TEST_F(VerifiedCopy, DestinationWithoutWritePermission) {
  // Lets the ordinary user pass through the temporary folder to the source and destination;
  // otherwise the copy would fail for another reason than the one tested.
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", "bytes"));
  ASSERT_EQ(::chmod(temp.folder("dest/RAW").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
  try {
    // Permission bits do not hold root back, so the copy runs as another user. The object lives
    // only in the `try` block and is gone before the checks below.
    AsOrdinaryUser user;
    engine.copy(photo, root, std::nullopt);
    ADD_FAILURE() << "copy succeeded";
  } catch (const Error& error) {
    expectCreationFailure(error, EACCES, "目标目录没有写入权限", root + "/RAW");
  }
  expectNothingLeft(photo.path, "bytes");
}

// The verification reads what the device stores, not what the page cache remembers. On a file
// system that stores every write with a flipped byte while the cache keeps the bytes as
// written, every copy fails and nothing reaches a final name; without the flips the same copies
// succeed. The pinned case maps the partial file's pages so they cannot be dropped: only a
// read past the cache (O_DIRECT) sees the damage then.
TEST_F(VerifiedCopy, VerificationReadsTheDeviceNotThePageCache) {
  TAVRIN_SKIP_WITHOUT_FUSE();
  const std::string disk = temp.folder("disk");
  FaultFs mount(temp.folder("disk-files"), disk);
  ASSERT_TRUE(mount.mounted());

  struct Pinned {
    void* map = MAP_FAILED;
    std::size_t size = 0;
    // Resets `map`, so that calling it again, or the destructor after it, unmaps nothing twice.
    void release() {
      if (map != MAP_FAILED) ::munmap(map, size);
      map = MAP_FAILED;
    }
    ~Pinned() { release(); }
  };
  const struct {
    const char* name;
    std::size_t size;
    bool pin;
  } cases[] = {
      {"one chunk", 300000, false},
      {"three chunks, read back while written", 9 * 1024 * 1024 + 3, false},
      {"pages kept in the cache", 5 * 1024 * 1024, true},
  };
  unsigned seed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Raises `seed` first, so the cases use 41, 42 and 43 for their bytes, folder and photo name,
    // and none meets another's files.
    const std::string bytes = patternedBytes(++seed, c.size);
    const std::string into = disk + "/" + std::to_string(seed);
    const Photo photo = photoAt(temp.write("card/IMG_" + std::to_string(seed) + ".CR2", bytes));
    Pinned pinned;
    // Only the pinning case has a hook: with one, the read-back waits for the whole file.
    EngineHooks hooks;
    if (c.pin)
      hooks.afterPartialWritten = [&](const std::string&, const std::string& partial) {
        const int fd = ::open(partial.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The hook can run again for a later write of the same case; the mapping from the earlier
        // one is dropped first.
        pinned.release();
        pinned.size = c.size;
        // The mapping outlives the descriptor closed next, and MAP_POPULATE brings the pages in at
        // once, before the read-back begins.
        pinned.map = ::mmap(nullptr, c.size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        ::close(fd);
        ASSERT_NE(pinned.map, MAP_FAILED);
      };
    // Hides the fixture's engine but uses the same store, so `records` sees what this one records.
    // It is declared after `pinned`, which its hook refers to, and so is destroyed first.
    Engine engine(temp.at("store"), std::nullopt, hooks);

    ASSERT_TRUE(mount.add("write flip"));
    try {
      engine.copy(photo, into, std::nullopt);
      ADD_FAILURE() << "a copy stored with flipped bytes was verified";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "文件校验失败：" + photo.name);
    }
    // The removed partial file's name goes with its last mapping; the FUSE file system hears of
    // the unmapping a moment later and only then drops the name it hid the file under.
    pinned.release();
    testing::waitUntil([&] { return filesBelow(into).empty(); }, "the hidden partial file to go", 10);
    EXPECT_EQ(filesBelow(into), std::vector<std::string>{});
    EXPECT_EQ(records(), std::vector<std::string>{});
    try {
      engine.writeJPEG(bytes, photo, into);
      ADD_FAILURE() << "a JPG stored with flipped bytes was verified";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "JPG 写入校验失败");
    }
    pinned.release();
    EXPECT_EQ(filesBelow(into), std::vector<std::string>{});

    mount.clear();
    EXPECT_TRUE(engine.copy(photo, into, std::nullopt));
    // Read from the folder behind the mount, to compare what was stored and not what a cache in
    // front of it holds.
    EXPECT_EQ(contentsOf(mount.backing() + "/" + std::to_string(seed) + "/RAW/" + photo.name), bytes);
    // The successful copy left a record, and the next case expects none after its failure.
    fs::remove_all(engine.cacheStore());
  }
}

struct StepLog {
  std::vector<std::pair<std::string, std::int64_t>> steps;  // written under the engine's lock
};

// The log comes first, so that it exists before the engine that writes into it.
class StepRecordingEngine : public StepLog, public Engine {
 public:
  explicit StepRecordingEngine(const std::string& store) : Engine(store, std::nullopt, recording(steps)) {}

 private:
  // Static, because it runs before the `Engine` base is built; it may touch only `steps`, which
  // already exists.
  static EngineHooks recording(std::vector<std::pair<std::string, std::int64_t>>& steps) {
    EngineHooks hooks;
    hooks.phaseWritten = [&steps](const Progress& progress) {
      steps.emplace_back(progress.phase, progress.phaseBytes);
      return false;
    };
    return hooks;
  }
};

// The read-back overlaps the writing, yet progress still shows the copy, then the verification,
// each counting up to the whole file.
TEST(VerifiedCopyProgress, CopyThenVerificationInOrder) {
  TempFolder temp;
  StepRecordingEngine engine(temp.at("store"));
  // Four chunks, three of 4 MiB and one of 1 MiB + 5 bytes, so reading back can overlap the
  // writing.
  const std::int64_t size = 13 * 1024 * 1024 + 5;
  const std::string source = temp.write("card/IMG.CR2", patternedBytes(11, static_cast<std::size_t>(size)));
  ASSERT_TRUE(engine.copy(photoAt(source), temp.at("dest"), std::nullopt));

  std::vector<std::string> phases;
  std::int64_t last = -1;
  for (const auto& [phase, bytes] : engine.steps) {
    // Runs of one phase are folded into a single entry and the count starts afresh with each. If
    // the two phases alternated, the list would have more than two entries and the comparison
    // below would fail.
    if (phases.empty() || phases.back() != phase) {
      phases.push_back(phase);
      last = -1;
    }
    EXPECT_GE(bytes, last) << phase;
    last = bytes;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"复制", "校验目标文件"}));
  ASSERT_GE(engine.steps.size(), 2u);
  EXPECT_EQ(engine.steps.back().second, size);
  // Searching from the end finds the last step of the copy phase, which must have reached the full
  // size before verification was shown.
  const auto lastCopyStep =
      std::find_if(engine.steps.rbegin(), engine.steps.rend(), [](const auto& step) { return step.first == "复制"; });
  EXPECT_EQ(lastCopyStep->second, size);
}

// The stop is asked for before the copy starts, yet the first of the three chunks (4, 4 and 1 MiB)
// is still handled, because a stop is heeded only between chunks. Hence the 4 MiB in the progress.
TEST_F(VerifiedCopy, StopEndsALargeCopyBetweenChunks) {
  const std::string bytes = patternedBytes(12, 9 * 1024 * 1024);
  const Photo photo = photoAt(temp.write("card/IMG.CR2", bytes));
  engine.stop();
  EXPECT_THROW(engine.copy(photo, root, std::nullopt), CopyStopped);
  expectNothingLeft(photo.path, bytes);
  EXPECT_EQ(engine.progressSnapshot().phaseBytes, 4 * 1024 * 1024) << "stopped after the first chunk";
  const Photo small = photoAt(temp.write("card/SMALL.CR2", "one chunk"));
  EXPECT_TRUE(engine.copy(small, root, std::nullopt)) << "a file of one chunk has no chunk boundary to stop at";
}

}  // namespace
}  // namespace tavrin
