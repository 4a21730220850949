// Whole journeys through the real tavrin-bridge process: scanning a card while its status is
// asked, importing real camera files, stopping an import, and the lists and libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/driver_process.h"
#include "tests/driver_reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

// Gives each test its own store, configuration, page folder and home below one temporary folder.
// Driver processes started within one test share them, which is how a test can look at what
// survives a restart.
class DriverImport : public ::testing::Test {
 protected:
  std::vector<std::string> arguments() const {
    return {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")};
  }
  DriverProcess start() { return DriverProcess(home, arguments()); }

  TempFolder temp;
  // Must stay declared after `temp`: members are initialized in order of declaration, and this one
  // uses it.
  std::string home = temp.folder("home");
};

// Gives the empty string for a reply without an error, so comparing with an expected refusal also
// fails when the request succeeded.
std::string errorOf(const Json& reply) { return reply.contains("error") ? reply["error"].get<std::string>() : ""; }

// The value of a reply that must succeed.
// Asks "status" for the job until it no longer runs; its last progress.
Json waitForJob(DriverProcess& driver, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  Json progress;
  do {
    progress = valueOf(driver.request({{"command", "status"}, {"id", id}}, "status"));
    // A reply without "running" is taken as still running; only an explicit false ends the wait.
    if (!progress.value("running", true)) return progress;
  } while (std::chrono::steady_clock::now() < deadline);
  // Past the deadline the test is marked failed, yet the last progress is still returned, so the
  // caller's own checks run and show how far the job came.
  ADD_FAILURE() << "the job did not end: " << progress.dump();
  return progress;
}

// Every event line the driver printed, after the end of input was answered.
std::vector<Json> finish(DriverProcess& driver) {
  driver.closeInput();
  std::vector<Json> events;
  // Events can arrive while a request waits for its reply; those lines were set aside in `others`
  // and come before the ones still unread.
  for (const Json& line : driver.others)
    if (line.contains("event")) events.push_back(line);
  // Output is read to its end before the exit is awaited, as a process whose output nobody takes
  // can block instead of ending.
  for (const std::string& line : driver.readAll()) {
    Json parsed = Json::parse(line);
    if (parsed.contains("event")) events.push_back(std::move(parsed));
  }
  EXPECT_EQ(driver.wait(), 0);
  return events;
}

// Compared as a whole object, so an event with one more or one different field does not match.
Json soundOf(const std::string& id) { return {{"event", "sound"}, {"id", id}, {"name", "complete"}}; }

TEST_F(DriverImport, ScanStatusIsAnsweredWhileTheScanRuns) {
  // Enough files, read with metadata, to keep the scan busy while the status requests below come
  // in.
  for (int i = 0; i < 4000; ++i) temp.write("card/DCIM/IMG_" + std::to_string(10000 + i) + ".jpg", "jpg");
  DriverProcess driver = start();
  // Sent without waiting for the reply, which would otherwise hold back the status requests until
  // the scan was over. Its "seq" marks the answer so that it can be picked out later.
  driver.send(
      Json{{"seq", "scan"}, {"message", {{"command", "scan"}, {"paths", {temp.at("card")}}, {"metadata", true}}}}
          .dump());
  // A status asked before the scan thread starts may still read idle: ask again until it sees the scan.
  bool sawRunning = false;
  for (int i = 0; i < 1000 && !sawRunning; ++i) {
    const Json status = valueOf(driver.request({{"command", "scan-status"}}, i));
    // A scan reply among the lines set aside would mean the status was answered only after the
    // scan, so nothing would be shown about the two running side by side.
    for (const Json& other : driver.others) ASSERT_NE(other["seq"], "scan") << "the scan answered before its status";
    sawRunning = status["running"] == true;
  }
  EXPECT_TRUE(sawRunning);
  Json scan;
  // Skips other lines until the scan's own reply. If the output ends first, `scan` keeps the last
  // line read and the size check below fails.
  while (const std::optional<std::string> line = driver.readLine()) {
    scan = Json::parse(*line);
    if (scan["seq"] == "scan") break;
  }
  ASSERT_EQ(valueOf(scan).size(), 4000u);
  EXPECT_EQ(valueOf(driver.request({{"command", "scan-status"}}))["running"], false);
  finish(driver);
}

TEST_F(DriverImport, ImportsRealCameraFilesVerifiedAndRemembersTheFolders) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  const std::string card = temp.folder("card");
  // Small files of each kind keep the copy quick.
  for (const char* source :
       {"jpg/Canon_40D.jpg", "jpg/Nikon_D70.jpg", "jpg/ExifTool.jpg", "raw/Nikon.nef", "raw/CanonRaw.cr2"})
    std::filesystem::copy_file(fixtures + "/" + source, card + "/" + std::filesystem::path(source).filename().string());

  DriverProcess driver = start();
  const Json photos = valueOf(driver.request({{"command", "scan"}, {"paths", {card}}}));
  ASSERT_EQ(photos.size(), 5u) << photos.dump();
  std::set<std::string> kinds;
  for (const Json& photo : photos) {
    EXPECT_EQ(photo["sourceRoot"], card);
    kinds.insert(photo["kind"].get<std::string>());
  }
  // Both kinds must be present, since each has its own destination folder below.
  ASSERT_EQ(kinds, (std::set<std::string>{"JPG", "RAW"}));

  const std::string destination = temp.folder("dest");
  // Maps "source root|kind" to a folder, so a RAW photo from the card goes to dest/raw. Pairs that
  // begin with a string make this an object, not an array.
  const Json folders = {{card + "|JPG", destination + "/jpg"}, {card + "|RAW", destination + "/raw"}};
  // The same folders for both runs, differing in `create`: true for the first import, when jpg and
  // raw do not exist yet, and false for the repeat, when they do.
  auto importDestinations = [&](bool create) {
    Json entries = Json::object();
    for (const auto& [key, path] : folders.items()) entries[key] = {{"path", path}, {"create", create}};
    return entries;
  };
  const Json request = {{"command", "start"}, {"files", photos}, {"destination", destination}};
  Json first = request;
  first["importDestinations"] = importDestinations(true);
  const Json started = valueOf(driver.request(first));
  const std::string id = started["id"];
  ASSERT_FALSE(id.empty());
  const Json ended = waitForJob(driver, id);
  EXPECT_EQ(ended["cancelled"], false);
  EXPECT_EQ(ended["total"], 5);
  EXPECT_EQ(ended["done"], 5);
  EXPECT_EQ(ended["copied"], 5);
  EXPECT_EQ(ended["errors"], Json::array()) << ended.dump();

  const Json tasks = valueOf(driver.request({{"command", "tasks"}}));
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["id"], id);
  EXPECT_EQ(tasks[0]["running"], false);

  for (const Json& photo : photos) {
    const std::string kind = photo["kind"];
    const std::string copy = destination + (kind == "JPG" ? "/jpg/" : "/raw/") + photo["name"].get<std::string>();
    SCOPED_TRACE(copy);
    ASSERT_TRUE(std::filesystem::is_regular_file(copy));
    EXPECT_EQ(contentsOf(copy), contentsOf(photo["path"]));
  }
  const Json defaults = Json::parse(contentsOf(temp.at("config/defaults.json")));
  // An import with a folder per kind is remembered as those folders and leaves the import root
  // unset; the structured import further down is the one that sets the root.
  EXPECT_EQ(defaults["TavrinImportRecent"], folders);
  EXPECT_FALSE(defaults.contains("TavrinImportRoot"));

  // The same import again: the folders exist now, and every photo is already there.
  Json again = request;
  again["importDestinations"] = importDestinations(false);
  const Json repeated = waitForJob(driver, valueOf(driver.request(again))["id"]);
  EXPECT_EQ(repeated["total"], 5);
  EXPECT_EQ(repeated["skipped"], 5);
  EXPECT_EQ(repeated["copied"], 0);

  // Kept folder structure under one root, named through a path that is not standardized.
  Json structured = photos;
  for (Json& photo : structured) photo["relativePath"] = "DCIM/100CANON/" + photo["name"].get<std::string>();
  const std::string tree = temp.folder("tree");
  const Json keep = {
      {"command", "start"}, {"files", structured}, {"destination", tree + "/../tree/"}, {"relativePaths", true}};
  const Json kept = waitForJob(driver, valueOf(driver.request(keep))["id"]);
  EXPECT_EQ(kept["copied"], 5) << kept.dump();
  for (const Json& photo : photos) {
    const std::string copy = tree + "/DCIM/100CANON/" + photo["name"].get<std::string>();
    EXPECT_EQ(contentsOf(copy), contentsOf(photo["path"])) << copy;
  }
  // Stored in standardized form: "tree/../tree/" was sent and "tree" is kept.
  EXPECT_EQ(Json::parse(contentsOf(temp.at("config/defaults.json")))["TavrinImportRoot"], tree);

  const std::vector<Json> events = finish(driver);
  // `id` is the first import, the one that copied all five photos without errors.
  EXPECT_NE(std::find(events.begin(), events.end(), soundOf(id)), events.end()) << Json(events).dump();
}

TEST_F(DriverImport, StoppedImportEndsCancelledAndSilent) {
  // 300 files of 256 KiB make about 75 MiB, so that copying is still under way when the stop
  // arrives. The number appended to each block makes every file's content different.
  const std::string block(256 * 1024, 'p');
  for (int i = 0; i < 300; ++i) temp.write("card/IMG_" + std::to_string(1000 + i) + ".JPG", block + std::to_string(i));
  const std::string destination = temp.folder("dest");
  DriverProcess driver = start();
  const Json photos = valueOf(driver.request({{"command", "scan"}, {"paths", {temp.at("card")}}}));
  ASSERT_EQ(photos.size(), 300u);
  const std::string id =
      valueOf(driver.request({{"command", "start"}, {"files", photos}, {"destination", destination}}))["id"];
  EXPECT_EQ(valueOf(driver.request({{"command", "stop"}, {"id", id}})), true);
  const Json ended = waitForJob(driver, id);
  EXPECT_EQ(ended["cancelled"], true) << ended.dump();
  // Proves that the stop took effect in mid-run; a job that had finished all 300 would have both
  // numbers equal.
  EXPECT_LT(ended["done"].get<std::int64_t>(), ended["total"].get<std::int64_t>());
  EXPECT_EQ(ended["total"], 300);
  // No event may carry this job's id, so the completion sound of a finished import is absent too.
  for (const Json& event : finish(driver)) EXPECT_NE(event["id"], id) << event.dump();
}

TEST_F(DriverImport, LibrariesAndNumberListsRoundTrip) {
  for (const char* name : {"A/IMG_1.JPG", "A/IMG_1.CR2", "B/IMG_2.JPG", "B/notes.txt"})
    temp.write(std::string("lib/") + name, name);
  const std::string library = temp.at("lib");
  DriverProcess driver = start();
  EXPECT_EQ(valueOf(driver.request({{"command", "archives"}})), Json::array());
  // Three of the four files count: notes.txt is no photo, while IMG_1.JPG and IMG_1.CR2 are
  // counted separately despite the shared name.
  EXPECT_EQ(valueOf(driver.request({{"command", "link"}, {"path", library}})).size(), 3u);
  const Json archives = valueOf(driver.request({{"command", "archives"}}));
  ASSERT_EQ(archives.size(), 1u) << archives.dump();
  EXPECT_EQ(archives[0]["path"], library);
  EXPECT_EQ(archives[0]["name"], "lib");
  EXPECT_EQ(archives[0]["count"], 3);
  EXPECT_EQ(errorOf(driver.request({{"command", "link"}})), "请选择照片库");

  // Saving answers the whole history, newest first.
  const Json older = valueOf(driver.request({{"command", "save-number-list"}, {"names", {"0001"}}}));
  ASSERT_EQ(older.size(), 1u) << older.dump();
  const Json history = valueOf(driver.request({{"command", "save-number-list"}, {"names", {"0012", "0013", "客片"}}}));
  ASSERT_EQ(history.size(), 2u) << history.dump();
  const Json saved = history[0];
  ASSERT_TRUE(saved["id"].is_string()) << saved.dump();
  EXPECT_EQ(saved["names"], Json({"0012", "0013", "客片"}));
  // The earlier list moves to second place with its content and id unchanged.
  EXPECT_EQ(history[1], older[0]);
  EXPECT_EQ(valueOf(driver.request({{"command", "number-history"}})), history);
  EXPECT_EQ(valueOf(driver.request({{"command", "remove-number-list"}, {"id", saved["id"]}})), true);
  EXPECT_EQ(valueOf(driver.request({{"command", "number-history"}})), older);
  finish(driver);

  // Both survive a restart of the driver: they live in the --data store.
  DriverProcess again = start();
  // `again` is a new process on the same folders, so these answers can only come from what the
  // first one wrote to disk.
  EXPECT_EQ(valueOf(again.request({{"command", "archives"}})).size(), 1u);
  EXPECT_EQ(valueOf(again.request({{"command", "number-history"}})), older);
  finish(again);
}

}  // namespace
}  // namespace tavrin::testing
