// Cuts the power under an importing process at random moments, again and again on the same
// disk: fault_fs with a volatile write cache keeps only what was flushed (or, at random, part of
// what was not), the engine's store included. After every cut and reboot, every file under a
// final name equals its source, every checksum manifest line names a photo that is there with
// that digest, and every copy record that still reads holds for the file it names.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/base/sha256.h"
#include "engine/import/import_manifest.h"
#include "engine/records/file_stamp.h"
#include "engine/records/record_store.h"
#include "tests/fault_fs/fault_fs_control.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

pid_t spawnChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string describe(const std::optional<FileStamp>& stamp) {
  if (!stamp) return "no file";
  return "inode " + std::to_string(stamp->inode) + " size " + std::to_string(stamp->size) + " modified " +
         std::to_string(stamp->modified) + "." + std::to_string(stamp->modifiedNS) + " changed " +
         std::to_string(stamp->changed) + "." + std::to_string(stamp->changedNS);
}

struct Source {
  std::string path;
  std::string bytes;
};

// What a reader finds on the disk after a reboot; `found` counts the photos under final names.
void expectDiskHoldsOnlyVerifiedCopies(const std::string& photos, const std::string& copyRecords,
                                       const std::map<std::string, Source>& sources, std::size_t& found) {
  found = 0;
  std::set<fs::path> manifests, verified;
  for (const auto& entry : fs::recursive_directory_iterator(photos)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') {
      // A partial copy, or an atomic replacement's temporary file, that the cut left.
      EXPECT_TRUE(name.ends_with(".partial") || name.ends_with(".tmp")) << "unexpected hidden file " << entry.path();
      continue;
    }
    if (name == kManifestName) {
      manifests.insert(entry.path());
      continue;
    }
    const auto source = sources.find(name);
    ASSERT_NE(source, sources.end()) << "unexpected file " << entry.path();
    EXPECT_TRUE(contentsOf(entry.path().string()) == source->second.bytes) << "torn or wrong copy: " << entry.path();
    verified.insert(entry.path());
    ++found;
  }
  // A manifest is flushed after the photos it lists: each one is there, as listed.
  for (const fs::path& manifest : manifests) {
    for (const ManifestEntry& line : parseManifest(contentsOf(manifest.string())).entries) {
      const auto source = sources.find(fs::path(line.path).filename().string());
      ASSERT_NE(source, sources.end()) << "the manifest lists an unknown file: " << line.path;
      EXPECT_EQ(line.sha256, sha256Hex(source->second.bytes)) << line.path;
      EXPECT_TRUE(verified.count(manifest.parent_path() / line.path))
          << "the manifest lists a photo the disk lost: " << line.path;
    }
  }

  // A record that no longer reads counts as none (it only costs a re-verification); one that
  // reads must hold for the file it names, as the next import will trust it.
  if (!fs::exists(copyRecords)) return;
  for (const auto& entry : fs::directory_iterator(copyRecords)) {
    if (entry.path().filename().string().front() == '.') continue;
    const auto record = readRecord<CopyRecord>(entry.path().string());
    if (!record) continue;
    const auto source = sources.find(fs::path(record->destination).filename().string());
    ASSERT_NE(source, sources.end()) << "a record names an unknown file: " << record->destination;
    EXPECT_EQ(describe(FileStamp::of(source->second.path)), describe(record->source)) << record->destination;
    const auto stamp = FileStamp::of(record->destination);
    ASSERT_TRUE(stamp) << "a record names a copy the disk lost: " << record->destination;
    EXPECT_EQ(describe(stamp), describe(record->target))
        << "a record's target stamp no longer holds: " << record->destination;
    EXPECT_EQ(stamp->device, record->target.device) << record->destination;
    EXPECT_TRUE(verified.count(record->destination)) << record->destination;
    if (record->sha256) {
      EXPECT_EQ(*record->sha256, sha256Hex(source->second.bytes)) << record->destination;
    }
  }
}

std::size_t readableRecords(const std::string& copyRecords) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(copyRecords))
    count += entry.path().filename().string().front() != '.' && readRecord<CopyRecord>(entry.path().string());
  return count;
}

TEST(PowerCut, ImportsCutAtRandomMomentsLeaveOnlyVerifiedCopiesAndRecordsThatHold) {
  TAVRIN_SKIP_WITHOUT_FUSE();
  TempFolder temp;  // outlives the mount: it is unmounted before its folders are removed
  std::mt19937 random(20261217);
  std::map<std::string, Source> sources;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "IMG_" + std::to_string(2000 + i) + ".JPG";
    std::string bytes(20000 + random() % 300000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    sources[name] = {temp.write("card/" + name, bytes), bytes};
  }
  for (int import = 0; import < 5; ++import) temp.folder("disk-files/photos/import-" + std::to_string(import));
  temp.folder("disk-files/data");
  const std::string mountPoint = temp.folder("disk");
  // Every read and write reaches fault_fs, so what is read after a reboot is what the disk holds.
  FaultFs disk(temp.at("disk-files"), mountPoint, {.directIo = true, .volatileCache = true});
  ASSERT_TRUE(disk.mounted());
  const std::string photos = disk.at("photos");
  const std::string copyRecords = disk.at("data/verified-cache-v1/copy");
  // Four cuts into each of five imports, each into a folder of its own, so that most cuts fall
  // while photos are copied; an import cut before it ends is taken up again by the next run.
  auto arguments = [&](int import) {
    return std::vector<std::string>{TAVRIN_IMPORT_CHILD, disk.at("data"), temp.at("card"),
                                    photos + "/import-" + std::to_string(import)};
  };

  std::uniform_int_distribution<int> cutAfterMs(0, 1200);
  for (int round = 0; round < 20; ++round) {
    const int afterMs = cutAfterMs(random);
    // Half the cuts lose everything not flushed (the last two of each import); the others keep
    // some of it, at random, as a cache that wrote part of itself back.
    const unsigned long long seed = round % 4 >= 2 ? 0 : random() | 1u;
    SCOPED_TRACE("round " + std::to_string(round) + ", cut after " + std::to_string(afterMs) + " ms, seed " +
                 std::to_string(seed));
    const pid_t pid = spawnChild(arguments(round / 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    ASSERT_TRUE(disk.cut());
    ::kill(pid, SIGKILL);  // the machine stops with its disk
    waitForExit(pid);
    ASSERT_TRUE(disk.reboot(seed)) << disk.status();
    std::size_t found = 0;
    expectDiskHoldsOnlyVerifiedCopies(photos, copyRecords, sources, found);
    if (HasFatalFailure() || HasFailure()) return;
  }

  for (int import = 0; import < 5; ++import) {
    const int status = waitForExit(spawnChild(arguments(import)));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run after the cuts completes without errors";
  }
  std::size_t found = 0;
  expectDiskHoldsOnlyVerifiedCopies(photos, copyRecords, sources, found);
  EXPECT_EQ(found, 5 * sources.size());
  EXPECT_EQ(readableRecords(copyRecords), 5 * sources.size()) << "every copy has a record that holds";
}

}  // namespace
}  // namespace tavrin::testing
