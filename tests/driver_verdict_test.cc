// What "可以格式化" rests on, through the real tavrin-bridge process: a damaged copy is never
// certified again, copies are readable as `cp` makes them, a layout change does not import
// the same photos twice, and what a finished job left is cleaned at start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/import/import_manifest.h"
#include "tests/driver_process.h"
#include "tests/driver_reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The manifest's line for `path`, or "" when none lists it.
std::string manifestLine(const std::string& folder, const std::string& path) {
  std::ifstream in(folder + "/" + kManifestName);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 66 && line.substr(66) == path) return line;
  return "";
}

class DriverVerdict : public ::testing::Test {
 protected:
  DriverProcess start() {
    return DriverProcess(home, {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")});
  }
  Json scan(DriverProcess& driver, const std::string& root) {
    return valueOf(driver.request({{"command", "scan"}, {"paths", {root}}}));
  }
  // Starts `request` (a "start" or "verify-folder" message) and waits for the job's end.
  Json runJob(DriverProcess& driver, const Json& request) {
    const Json started = valueOf(driver.request(request));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    Json progress;
    do {
      progress = valueOf(driver.request({{"command", "status"}, {"id", started["id"]}}, "status"));
      if (!progress.value("running", true)) return progress;
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the job did not end: " << progress.dump();
    return progress;
  }
  Json importInto(DriverProcess& driver, const Json& photos, const std::string& into, Json extra = Json::object()) {
    Json request = {{"command", "start"}, {"files", photos}, {"destination", into}, {"relativePaths", false}};
    request.update(extra);
    return runJob(driver, request);
  }

  TempFolder temp;
  std::string home = temp.folder("home");
};

// Import, damage a byte in the EXIF area of a copy, import again into the same folder: the
// photo is named (its image is safe, its file is not the card's), the manifest keeps the
// card's digest, 复核 names the copy as changed, and "exactCopies" puts the card's bytes beside it.
TEST_F(DriverVerdict, ADamagedCopyIsNamedAndNeverCertifiedAgain) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string card = temp.folder("card/DCIM/100CANON");
  fs::copy_file(fixtures + "/jpg/Canon EOS 7D.jpg", card + "/IMG_0001.JPG");
  fs::copy_file(fixtures + "/jpg/Nikon_D70.jpg", card + "/IMG_0002.JPG");
  const std::string destination = temp.folder("dest");
  DriverProcess driver = start();
  const Json photos = scan(driver, temp.at("card"));
  ASSERT_EQ(photos.size(), 2u);
  const Json first = importInto(driver, photos, destination);
  ASSERT_EQ(first["copied"], 2) << first.dump();
  std::string cardFolder;
  for (const auto& entry : fs::directory_iterator(destination))
    if (entry.is_directory()) cardFolder = entry.path().string();
  ASSERT_FALSE(cardFolder.empty());
  const std::string copy = cardFolder + "/JPG/IMG_0001.JPG";
  const std::string lineBefore =
      manifestLine(destination, cardFolder.substr(destination.size() + 1) + "/JPG/IMG_0001.JPG");
  ASSERT_FALSE(lineBefore.empty());

  {
    std::fstream damaged(copy, std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekg(5000);
    const char byte = static_cast<char>(damaged.get());
    damaged.seekp(5000);
    damaged.put(static_cast<char>(byte ^ 0x20));
  }
  const Json again = importInto(driver, photos, destination);
  EXPECT_EQ(again["copied"], 0);
  EXPECT_EQ(again["skipped"], 2);
  EXPECT_EQ(again["errors"], Json::array());
  EXPECT_EQ(again["imageOnly"], Json::parse(Json{{{"source", card + "/IMG_0001.JPG"}, {"copy", copy}}}.dump()));
  EXPECT_EQ(manifestLine(destination, cardFolder.substr(destination.size() + 1) + "/JPG/IMG_0001.JPG"), lineBefore)
      << "the line keeps the card's digest";

  const Json verified = runJob(driver, {{"command", "verify-folder"}, {"path", destination}});
  EXPECT_EQ(verified["verification"]["changed"], 1) << verified.dump();
  EXPECT_EQ(verified["verification"]["changedFiles"], Json::array({copy}));

  // The card's own bytes beside the damaged copy, verified and listed.
  const Json exact = importInto(driver, photos, destination, {{"exactCopies", true}});
  EXPECT_EQ(exact["copied"], 1) << exact.dump();
  EXPECT_FALSE(exact.contains("imageOnly"));
  const std::string beside = cardFolder + "/JPG/同名文件/IMG_0001.JPG";
  EXPECT_TRUE(contentsOf(beside) == contentsOf(card + "/IMG_0001.JPG"));
  EXPECT_FALSE(
      manifestLine(destination, cardFolder.substr(destination.size() + 1) + "/JPG/同名文件/IMG_0001.JPG").empty());
  // Now the card's bytes are there: a later import recognises them, naming nothing.
  const Json last = importInto(driver, photos, destination);
  EXPECT_EQ(last["skipped"], 2);
  EXPECT_FALSE(last.contains("imageOnly")) << last.dump();
}

// Photos and folders get 0666 and 0777 less the umask, as `cp` gives them.
TEST_F(DriverVerdict, CopiesGetTheModesCpGives) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const std::string card = temp.folder("card-" + std::to_string(mask));
    temp.write("card-" + std::to_string(mask) + "/DCIM/100/IMG_0001.CR3", "raw bytes");
    ::chmod((card + "/DCIM/100/IMG_0001.CR3").c_str(), 0600);
    const std::string destination = temp.folder("dest-" + std::to_string(mask));
    const mode_t before = ::umask(mask);
    DriverProcess driver = start();
    ::umask(before);
    const Json ended = importInto(driver, scan(driver, card), destination);
    EXPECT_EQ(ended["copied"], 1) << ended.dump();
    const std::string cardFolder = destination + "/存储卡-" + fs::path(card).filename().string() + "-";
    std::string made;
    for (const auto& entry : fs::directory_iterator(destination))
      if (entry.path().string().starts_with(cardFolder)) made = entry.path().string();
    struct stat status {};
    ASSERT_EQ(::stat((made + "/RAW/IMG_0001.CR3").c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << "the photo";
    for (const std::string& folder : {made, made + "/RAW"}) {
      ASSERT_EQ(::stat(folder.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0777 & ~mask) << "a folder the import made: " << folder;
    }
    ASSERT_EQ(::stat((destination + "/" + kManifestName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << "the manifest";
  }
}

// Every file of a card that is neither a photo nor the camera's own housekeeping is left
// behind, whatever its type; sidecars are told apart and, asked for, imported beside their
// photos' copies, verified and listed.
TEST_F(DriverVerdict, FilesLeftOnTheCardAreListedAndSidecarsImported) {
  const std::string card = temp.folder("card");
  for (const char* file : {"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0002.JPG"})
    temp.write(std::string("card/") + file, file);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DCIM/100CANON/MVI_0003.MP4", "other"},
      {"DCIM/100CANON/MVI_0003.THM", "other"},
      {"DCIM/100CANON/MEMO0001.WAV", "other"},
      {"README", "other"},
      {"DCIM/100CANON/x.abc", "other"},
      {"DCIM/100CANON/ORPHAN.xmp", "other"},
      {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "other"},
      {"DCIM/100CANON/IMG_0001.xmp", "sidecar"},
      {"DCIM/100CANON/IMG_0002.JPG.XMP", "sidecar"},
  };
  for (const auto& [file, kind] : expected) temp.write("card/" + file, file);
  // The camera's and the file system's own: not left behind.
  for (const char* file : {"DCIM/CANONMSC/M0100.CTG", "MISC/AUTPRINT.MRK", "NIKON001.DSC", ".Trashes/501/x.JPG",
                           "DCIM/100CANON/._IMG_0001.CR3", "System Volume Information/IndexerVolumeGuid"})
    temp.write(std::string("card/") + file, "system");

  DriverProcess driver = start();
  const Json left = valueOf(driver.request({{"command", "left-behind"}, {"path", card}}));
  std::map<std::string, std::string> kinds;
  for (const Json& file : left) kinds[file["path"].get<std::string>().substr(card.size() + 1)] = file["kind"];
  EXPECT_EQ(kinds, (std::map<std::string, std::string>(expected.begin(), expected.end()))) << left.dump();
  for (const Json& file : left)
    if (file["kind"] == "sidecar") {
      EXPECT_TRUE(file.contains("photo")) << file.dump();
    }

  const std::string destination = temp.folder("dest");
  const Json ended = importInto(driver, scan(driver, card), destination, {{"sidecars", true}});
  EXPECT_EQ(ended["copied"], 2) << ended.dump();
  EXPECT_EQ(ended["sidecars"], 2);
  EXPECT_EQ(ended["errors"], Json::array());
  std::string cardFolder;
  for (const auto& entry : fs::directory_iterator(destination))
    if (entry.is_directory()) cardFolder = entry.path().filename().string();
  for (const char* copy : {"/RAW/IMG_0001.xmp", "/JPG/IMG_0002.JPG.XMP"}) {
    SCOPED_TRACE(copy);
    EXPECT_TRUE(fs::is_regular_file(destination + "/" + cardFolder + copy));
    EXPECT_FALSE(manifestLine(destination, cardFolder + copy).empty());
  }
}

// Two cards whose names overlap put one card's photos a folder deeper; a later import of that
// card alone plans them flat. Either way round, a photo already verified under this root is
// recognised, not written again.
TEST_F(DriverVerdict, ALayoutChangeDoesNotImportThePhotosTwice) {
  const std::string destination = temp.folder("dest");
  DriverProcess driver = start();
  const struct {
    const char* card;
    const char* first;
    const char* then;
  } ways[] = {{"A", "e2e/A/RAW/", "e2e/RAW/"}, {"B", "f2f/RAW/", "f2f/B/RAW/"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.card);
    const std::string card = std::string("card") + way.card;
    temp.write(card + "/DCIM/100CANON/IMG_0001.CR3", std::string("raw of ") + way.card);
    temp.write(card + "/DCIM/100CANON/IMG_0002.CR3", std::string("more raw of ") + way.card);
    Json photos = scan(driver, temp.at(card));
    const auto laidOut = [&](const char* prefix) {
      Json placed = photos;
      for (Json& photo : placed) photo["relativePath"] = prefix + photo["name"].get<std::string>();
      return placed;
    };
    const Json first = importInto(driver, laidOut(way.first), destination, {{"relativePaths", true}});
    EXPECT_EQ(first["copied"], 2) << first.dump();
    const Json again = importInto(driver, laidOut(way.then), destination, {{"relativePaths", true}});
    EXPECT_EQ(again["copied"], 0) << again.dump();
    EXPECT_EQ(again["skipped"], 2);
    EXPECT_FALSE(fs::exists(destination + "/" + way.then + "IMG_0001.CR3"));
    EXPECT_FALSE(manifestLine(destination, std::string(way.first) + "IMG_0001.CR3").empty());
    EXPECT_TRUE(manifestLine(destination, std::string(way.then) + "IMG_0001.CR3").empty());
  }
}

// The C library's texts reach the user in the user's language where the system has it.
TEST_F(DriverVerdict, PlatformErrorsComeInTheUsersLanguage) {
  if (!haveTool("localedef")) GTEST_SKIP() << "localedef not installed";
  const std::string locales = temp.folder("locales");
  if (runTool({"localedef", "-i", "zh_CN", "-f", "UTF-8", locales + "/zh_CN.UTF-8"}) != 0)
    GTEST_SKIP() << "the zh_CN locale sources are not installed";
  DriverProcess driver(home, {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")},
                       {"LOCPATH=" + locales, "LANG=zh_CN.UTF-8"});
  const Json reply = driver.request({{"command", "scan"}, {"paths", {temp.at("no-such-card")}}});
  EXPECT_EQ(reply.value("error", ""), "没有那个文件或目录") << reply.dump();
}

// The privacy page says what the diagnostic report holds: the latest job's whole status, file
// names, folder paths and error texts included, not counts alone.
TEST_F(DriverVerdict, ThePrivacyPageSaysWhatTheDiagnosticReportHolds) {
  DriverProcess driver(home, {"--data", temp.at("data"), "--config", temp.at("config")});
  const std::string text = valueOf(driver.request({{"command", "support-content"}, {"kind", "privacy"}}));
  const std::size_t from = text.find("诊断报告：");
  ASSERT_NE(from, std::string::npos) << text;
  const std::string report = text.substr(from, text.find("三、") - from);
  for (const char* holds : {"文件名", "目标文件夹的完整路径", "出错原因", "系统版本", "Tavrin 版本", "存储卡"})
    EXPECT_NE(report.find(holds), std::string::npos) << holds << " in: " << report;
  EXPECT_EQ(report.find("只有当前任务的进度与计数"), std::string::npos) << report;
}

void makeOld(const std::string& path) {
  const struct timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// At start the driver removes what ended jobs and cut-short atomic writes left, and keeps
// what a job of another running process holds and what is being written now.
TEST_F(DriverVerdict, LeftoversOfEarlierRunsAreCleanedAtStart) {
  const std::string uuid = "0F8B2C1A-3D4E-4F50-8A6B-7C8D9E0F1A2B";
  const std::vector<std::string> abandoned = {
      temp.write("data/.last-job.json." + uuid + ".tmp", "{"),
      temp.write("data/tasks/11111111-2222-4333-8444-555555555555/last-job.json", "{}"),
      temp.write("config/.defaults.json." + uuid + ".tmp", "{"),
      temp.write("data/verified-cache-v1/copy/.ab.json." + uuid + ".tmp", "{"),
  };
  const std::vector<std::string> kept = {
      temp.write("data/.archives.json.9F8B2C1A-3D4E-4F50-8A6B-7C8D9E0F1A2B.tmp", "being written"),
      temp.write("data/tasks/66666666-2222-4333-8444-555555555555/archives.json", "[]"),  // held below
      temp.write("data/tasks/77777777-2222-4333-8444-555555555555/archives.json", "[]"),  // just made
      temp.write("data/last-job.json", "{}"),
      temp.write("data/.tmp", "not ours"),
  };
  for (const std::string& path : abandoned) makeOld(path);
  makeOld(temp.at("data/tasks/11111111-2222-4333-8444-555555555555"));
  makeOld(temp.at("data/tasks/66666666-2222-4333-8444-555555555555"));
  makeOld(kept.back());
  const int held = ::open(temp.at("data/tasks/66666666-2222-4333-8444-555555555555/.in-use").c_str(),
                          O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0) << "as a worker of another process holds it";

  DriverProcess driver = start();
  valueOf(driver.request({{"command", "app-info"}}));
  // The record folders are swept on a thread of their own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(abandoned.back()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const std::string& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(temp.at("data/tasks/11111111-2222-4333-8444-555555555555")));
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  ::close(held);

  // A job of this run keeps its folder while the run knows it; the next run removes it. A
  // manifest's write cut short is cleaned when a job writes the manifest again.
  temp.write("card/DCIM/IMG_0001.CR3", "raw");
  const std::string cutShort = temp.write(std::string("dest/.") + kManifestName + "." + uuid + ".tmp", "x");
  const std::string fresh =
      temp.write(std::string("dest/.") + kManifestName + ".9F8B2C1A-3D4E-4F50-8A6B-7C8D9E0F1A2B.tmp", "x");
  const std::string foreign = temp.write("dest/.notes.txt." + uuid + ".tmp", "someone else's");
  makeOld(cutShort);
  makeOld(foreign);
  const Json ended = importInto(driver, scan(driver, temp.at("card")), temp.at("dest"));
  EXPECT_EQ(ended["copied"], 1);
  EXPECT_FALSE(fs::exists(cutShort));
  EXPECT_TRUE(fs::exists(fresh)) << "may be being written";
  EXPECT_TRUE(fs::exists(foreign)) << "only the manifest's own";
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(temp.at("data/tasks"))) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 3u) << "the held, the new and this job's";
}

}  // namespace
}  // namespace tavrin::testing
