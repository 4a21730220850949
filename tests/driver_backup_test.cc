// Imports with a backup destination through the real tavrin-bridge process, the card and the
// two destinations each a loop-mounted ext4 image: both copies verified on their own disks,
// one read of the card for the two, and a backup disk that fails or fills leaving the main
// copy whole (and the other way round).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/base/sha256.h"
#include "tests/driver_process.h"
#include "tests/driver_reply.h"
#include "tests/support/loop_mount.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::string errorOf(const Json& reply) { return reply.contains("error") ? reply["error"].get<std::string>() : ""; }

// Bytes read from a block device since it was attached (/sys/block/NAME/stat, sectors read).
std::int64_t bytesReadFrom(const std::string& device) {
  std::ifstream stat("/sys/block/" + fs::path(device).filename().string() + "/stat");
  std::int64_t reads = 0, merged = 0, sectors = 0;
  stat >> reads >> merged >> sectors;
  return sectors * 512;
}

// Lines of a checksum manifest: path → digest.
std::map<std::string, std::string> manifestOf(const std::string& folder) {
  std::map<std::string, std::string> lines;
  std::istringstream text(contentsOf(folder + "/Tavrin校验清单.sha256"));
  for (std::string line; std::getline(text, line);)
    if (line.size() > 66 && line[0] != '#') lines[line.substr(66)] = line.substr(0, 64);
  return lines;
}

class DriverBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVRIN_REQUIRE_LOOP_MOUNTS();
    card = LoopMount::createSized(temp.at("card.img"), temp.at("card"), "256M");
    main = LoopMount::createSized(temp.at("main.img"), temp.at("main"), "512M");
    ASSERT_TRUE(card && main);
  }

  void makeBackup(const std::string& size = "512M") {
    backup = LoopMount::createSized(temp.at("backup.img"), temp.at("backup"), size);
    ASSERT_TRUE(backup);
  }

  // `count` photos of `size` bytes on the card, written out and gone from the page cache.
  void fillCard(int count, std::size_t size) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "IMG_" + std::to_string(1000 + i) + (i % 2 ? ".JPG" : ".CR3");
      contents[name] = patternedBytes(i + 1, size + static_cast<std::size_t>(i) * 4097);
      temp.write("card/DCIM/100CANON/" + name, contents[name]);
    }
    ::sync();
    dropCardCache();
  }

  void dropCardCache() {
    for (const auto& [name, bytes] : contents) {
      const int fd = ::open(temp.at("card/DCIM/100CANON/" + name).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }

  // The photos as the page sends them: scanned, each placed below the root by kind.
  Json scannedPhotos(DriverProcess& driver) {
    Json photos = valueOf(driver.request({{"command", "scan"}, {"paths", {temp.at("card")}}}));
    for (Json& photo : photos)
      photo["relativePath"] = "S/" + photo["kind"].get<std::string>() + "/" + photo["name"].get<std::string>();
    return photos;
  }

  Json startMessage(const Json& photos, bool withBackup = true) {
    Json message = {{"command", "start"}, {"files", photos}, {"destination", temp.at("main")}, {"relativePaths", true}};
    if (withBackup) message["backupDestination"] = temp.at("backup");
    return message;
  }

  Json waitForJob(DriverProcess& driver, const std::string& id,
                  const std::function<void(const Json&)>& meanwhile = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    Json progress;
    do {
      progress = valueOf(driver.request({{"command", "status"}, {"id", id}}, "status"));
      if (!progress.value("running", true)) return progress;
      if (meanwhile) meanwhile(progress);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the job did not end: " << progress.dump();
    return progress;
  }

  // Every photo's copy below `root` equals the card's photo by SHA-256, and the root's manifest
  // lists it with that digest.
  void expectCopies(const std::string& root, const std::set<std::string>& except = {}) {
    const std::map<std::string, std::string> manifest = manifestOf(root);
    for (const auto& [name, bytes] : contents) {
      if (except.contains(name)) continue;
      const std::string relative = std::string("S/") + (name.ends_with(".JPG") ? "JPG/" : "RAW/") + name;
      SCOPED_TRACE(root + "/" + relative);
      ASSERT_TRUE(fs::is_regular_file(root + "/" + relative));
      EXPECT_EQ(sha256Hex(contentsOf(root + "/" + relative)), sha256Hex(bytes));
      EXPECT_EQ(manifest.count(relative) ? manifest.at(relative) : "", sha256Hex(bytes));
    }
  }

  std::int64_t cardBytes() const {
    std::int64_t total = 0;
    for (const auto& [name, bytes] : contents) total += static_cast<std::int64_t>(bytes.size());
    return total;
  }

  DriverProcess start() {
    return DriverProcess(temp.folder("home"),
                         {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")});
  }

  TempFolder temp;
  std::unique_ptr<LoopMount> card, main, backup;
  std::map<std::string, std::string> contents;
};

TEST_F(DriverBackup, BothCopiesEqualTheCardReadOnceWithAManifestInEach) {
  makeBackup();
  fillCard(8, 3 << 20);
  // A different file already under one photo's name in the backup only: kept, and the backup's
  // copy goes beside it, into 同名文件, while the main copy takes the plain name.
  const std::string taken = temp.write("backup/S/RAW/IMG_1000.CR3", "another photo");
  DriverProcess driver = start();
  const Json photos = scannedPhotos(driver);
  ASSERT_EQ(photos.size(), contents.size());
  dropCardCache();
  const std::int64_t before = bytesReadFrom(card->fileSystemDevice());
  const Json started = valueOf(driver.request(startMessage(photos)));
  EXPECT_EQ(started["backup"]["destination"], temp.at("backup")) << started.dump();
  const Json ended = waitForJob(driver, started["id"]);
  const std::int64_t read = bytesReadFrom(card->fileSystemDevice()) - before;

  EXPECT_EQ(ended["copied"], 8) << ended.dump();
  EXPECT_EQ(ended["errors"], Json::array());
  EXPECT_EQ(ended["backup"]["copied"], 8);
  EXPECT_EQ(ended["backup"]["done"], 8);
  EXPECT_EQ(ended["backup"]["errors"], Json::array());
  expectCopies(temp.at("main"));
  expectCopies(temp.at("backup"), {"IMG_1000.CR3"});
  EXPECT_EQ(contentsOf(taken), "another photo");
  const std::string beside = temp.at("backup/S/RAW/同名文件/IMG_1000.CR3");
  EXPECT_EQ(sha256Hex(contentsOf(beside)), sha256Hex(contents["IMG_1000.CR3"]));
  EXPECT_EQ(manifestOf(temp.at("backup"))["S/RAW/同名文件/IMG_1000.CR3"], sha256Hex(contents["IMG_1000.CR3"]));
  // One read of each photo feeds both copies (the folder and inode reads come on top).
  EXPECT_GE(read, cardBytes());
  EXPECT_LT(read, cardBytes() + cardBytes() / 4) << "the card was read more than once";
  EXPECT_EQ(Json::parse(contentsOf(temp.at("config/defaults.json")))["TavrinBackupRoot"], temp.at("backup"));
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
}

TEST_F(DriverBackup, ReimportAfterAddingABackupCopiesOnlyToTheBackupReadingEachPhotoOnce) {
  fillCard(6, 2 << 20);
  DriverProcess driver = start();
  const Json photos = scannedPhotos(driver);
  const Json first = waitForJob(driver, valueOf(driver.request(startMessage(photos, false)))["id"]);
  EXPECT_EQ(first["copied"], 6) << first.dump();
  EXPECT_FALSE(first.contains("backup"));

  makeBackup();
  dropCardCache();
  const std::int64_t before = bytesReadFrom(card->fileSystemDevice());
  const Json again = waitForJob(driver, valueOf(driver.request(startMessage(photos)))["id"]);
  const std::int64_t read = bytesReadFrom(card->fileSystemDevice()) - before;
  EXPECT_EQ(again["copied"], 0) << again.dump();
  EXPECT_EQ(again["skipped"], 6);
  EXPECT_EQ(again["backup"]["copied"], 6);
  EXPECT_GE(read, cardBytes());
  EXPECT_LT(read, cardBytes() + cardBytes() / 4) << "the card was read more than once";
  expectCopies(temp.at("main"));
  expectCopies(temp.at("backup"));

  // Verified in both: nothing is read at all.
  dropCardCache();
  const std::int64_t quiet = bytesReadFrom(card->fileSystemDevice());
  const Json third = waitForJob(driver, valueOf(driver.request(startMessage(photos)))["id"]);
  EXPECT_EQ(third["skipped"], 6) << third.dump();
  EXPECT_EQ(third["backup"]["skipped"], 6);
  EXPECT_LT(bytesReadFrom(card->fileSystemDevice()) - quiet, 1 << 20);
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
}

struct DiskFault {
  const char* name;
  bool backupFails;  // else the main disk
  enum { pulled, full, unmounted } how;
};

class DriverBackupFault : public DriverBackup, public ::testing::WithParamInterface<DiskFault> {};

// A disk that goes away or fills during the import fails only its own copies, each named.
TEST_P(DriverBackupFault, FailsOnlyTheCopiesOnThatDisk) {
  const DiskFault fault = GetParam();
  makeBackup(fault.how == DiskFault::full ? "48M" : "512M");
  fillCard(16, 3 << 20);
  DriverProcess driver = start();
  const Json photos = scannedPhotos(driver);
  LoopMount& failing = fault.backupFails ? *backup : *main;
  bool pulled = false;
  const Json ended = waitForJob(driver, valueOf(driver.request(startMessage(photos)))["id"], [&](const Json& now) {
    if (fault.how != DiskFault::full && !pulled && now["done"].get<int>() >= 4) {
      // Unmounted, the disk leaves its mount point behind as an empty folder of another disk.
      if (fault.how == DiskFault::pulled)
        failing.pull();
      else
        failing.eject();
      pulled = true;
    }
  });
  const Json& failedLines = fault.backupFails ? ended["backup"]["errors"] : ended["errors"];
  const Json& whole = fault.backupFails ? ended : ended["backup"];
  EXPECT_EQ(ended["done"], 16) << "the job goes on: " << ended.dump();
  EXPECT_EQ(whole["copied"], 16) << ended.dump();
  EXPECT_EQ(whole["errors"], Json::array());
  ASSERT_GE(failedLines.size(), 2u) << ended.dump();
  std::set<std::string> failed;
  for (const Json& line : failedLines) {
    const std::string text = line;
    if (text.starts_with("校验清单保存失败：")) continue;  // that disk's manifest, when it is gone
    // The final pass scans the import root for the library list; on a main disk that is gone it
    // may fail, and says so once.
    if (!fault.backupFails && text.starts_with("记录保存失败：")) continue;
    const std::string name = text.substr(0, text.find("："));
    EXPECT_TRUE(contents.contains(name)) << "a failure names its photo: " << text;
    failed.insert(name);
  }
  const Json& counts = fault.backupFails ? ended["backup"] : ended;
  EXPECT_EQ(counts["copied"].get<std::size_t>() + failed.size(), 16u) << ended.dump();
  expectCopies(fault.backupFails ? temp.at("main") : temp.at("backup"));
  if (fault.how == DiskFault::unmounted)
    for (const auto& entry : fs::recursive_directory_iterator(temp.at(fault.backupFails ? "backup" : "main")))
      if (!entry.is_directory()) ADD_FAILURE() << "in the mount point of the disk that went away: " << entry.path();
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Disks, DriverBackupFault,
                         ::testing::Values(DiskFault{"BackupPulled", true, DiskFault::pulled},
                                           DiskFault{"MainPulled", false, DiskFault::pulled},
                                           DiskFault{"BackupFull", true, DiskFault::full},
                                           DiskFault{"BackupUnmounted", true, DiskFault::unmounted},
                                           DiskFault{"MainUnmounted", false, DiskFault::unmounted}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverBackup, BackupRootsThatAreNoSecondDiskAreRefused) {
  makeBackup();
  fillCard(2, 1 << 20);
  fs::create_directories(temp.at("main/root"));
  fs::create_directories(temp.at("main/other"));
  DriverProcess driver = start();
  Json photos = scannedPhotos(driver);
  struct Case {
    const char* name;
    std::string backup;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"inside the main root", temp.at("main/root/copy"), "备份文件夹不能与导入总目录相同或互相包含"},
      {"the main root itself", temp.at("main/root"), "备份文件夹不能与导入总目录相同或互相包含"},
      {"another folder of the main disk", temp.at("main/other"),
       "备份文件夹与导入总目录在同一块磁盘上，请选择另一块磁盘"},
      {"on the card", temp.at("card/DCIM"), "备份文件夹不能放在存储卡或来源所在的磁盘上，请选择另一块磁盘"},
      {"not connected", temp.at("gone/backup"), "备份文件夹不存在或硬盘未连接，请重新选择"},
      {"not a path", "backup", "备份文件夹不存在或硬盘未连接，请重新选择"},
  };
  fs::create_directories(temp.at("main/root/copy"));
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    Json message = startMessage(photos);
    message["destination"] = temp.at("main/root");
    message["backupDestination"] = refused.backup;
    EXPECT_EQ(errorOf(driver.request(message)), refused.refusal);
    EXPECT_EQ(errorOf(driver.request({{"command", "check-backup-root"},
                                      {"path", refused.backup},
                                      {"destination", temp.at("main/root")},
                                      {"sources", {temp.at("card")}}})),
              refused.refusal);
  }
  EXPECT_FALSE(fs::exists(temp.at("config/defaults.json")) &&
               Json::parse(contentsOf(temp.at("config/defaults.json"))).contains("TavrinBackupRoot"));
  EXPECT_EQ(valueOf(driver.request({{"command", "check-backup-root"},
                                    {"path", temp.at("backup")},
                                    {"destination", temp.at("main/root")},
                                    {"sources", {temp.at("card")}}})),
            temp.at("backup"));

  // Kept like the import root; the empty text forgets it.
  EXPECT_EQ(valueOf(driver.request({{"command", "backup-root"}})), "");
  EXPECT_EQ(valueOf(driver.request({{"command", "save-backup-root"}, {"path", temp.at("backup") + "/."}})),
            temp.at("backup") + "/.");
  EXPECT_EQ(valueOf(driver.request({{"command", "backup-root"}})), temp.at("backup"));
  EXPECT_EQ(errorOf(driver.request({{"command", "save-backup-root"}, {"path", temp.at("gone")}})),
            "备份文件夹不存在或硬盘未连接，请重新选择");
  EXPECT_EQ(valueOf(driver.request({{"command", "save-backup-root"}, {"path", ""}})), "");
  EXPECT_EQ(valueOf(driver.request({{"command", "backup-root"}})), "");
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
}

}  // namespace
}  // namespace tavrin::testing
