/*
 * Runs planImport and its helpers on real folders and files: which requests are refused and with
 * what message, and what an accepted plan holds. The refusal tables take a request from
 * ImportSetup, or one that has just been planned, change it and compare the text that
 * planningMessage catches. A refusal by the planner has the error domain "Tavrin" and code 1,
 * while a folder the system will not create raises "POSIX" with the errno. Arranging a case or
 * planning it may create folders, so they are kept in temporary folders owned by the test.
 */
#include "engine/import/import_plan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>

#include "engine/base/error.h"
#include "engine/base/folder_name.h"
#include "engine/base/paths.h"
#include "engine/base/sha256.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// The size is a fixed 1 whatever the file holds (the files of ImportSetup have three bytes), so no
// test can lean on it. The path is not opened here and need not exist.
Photo photoAt(const std::string& path, const std::string& sourceRoot, const std::string& kind = "JPG") {
  Photo photo;
  photo.path = path;
  photo.name = lastComponent(path);
  photo.kind = kind;
  photo.bytes = 1;
  photo.sourceRoot = sourceRoot;
  return photo;
}

// Follows symlinks, as stat does, and answers false for whatever it cannot reach, so a false does
// not tell a missing folder from a plain file or a closed parent.
bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A card with one RAW and one JPG, and a destination disk, in a temporary folder.
struct ImportSetup {
  // Members are initialised in the order they are declared: temp has to come first because the
  // others create their files in it, and card has to precede the photos, which take it as their
  // source root.
  TempFolder temp;
  std::string card = temp.folder("card");
  std::string disk = temp.folder("disk");
  Photo raw = photoAt(temp.write("card/DCIM/IMG_1.CR3", "raw"), card, "RAW");
  Photo jpg = photoAt(temp.write("card/DCIM/IMG_1.JPG", "jpg"), card, "JPG");

  // Each call copies the photos, so a case can spoil its request and leave raw and jpg as they
  // were. Every mode stays at its default: no relative paths, no destination map, no folder names.
  ImportRequest request() const {
    ImportRequest request;
    request.photos = {raw, jpg};
    request.destination = disk;
    return request;
  }
};

// Answers an empty string when the request is planned, which no expected message equals, so an
// accepted request fails its case. The domain and code are checked here once for every refusal; a
// file system error would fail these checks.
std::string planningMessage(const ImportRequest& request) {
  try {
    planImport(request);
    return "";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "Tavrin");
    EXPECT_EQ(error.code(), 1);
    return error.message();
  }
}

TEST(ImportPlan, EveryRefusalHasItsMessage) {
  struct Case {
    const char* name;
    // Runs after the request was taken from the setup: the setup serves to create folders, and
    // only changes to the request reach the planner.
    std::function<void(ImportSetup&, ImportRequest&)> arrange;
    // The beginning of the message is enough: the text for an unreadable photo ends in a colon,
    // after which the real message may go on.
    std::string message;
  };
  // Several rules share one text, such as those for relative paths or for card folder names. A
  // passing case shows that the request was refused with that text, not which rule behind it was
  // the one.
  const std::vector<Case> cases = {
      {"no photos", [](ImportSetup&, ImportRequest& r) { r.photos.clear(); }, "没有需要复制的照片"},
      {"unreadable photo", [](ImportSetup& s, ImportRequest& r) { r.photos[1].path = s.temp.at("card/gone.jpg"); },
       "无法读取原片，请确认存储卡已连接，并重新选择来源扫描："},
      {"a folder is not a photo", [](ImportSetup& s, ImportRequest& r) { r.photos[1].path = s.card; },
       "无法读取原片，请确认存储卡已连接，并重新选择来源扫描："},
      {"destination inside the card", [](ImportSetup& s, ImportRequest& r) { r.destination = s.card; },
       "这个导出子文件夹中已有本次源照片，请更换导出文件夹名称；保存位置可以不变"},
      {"relative mode: missing root",
       [](ImportSetup& s, ImportRequest& r) {
         r.relativePaths = true;
         r.destination = s.temp.at("nowhere");
       },
       "默认导入文件夹不存在或硬盘未连接，请重新选择"},
      {"relative mode: root inside the card's source root",
       [](ImportSetup& s, ImportRequest& r) {
         // This folder is inside the card's root but outside DCIM, where the photos are, so the
         // source root itself is what must not contain the destination.
         r.relativePaths = true;
         r.destination = s.temp.folder("card/backup");
       },
       "导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹"},
      {"relative mode: missing relative path", [](ImportSetup&, ImportRequest& r) { r.relativePaths = true; },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"relative mode: dot-dot component",
       [](ImportSetup&, ImportRequest& r) {
         // The second photo has a valid path, which leaves the ".." as the only fault. Collapsed,
         // the path would be IMG_1.CR3, still below the root, and it is refused all the same.
         r.relativePaths = true;
         r.photos[0].relativePath = "DCIM/../IMG_1.CR3";
         r.photos[1].relativePath = "DCIM/IMG_1.JPG";
       },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"relative mode: two photos, one target",
       [](ImportSetup&, ImportRequest& r) {
         // The doubled slash makes the two strings differ although both name DCIM/IMG_1.JPG below
         // the root; comparing the strings as given would miss the clash.
         r.relativePaths = true;
         r.photos[0].relativePath = "DCIM/IMG_1.JPG";
         r.photos[1].relativePath = "DCIM//IMG_1.JPG";
       },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"relative mode: absolute relative path",
       [](ImportSetup&, ImportRequest& r) {
         r.relativePaths = true;
         r.photos[0].relativePath = "/DCIM/IMG_1.CR3";
       },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"map: a key without an entry",
       [](ImportSetup& s, ImportRequest& r) {
         // The request also holds a JPG, whose key has no entry. A partly filled map is refused
         // rather than sending the rest to the request's destination.
         r.importDestinations[s.card + "|RAW"] = {s.disk, false};
       },
       "请为每张卡的 RAW / JPG 选择保存文件夹"},
      {"map: a relative entry path",
       [](ImportSetup& s, ImportRequest& r) {
         r.importDestinations[s.card + "|RAW"] = {s.disk, false};
         r.importDestinations[s.card + "|JPG"] = {"disk/jpg", false};
       },
       "请为每张卡的 RAW / JPG 选择保存文件夹"},
      {"map: nested folders",
       [](ImportSetup& s, ImportRequest& r) {
         // The RAW folder is the disk itself and the JPG folder lies inside it, so being different
         // paths is not enough.
         r.importDestinations[s.card + "|RAW"] = {s.disk, false};
         r.importDestinations[s.card + "|JPG"] = {s.temp.folder("disk/jpg"), false};
       },
       "不同存储卡或格式的保存文件夹不能相同或互相包含"},
      {"map: the same folder in another case",
       [](ImportSetup& s, ImportRequest& r) {
         // Where case matters these are two separate folders, and they are still refused: a disk
         // that ignores case would merge them.
         r.importDestinations[s.card + "|RAW"] = {s.temp.folder("disk/X"), false};
         r.importDestinations[s.card + "|JPG"] = {s.temp.folder("disk/x"), false};
       },
       "不同存储卡或格式的保存文件夹不能相同或互相包含"},
      {"map: folder holds the photos",
       [](ImportSetup& s, ImportRequest& r) {
         // Card and disk lie side by side, so neither contains the other; what is refused is a
         // folder with the job's own photos below it.
         r.importDestinations[s.card + "|RAW"] = {s.card, false};
         r.importDestinations[s.card + "|JPG"] = {s.disk, false};
       },
       "保存文件夹包含本次原片，请选择其他位置"},
      {"map: new folder already there",
       [](ImportSetup& s, ImportRequest& r) {
         // The true asks for a new folder, which must not exist yet. The message ends with the
         // folder's last component, here 婚礼.
         r.importDestinations[s.card + "|RAW"] = {s.temp.folder("disk/婚礼"), true};
         r.importDestinations[s.card + "|JPG"] = {s.temp.folder("disk/jpg"), false};
       },
       "文件夹已存在，请选择‘保存到已有文件夹’补导，或修改新文件夹名称：婚礼"},
      {"map: new folder without a parent",
       [](ImportSetup& s, ImportRequest& r) {
         // The parent "gone" does not exist, and planning does not create missing parents on the
         // way to a new folder.
         r.importDestinations[s.card + "|RAW"] = {s.temp.at("gone/new"), true};
         r.importDestinations[s.card + "|JPG"] = {s.temp.folder("disk/jpg"), false};
       },
       "新文件夹的保存位置不可用，请重新选择"},
      {"map: existing folder missing",
       [](ImportSetup& s, ImportRequest& r) {
         r.importDestinations[s.card + "|RAW"] = {s.temp.at("disk/missing"), false};
         r.importDestinations[s.card + "|JPG"] = {s.temp.folder("disk/jpg"), false};
       },
       "保存文件夹不存在或硬盘已断开，请重新选择"},
      {"card folder with a slash", [](ImportSetup&, ImportRequest& r) { r.sourceFolders["k"] = "a/b"; },
       "请填写有效的存储卡文件夹名称"},
      {"card folder of a spaced dot", [](ImportSetup&, ImportRequest& r) { r.sourceFolders["k"] = " . "; },
       "请填写有效的存储卡文件夹名称"},
      {"card folder ending in a dot", [](ImportSetup&, ImportRequest& r) { r.sourceFolders["k"] = "card."; },
       "请填写有效的存储卡文件夹名称"},
      {"card folder of 101 characters",
       [](ImportSetup&, ImportRequest& r) { r.sourceFolders["k"] = std::string(101, 'a'); },
       "请填写有效的存储卡文件夹名称"},
      {"card folder with a control character", [](ImportSetup&, ImportRequest& r) { r.sourceFolders["k"] = "a\tb"; },
       "请填写有效的存储卡文件夹名称"},
      {"card folders differing in case",
       [](ImportSetup&, ImportRequest& r) {
         // The second name is trimmed to "card" and then equals "Card" when case is ignored. The
         // keys "a" and "b" belong to no photo, so the names are checked whether or not a photo
         // uses them.
         r.sourceFolders["a"] = "Card";
         r.sourceFolders["b"] = " card";
       },
       "不同存储卡的文件夹名称不能相同"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new setup for each case, because arranging creates folders: disk/jpg and the like would
    // otherwise still be there for the next case.
    ImportSetup setup;
    ImportRequest request = setup.request();
    c.arrange(setup, request);
    const std::string message = planningMessage(request);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
}

TEST(ImportPlan, AcceptedNamesAndCharacterCounts) {
  // Spaces and line breaks are trimmed at both ends, while the spaces inside the name stay.
  EXPECT_EQ(validFolderName("  婚礼 A 机\n"), "婚礼 A 机");
  EXPECT_TRUE(validFolderName(std::string(100, 'a')));
  // The limit counts characters, not bytes: 照 takes three bytes in UTF-8, so a limit on bytes
  // would refuse this name after 33 of them.
  std::string hundredChinese;
  for (int i = 0; i < 100; ++i) hundredChinese += "照";
  EXPECT_TRUE(validFolderName(hundredChinese)) << "100 characters, 300 bytes";
  for (const char* bad : {"", "   ", ".", "..", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\\b",
                          "a\u200Bb" /* zero-width space, a format character */}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(validFolderName(bad));
  }
}

TEST(ImportPlan, TwoCardsGetTheirOwnAutomaticFolders) {
  TempFolder temp;
  const std::string cardA = temp.folder("A");
  // The colon in the name is there for the check below: it becomes "_" in the folder name, while
  // the digest is still taken over the path with its colon.
  const std::string cardB = temp.folder("B:1");
  ImportRequest request;
  request.photos = {photoAt(temp.write("A/1.jpg", "a"), cardA), photoAt(temp.write("B:1/2.jpg", "b"), cardB)};
  request.destination = temp.folder("disk");
  request.separateSources = true;
  const ImportPlan plan = planImport(request);
  ASSERT_EQ(plan.cardFolders.size(), 2u);
  // Eight hex digits are the first four digest bytes. They are taken over the whole source root,
  // so two cards with the same last component at different places still get different folders.
  EXPECT_EQ(plan.cardFolders.at(cardA), plan.root + "/存储卡-A-" + sha256Hex(cardA).substr(0, 8));
  EXPECT_EQ(lastComponent(plan.cardFolders.at(cardB)), "存储卡-B_1-" + sha256Hex(cardB).substr(0, 8));
  // Progress lists separate destinations only for a destination map. Automatic card folders lie
  // below the root, so the root alone is registered.
  EXPECT_FALSE(plan.progressDestinations().has_value());
  EXPECT_EQ(plan.foldersToRegister(), std::vector<std::string>{plan.root});

  request.sourceFolders["x"] = "named";  // names turn the automatic folders off
  EXPECT_TRUE(planImport(request).cardFolders.empty());
}

TEST(ImportPlan, DestinationMapCreatesNewFoldersAndReportsThemSorted) {
  ImportSetup setup;
  ImportRequest request = setup.request();
  request.importDestinations[setup.card + "|RAW"] = {setup.temp.at("disk/raw-new"), true};
  request.importDestinations[setup.card + "|JPG"] = {setup.temp.folder("disk/a-jpg"), false};
  // No photo has this key, so the entry is left out of the plan and its relative path, which would
  // be refused for a key in use, does no harm.
  request.importDestinations["/unused|RAW"] = {"relative/ignored", false};
  const ImportPlan plan = planImport(request);
  EXPECT_TRUE(isFolder(setup.temp.at("disk/raw-new")));
  const auto destinations = plan.progressDestinations();
  ASSERT_TRUE(destinations.has_value());
  ASSERT_EQ(destinations->size(), 2u);
  // Strictly ascending, so a-jpg comes before raw-new and no folder is listed twice.
  EXPECT_LT((*destinations)[0], (*destinations)[1]);
  EXPECT_EQ(plan.foldersToRegister().size(), 2u);
}

// The checks pass, then the system refuses the folder: its own error is raised, not a message.
TEST(ImportPlan, NewFolderTheFileSystemRefusesRaisesItsError) {
  ImportSetup setup;
  std::string longName;  // 100 characters pass the name rules but take 300 bytes
  for (int i = 0; i < 100; ++i) longName += "照";
  ASSERT_EQ(::chmod(setup.temp.path().c_str(), 0755), 0);  // the ordinary user may look inside
  const std::string lockedParent = setup.temp.folder("disk/locked");
  // 0555 lets the folder be entered and listed but not written to, so the parent passes the checks
  // and only creating the new folder fails.
  ASSERT_EQ(::chmod(lockedParent.c_str(), 0555), 0);
  const std::string jpgFolder = setup.temp.folder("jpg");
  // 300 bytes exceed the 255 that Linux file systems commonly allow for one name, hence
  // ENAMETOOLONG; the locked parent gives EACCES.
  const struct {
    std::string folder;
    int code;
  } cases[] = {
      {setup.disk + "/" + longName, ENAMETOOLONG},
      {lockedParent + "/raw", EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ImportRequest request = setup.request();
    request.importDestinations[setup.card + "|RAW"] = {c.folder, true};
    request.importDestinations[setup.card + "|JPG"] = {jpgFolder, false};
    testing::AsOrdinaryUser ordinary;  // root would create the folder in the locked one
    try {
      planImport(request);
      ADD_FAILURE() << "planned";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "POSIX") << error.message();
      EXPECT_EQ(error.code(), c.code);
    }
    EXPECT_FALSE(isFolder(c.folder));
  }
}

// Checked by several threads at once, a big card's photos keep their order: each one is
// resolved and found readable (or not) exactly as one resolver alone would.
TEST(ImportPlan, CheckPhotosOfABigCardAnswersInOrder) {
  TempFolder temp;
  const std::string card = temp.folder("card");
  temp.folder("card/DCIM");
  // One path for each kind of answer: a regular file, a folder (it exists but is no photo), a
  // missing file, a path with ".." in it and, added below, a symlink.
  std::vector<std::string> paths{temp.write("card/DCIM/IMG_1.JPG", "a"), temp.folder("card/DCIM/100CANON"),
                                 card + "/DCIM/missing.JPG", card + "/DCIM/../DCIM/IMG_1.JPG"};
  ASSERT_EQ(::symlink((card + "/DCIM/IMG_1.JPG").c_str(), (card + "/DCIM/link.JPG").c_str()), 0);
  paths.push_back(card + "/DCIM/link.JPG");
  std::vector<Photo> photos;
  // Seven and five share no factor, so the indexes run 0, 2, 4, 1, 3 and use all five paths, with
  // neighbours that differ: an answer stored one place off would show. The count is odd, so an
  // even number of threads cannot share it equally.
  for (std::size_t i = 0; i < 20011; ++i) photos.push_back(photoAt(paths[(i * 7) % paths.size()], card));

  const CheckedPhotos checked = checkPhotos(photos);
  ASSERT_EQ(checked.resolved.size(), photos.size());
  ASSERT_EQ(checked.readable.size(), photos.size());
  // A single resolver asked in order on one thread gives the expected answers. ASSERT stops at the
  // first difference instead of printing thousands.
  PathResolver alone;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    bool readable = false;
    ASSERT_EQ(checked.resolved[i], alone.resolvedReadable(photos[i].path, readable)) << i;
    ASSERT_EQ(checked.readable[i], readable) << i;
  }
  EXPECT_TRUE(checkPhotos({}).resolved.empty());
}

TEST(ImportPlan, SourceKeys) {
  Photo photo = photoAt("/media/u/EOS_DIGITAL/DCIM/1.CR3", "/media/u/EOS_DIGITAL", "RAW");
  EXPECT_EQ(sourceKey(photo), "/media/u/EOS_DIGITAL|RAW");
  // Without a source root the key falls back to the photo's own folder, here DCIM.
  photo.sourceRoot.reset();
  EXPECT_EQ(sourceKey(photo), "/media/u/EOS_DIGITAL/DCIM|RAW");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// The backup destination: another disk (tmpfs stands for one here), laid out as the root.
TEST(ImportPlan, BackupIsPlannedOnAnotherDiskAndRefusedBesidePerCardFolders) {
  if (!isFolder("/dev/shm")) GTEST_SKIP() << "no /dev/shm to stand for a second disk";
  ImportSetup setup;
  // A folder on /dev/shm, removed with the test.
  struct ShmFolder {
    std::string path_;
    ShmFolder() {
      char name[] = "/dev/shm/tavrin-plan-XXXXXX";
      // mkdtemp fills in the template in place, so name holds the created path. A failure leaves
      // the path empty, which the test asserts on, since a constructor cannot use ASSERT.
      path_ = ::mkdtemp(name) ? name : "";
    }
    ~ShmFolder() {
      // An empty path means nothing was created, so there is nothing to remove.
      if (!path_.empty()) testing::removeTree(path_);
    }
    const std::string& path() const { return path_; }
  } other;
  ASSERT_FALSE(other.path().empty());
  ImportRequest request = setup.request();
  request.relativePaths = true;
  request.photos[0].relativePath = "S/RAW/IMG_1.CR3";
  request.photos[1].relativePath = "S/JPG/IMG_1.JPG";
  // The trailing "/./" has to be gone from the planned path, which is compared with the plain
  // folder name below.
  request.backupDestination = other.path() + "/./";
  const ImportPlan plan = planImport(request);
  EXPECT_EQ(plan.backupRoot, other.path());
  EXPECT_TRUE(plan.backupDevice.has_value());
  EXPECT_NE(plan.backupDevice, plan.rootDevice);

  struct Case {
    const char* name;
    std::function<void(ImportRequest&)> change;
    const char* message;
  };
  // The order of checks shows here: disk/copy is on the root's own disk too, yet it gets the
  // message about containment, so that check comes before the one for the device.
  const std::vector<Case> cases = {
      {"per-card folders",
       [&](ImportRequest& r) {
         r.relativePaths = false;
         r.importDestinations = {{setup.card + "|RAW", {setup.disk, false}},
                                 {setup.card + "|JPG", {other.path(), false}}};
       },
       "备份只能用于导入到导入总目录"},
      {"the root's own disk", [&](ImportRequest& r) { r.backupDestination = setup.temp.folder("elsewhere"); },
       "备份文件夹不能放在存储卡或来源所在的磁盘上，请选择另一块磁盘"},
      {"inside the root", [&](ImportRequest& r) { r.backupDestination = setup.temp.folder("disk/copy"); },
       "备份文件夹不能与导入总目录相同或互相包含"},
      {"missing", [&](ImportRequest& r) { r.backupDestination = other.path() + "/gone"; },
       "备份文件夹不存在或硬盘未连接，请重新选择"},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    // Each case changes a copy of the request that was just planned, so its refusal comes from
    // that change alone. Messages are compared in full here.
    ImportRequest changed = request;
    refused.change(changed);
    EXPECT_EQ(planningMessage(changed), refused.message);
  }
}

}  // namespace
}  // namespace tavrin
