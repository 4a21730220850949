// Import jobs against the faults a card, a reader or a destination disk shows, injected by
// fault_fs. Whatever happens: the source is untouched, every file under a final name equals its
// source, a failed photo has no copy record, and the job goes on with the next photo and ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/base/error.h"
#include "engine/engine.h"
#include "engine/import/copy_stream.h"
#include "tests/fault_fs/fault_fs_control.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPhotoFolder = "DCIM/100CANON/";

class ImportFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVRIN_SKIP_WITHOUT_FUSE();
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "IMG_000" + std::to_string(i) + ".CR2";
      contents[name] = patternedBytes(i, 6 << 20);
      dir.write(std::string("card-files/") + kPhotoFolder + name, contents[name]);
    }
    dir.folder("dest-files");
    dir.folder("card");
    dir.folder("dest");
  }

  void mountCard(FaultFsOptions options = {}) {
    // The new mount is made before the assignment destroys the old one, so a test that mounts
    // again must reset the pointer first; otherwise the folder is still occupied.
    card = std::make_unique<FaultFs>(dir.at("card-files"), dir.at("card"), options);
    ASSERT_TRUE(card->mounted());
  }
  void mountDestination(FaultFsOptions options = {}) {
    destination = std::make_unique<FaultFs>(dir.at("dest-files"), dir.at("dest"), options);
    ASSERT_TRUE(destination->mounted());
  }
  // The mount when there is one, else the plain folder: a request built before mountCard() would
  // go round the rules.
  std::string cardRoot() const { return dir.at(card ? "card" : "card-files"); }
  std::string destinationRoot() const { return dir.at(destination ? "dest" : "dest-files"); }

  ImportRequest request() const {
    ImportRequest made;
    // The map yields the names in order, so IMG_0001.CR2 comes first; tests that expect one photo
    // copied before the fault rely on it.
    for (const auto& [name, bytes] : contents) {
      Photo photo;
      photo.path = cardRoot() + "/" + kPhotoFolder + name;
      photo.name = name;
      photo.kind = "RAW";
      photo.bytes = static_cast<std::int64_t>(bytes.size());
      photo.sourceRoot = cardRoot();
      made.photos.push_back(photo);
    }
    made.destination = destinationRoot();
    return made;
  }

  // Each case of a table imports into an empty destination, with no records of the one before.
  void forgetEarlierImports() {
    fs::remove_all(dir.at("dest-files"));
    fs::remove_all(dir.at("data"));
    dir.folder("dest-files");
  }

  std::shared_ptr<Engine> newEngine() { return std::make_shared<Engine>(dir.at("data"), dir.at("data/cache")); }

  // A job still running after 120 seconds comes back with `running` set, which expectNothingLost
  // reports.
  Progress run(Engine& engine, const ImportRequest& made) {
    engine.start(made);
    waitUntil([&] { return !engine.status().running; }, "the import job to end", 120);
    return engine.status();
  }

  // The promise kept whatever failed: `failed` photos have an error line and no record, the
  // others a verified copy and a record; the source is as it was; no partial file is left.
  void expectNothingLost(const Progress& progress, const std::map<std::string, std::string>& failed) {
    EXPECT_FALSE(progress.running);
    EXPECT_EQ(progress.done, progress.total) << "the job goes on with the next photo";
    EXPECT_EQ(progress.copied, static_cast<std::int64_t>(contents.size() - failed.size()));
    std::size_t photoErrors = 0;
    for (const std::string& line : progress.errors)
      photoErrors += contents.count(line.substr(0, line.find("："))) ? 1 : 0;
    ASSERT_EQ(photoErrors, failed.size()) << ::testing::PrintToString(progress.errors);
    for (const auto& [name, message] : failed) {
      bool found = false;
      for (const std::string& line : progress.errors)
        found = found || (line.starts_with(name + "：") && line.find(message) != std::string::npos);
      EXPECT_TRUE(found) << name << " fails with " << message
                         << "; errors: " << ::testing::PrintToString(progress.errors);
    }
    for (const auto& [name, bytes] : contents)
      EXPECT_TRUE(contentsOf(dir.at(std::string("card-files/") + kPhotoFolder + name)) == bytes) << name;

    std::set<std::string> atFinalNames;
    for (const auto& entry : fs::recursive_directory_iterator(dir.at("dest-files"))) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".")) << "left behind: " << entry.path();
      if (name.starts_with(".") || name.ends_with(".sha256")) continue;  // the job's checksum manifests
      ASSERT_TRUE(contents.count(name)) << entry.path();
      EXPECT_TRUE(contentsOf(entry.path().string()) == contents[name]) << "differs from its source: " << entry.path();
      atFinalNames.insert(name);
    }
    for (const auto& [name, bytes] : contents) {
      if (!failed.count(name)) {
        EXPECT_TRUE(atFinalNames.count(name)) << name << " was copied";
      }
    }

    std::set<std::string> recorded;
    if (fs::exists(dir.at("data/cache/copy"))) {
      for (const auto& entry : fs::directory_iterator(dir.at("data/cache/copy"))) {
        const Json record = Json::parse(contentsOf(entry.path().string()));
        recorded.insert(fs::path(record.at("destination").get<std::string>()).filename().string());
      }
    }
    for (const auto& [name, bytes] : contents)
      EXPECT_EQ(recorded.count(name), failed.count(name) ? 0u : 1u) << "copy record of " << name;
  }

  // Declared before the mounts, so it is destroyed after them: members go in reverse order.
  TempFolder dir;
  std::map<std::string, std::string> contents;
  std::unique_ptr<FaultFs> card;
  std::unique_ptr<FaultFs> destination;
};

TEST_F(ImportFaults, SourceThatEndsEarlyFailsThePhotoAndIsCopiedNextTime) {
  mountCard();
  // The reported size stays 6291456 while reads end at 3000000: taken as a normal end of file,
  // this would make a truncated copy.
  ASSERT_TRUE(card->add("read eof after=3000000 path=*IMG_0002.CR2"));
  auto engine = newEngine();
  expectNothingLost(run(*engine, request()), {{"IMG_0002.CR2", "复制期间源文件读取不一致，请检查读卡器后重试"}});

  card->clear();
  // clear() leaves the kernel's cached pages alone, and those from the failed run could hold the
  // early end.
  card->dropCaches();
  const Progress again = run(*engine, request());
  EXPECT_EQ(again.copied, 1) << "the photo that failed is copied, not skipped";
  EXPECT_EQ(again.skipped, 2);
  EXPECT_TRUE(contentsOf(dir.at("dest-files/RAW/IMG_0002.CR2")) == contents["IMG_0002.CR2"]);
}

// A photo's start is read through the cache and the rest of a large one past it: a read that
// fails or ends early fails that photo alone, wherever it happens.
TEST_F(ImportFaults, EioInTheMiddleOfASource) {
  const struct {
    const char* name;
    std::size_t size;
    const char* rule;
    const char* message;
  } cases[] = {
      {"EIO in the start", 6 << 20, "read eio after=3000000 path=*IMG_0002.CR2", "（错误代码：POSIX 5）"},
      {"EIO past the start", 13 << 20, "read eio after=10000000 path=*IMG_0002.CR2", "（错误代码：POSIX 5）"},
      {"the end early, past the start", 13 << 20, "read eof after=10000000 path=*IMG_0002.CR2",
       "复制期间源文件读取不一致，请检查读卡器后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    contents["IMG_0002.CR2"] = patternedBytes(2, c.size);
    dir.write(std::string("card-files/") + kPhotoFolder + "IMG_0002.CR2", contents["IMG_0002.CR2"]);
    forgetEarlierImports();
    mountCard();
    ASSERT_TRUE(card->add(c.rule));
    auto engine = newEngine();
    const Progress progress = run(*engine, request());
    EXPECT_FALSE(progress.sourceGone) << "one unreadable file is not a pulled card";
    expectNothingLost(progress, {{"IMG_0002.CR2", c.message}});
    engine.reset();
    card.reset();
  }
}

// A card whose file system refuses a read past the cache (EINVAL) is read through it instead,
// from the same place: the photo is copied whole.
TEST_F(ImportFaults, ARefusedDirectReadGoesOnThroughTheCache) {
  contents["IMG_0002.CR2"] = patternedBytes(2, 13 << 20);
  dir.write(std::string("card-files/") + kPhotoFolder + "IMG_0002.CR2", contents["IMG_0002.CR2"]);
  mountCard();
  // The first read at the start of the part read directly.
  ASSERT_TRUE(
      card->add("read einval after=" + std::to_string(CopyStream::kDirectReadsFrom) + " count=1 path=*IMG_0002.CR2"));
  auto engine = newEngine();
  expectNothingLost(run(*engine, request()), {});
  EXPECT_NE(card->status().find("hits=1"), std::string::npos) << "the refusal came: " << card->status();
}

// Each step that makes a copy durable: its error fails the photo, and nothing records it.
// What fails once a photo's bytes are written fails that photo alone, and nothing of it
// reaches a final name or a record: its read-back (which runs on while the next photo is read)
// and each step that makes it durable.
TEST_F(ImportFaults, AFailureAfterTheWritesFailsThatPhotoAlone) {
  const struct {
    const char* name;
    const char* rule;
    const char* message;
  } cases[] = {
      {"a read-back that differs", "read corrupt after=5000000 count=1 path=*.partial", "文件校验失败"},
      {"a read-back that fails", "read eio after=5000000 count=1 path=*.partial", "（错误代码：POSIX 5）"},
      {"the file's flush", "fsync eio path=*.partial count=1", "（错误代码：POSIX 5）"},
      {"the move", "rename eio count=1", "（错误代码：POSIX 5）"},
      {"the folder's flush", "fsyncdir eio count=1", "（错误代码：POSIX 5）"},
  };
  // Only the first photo has bytes past 5,000,000: a read-back runs on while the next photo is
  // copied, so the read faults must find that photo whichever read-back comes first.
  for (const char* name : {"IMG_0002.CR2", "IMG_0003.CR2"}) {
    contents[name] = patternedBytes(name[7], 3 << 20);
    dir.write(std::string("card-files/") + kPhotoFolder + name, contents[name]);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetEarlierImports();
    mountDestination();
    ASSERT_TRUE(destination->add(c.rule));
    auto engine = newEngine();
    expectNothingLost(run(*engine, request()), {{"IMG_0001.CR2", c.message}});
    destination.reset();
  }
}

TEST_F(ImportFaults, DiskFullInTheMiddleOfAWrite) {
  mountDestination();
  ASSERT_TRUE(destination->add("write enospc after=9000000"));
  auto engine = newEngine();
  const Progress progress = run(*engine, request());
  // The disk fills during the second photo. The first one's last chunk may still be on its way
  // then (the next photo is read while the last chunks are written), and fails too if the
  // second photo's first chunk reached the disk before it.
  const char* full = "（错误代码：POSIX 28）";
  std::map<std::string, std::string> failed = {{"IMG_0002.CR2", full}, {"IMG_0003.CR2", full}};
  for (const std::string& line : progress.errors)
    if (line.starts_with("IMG_0001.CR2：")) failed["IMG_0001.CR2"] = full;
  expectNothingLost(progress, failed);
}

// Every request to the card's files fails from now on (the control file stays reachable), and
// the hung read goes on into that.
void failEverything(FaultFs& card, const char* error) {
  ASSERT_TRUE(card.add(std::string("any ") + error + " path=EOS*"));
  card.release();
}

// However the card goes away in the middle of a photo, the job ends at once with one line that
// names the card and the counts; the photo in the middle is not done; nothing else is tried.
TEST_F(ImportFaults, CardGoneEndsTheJobWithOneLine) {
  const struct {
    const char* name;
    std::function<void(FaultFs&, TempFolder&)> vanish;
  } ways[] = {
      {"pulled (every file ENOTCONN, the folder empty)", [](FaultFs& card, TempFolder&) { card.pull(); }},
      {"the device answers EIO", [](FaultFs& card, TempFolder&) { failEverything(card, "eio"); }},
      {"the device answers ENODEV", [](FaultFs& card, TempFolder&) { failEverything(card, "enodev"); }},
      {"the device answers ENXIO", [](FaultFs& card, TempFolder&) { failEverything(card, "enxio"); }},
      {"the root folder disappears",
       [](FaultFs& card, TempFolder& dir) {
         fs::rename(dir.at("deep-files/EOS"), dir.at("deep-files/EOS-gone"));
         card.release();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    fs::remove_all(dir.at("deep-files"));
    fs::remove_all(dir.at("data"));
    fs::remove_all(dir.at("dest-files"));
    dir.folder("dest-files");
    for (const auto& [name, bytes] : contents) dir.write(std::string("deep-files/EOS/") + kPhotoFolder + name, bytes);
    FaultFs deep(dir.at("deep-files"), dir.folder("deep"));
    ASSERT_TRUE(deep.mounted());
    ASSERT_TRUE(deep.add("read hang after=3000000 path=*IMG_0002.CR2 count=1"));
    ImportRequest made = request();
    const std::string root = dir.at("deep/EOS");
    for (Photo& photo : made.photos) {
      photo.path = root + "/" + kPhotoFolder + photo.name;
      photo.sourceRoot = root;
    }
    auto engine = newEngine();
    engine->start(made);
    ASSERT_TRUE(deep.waitHung());
    way.vanish(deep, dir);
    ASSERT_TRUE(waitUntil([&] { return !engine->status().running; }, "the job to end after the card went", 60));
    const Progress progress = engine->status();
    EXPECT_FALSE(progress.cancelled);
    EXPECT_EQ(progress.copied, 1);
    EXPECT_EQ(progress.done, 1) << "the photo in the middle and the rest are not done";
    EXPECT_EQ(progress.sourceGone, root);
    ASSERT_EQ(progress.errors.size(), 1u) << ::testing::PrintToString(progress.errors);
    EXPECT_EQ(progress.errors[0], "存储卡已移除：EOS（" + root +
                                      "）。已完成 1 张，未完成 2 张；重新插入后再次导入，已校验的照片会快速跳过");
    EXPECT_TRUE(contentsOf(dir.at("dest-files/RAW/IMG_0001.CR2")) == contents["IMG_0001.CR2"]);
    EXPECT_FALSE(fs::exists(dir.at("dest-files/RAW/IMG_0002.CR2")));
  }
}

TEST_F(ImportFaults, HangingSourceKeepsStatusAnsweringAndStopsPromptly) {
  mountCard();
  ASSERT_TRUE(card->add("read hang after=3000000 path=*IMG_0002.CR2"));
  auto engine = newEngine();
  engine->start(request());
  ASSERT_TRUE(card->waitHung());
  // The job is stuck in a read at this point; status() has to answer without waiting for it.
  const Progress stuck = engine->status();
  EXPECT_TRUE(stuck.running);
  EXPECT_EQ(stuck.current, "IMG_0002.CR2");
  engine->stop();
  // The hang is not released yet, so the job must end while its read is still blocked.
  EXPECT_TRUE(waitUntil([&] { return !engine->status().running; }, "the stop to end the stuck job", 30));
  const Progress stopped = engine->status();
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.current, "已停止，可重新执行以跳过已校验的文件");
  EXPECT_EQ(stopped.copied, 1);
  // The third photo was not reached, unlike after a pulled card, where the job goes through the
  // rest.
  EXPECT_LT(stopped.done, stopped.total);
  EXPECT_FALSE(fs::exists(dir.at("dest-files/RAW/IMG_0002.CR2")));

  // The read returns at last: the abandoned copy cleans up after itself and changes nothing.
  card->clear();
  waitUntil(
      [&] {
        for (const auto& entry : fs::recursive_directory_iterator(dir.at("dest-files")))
          if (entry.path().filename().string().starts_with(".")) return false;
        return true;
      },
      "the abandoned copy to remove its partial file");
  // The late return of the read must not be counted into a job that has ended.
  EXPECT_EQ(engine->status().done, stopped.done);
  EXPECT_FALSE(fs::exists(dir.at("dest-files/RAW/IMG_0002.CR2")));
}

// A reader that garbles bytes on the way in: the copy alone faithfully copies what it got; reading
// the source again from the device catches it.
TEST_F(ImportFaults, VerifySourceCatchesAReaderThatCorruptsBytes) {
  for (const bool verifySource : {false, true}) {
    SCOPED_TRACE(verifySource ? "verifySource" : "without verifySource");
    forgetEarlierImports();
    mountCard();
    ASSERT_TRUE(card->add("read corrupt after=4500000 count=1 path=*IMG_0002.CR2"));
    ImportRequest made = request();
    made.verifySource = verifySource;
    auto engine = newEngine();
    const Progress progress = run(*engine, made);
    if (verifySource) {
      expectNothingLost(progress, {{"IMG_0002.CR2", "复制期间源文件读取不一致，请检查读卡器后重试"}});
    } else {
      EXPECT_EQ(progress.copied, 3);
      EXPECT_FALSE(contentsOf(dir.at("dest-files/RAW/IMG_0002.CR2")) == contents["IMG_0002.CR2"])
          << "the garbled bytes were copied and verified against themselves";
    }
    card.reset();
  }
}

// A NUL byte in a photo's fields once sent a job into an endless naming loop that "stop" could
// not end: the request is refused before anything is copied.
TEST(ImportRequests, NulInAPhotoFieldIsRefusedAtPlanning) {
  TempFolder dir;
  const std::string source = dir.write("card/DCIM/IMG_1.CR2", "raw");
  dir.folder("dest");
  // The texts with a NUL need an explicit length: the damaged relativePath is 16 bytes, and
  // without the 16 the string would end after DCIM. `message` is only the start of the expected
  // text.
  const struct {
    const char* name;
    void (*damage)(Photo&);
    const char* message;
  } cases[] = {
      {"relativePath", [](Photo& p) { p.relativePath = std::string("DCIM\0x/IMG_1.CR2", 16); },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"kind", [](Photo& p) { p.kind = std::string("RAW\0x", 5); },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"sourceRoot", [](Photo& p) { *p.sourceRoot += std::string("\0x", 2); },
       "导入目录结构无效或包含重名目标，请重新扫描来源文件夹"},
      {"path", [](Photo& p) { p.path += std::string("\0x", 2); },
       "无法读取原片，请确认存储卡已连接，并重新选择来源扫描："},
  };
  for (const bool relativePaths : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (relativePaths ? " (relative paths)" : ""));
      Photo photo;
      photo.path = source;
      photo.name = "IMG_1.CR2";
      photo.kind = "RAW";
      photo.bytes = 3;
      photo.sourceRoot = dir.at("card");
      photo.relativePath = "DCIM/IMG_1.CR2";
      // Comes after the fields are set: the sourceRoot case writes through sourceRoot, which needs
      // a value by then.
      c.damage(photo);
      ImportRequest request;
      request.photos = {photo};
      request.destination = dir.at("dest");
      request.relativePaths = relativePaths;
      auto engine = std::make_shared<Engine>(dir.at("data"), dir.at("data/cache"));
      try {
        engine->start(request);
        // Reached only when the request was accepted: the job is stopped and awaited before the
        // failure is noted, so it does not run on into the next case.
        engine->stop();
        waitUntil([&] { return !engine->status().running; }, "the job to end", 20);
        ADD_FAILURE() << "started";
      } catch (const Error& error) {
        EXPECT_TRUE(error.message().starts_with(c.message)) << error.message();
      }
    }
  }
}

// A copy that died (a crash, a kill) leaves its hidden partial file; the next job into that folder
// removes it, but never one a running copy still holds.
TEST(ImportRequests, PartialFilesOfDeadCopiesAreRemoved) {
  TempFolder dir;
  const std::string source = dir.write("card/DCIM/IMG_1.CR2", "raw bytes");
  const std::string dead = dir.write("dest/RAW/.tavrin-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.partial", "half");
  const std::string held = dir.write("dest/RAW/.tavrin-11111111-2222-3333-4444-555555555555.partial", "live");
  // Lacks the UUID-shaped part of the two names above, so it must be left alone even though
  // nothing holds it.
  const std::string other = dir.write("dest/RAW/.tavrin-notes.partial", "not ours");
  const int holder = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // Holds the file as a running copy would. flock locks belong to the open file, not to the
  // process, so the engine meets this one even though it runs in the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  Photo photo;
  photo.path = source;
  photo.name = "IMG_1.CR2";
  photo.kind = "RAW";
  photo.bytes = 9;
  photo.sourceRoot = dir.at("card");
  ImportRequest request;
  request.photos = {photo};
  request.destination = dir.at("dest");
  auto engine = std::make_shared<Engine>(dir.at("data"), dir.at("data/cache"));
  engine->start(request);
  waitUntil([&] { return !engine->status().running; }, "the job to end");
  EXPECT_EQ(engine->status().copied, 1);
  EXPECT_FALSE(fs::exists(dead)) << "left by a dead copy";
  EXPECT_TRUE(fs::exists(held)) << "held by a running copy";
  EXPECT_TRUE(fs::exists(other)) << "not a partial file's name";
  ::close(holder);
}

}  // namespace
}  // namespace tavrin::testing
