// A verified import with a backup destination: the card (a loop device in direct-I/O mode, as
// card_import_bench makes it) copied to a main and a backup disk, each an ext4 image on a loop
// device of its own (buffered; TAVRIN_BENCH_DIRECT_DISKS=1: in direct-I/O mode), beside
// `cp -r` to both + `sync`. Counts the bytes read from the card's
// device for each, to show that one read of the card feeds both copies. Needs root.
//
//   build/bench/backup_import_bench WORK_FOLDER [ROUNDS]
//
// The card: 40 × 30 MB "RAW" + 40 × 10 MB "JPG" of random bytes. Each round, the order of
// the contenders turning, each into new folders after `sync` and a dropped page cache: "start"
// with "backupDestination" timed to its completion sound; a single-destination import for
// reference; `cp -r` to the main disk and to the backup disk, then `sync`. Prints every round,
// the medians, the pace against `cp -r` to both + `sync` (target at least 0.8) and the card
// bytes read per card byte (target 1: read once). WORK_FOLDER is emptied at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/loop_card.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin::bench;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;

// A destination disk: an ext4 image on a loop device (the ordinary buffered kind), mounted.
class Disk {
 public:
  Disk(const std::string& work, const std::string& name, std::size_t megabytes, bool direct)
      : mount_(work + "/" + name) {
    const std::string image = work + "/" + name + ".img";
    runShell("truncate -s " + std::to_string(megabytes) + "M " + shellQuoted(image));
    // Buffered by default (the host's page cache between the loop device and this machine's one
    // disk, which the two images share); TAVRIN_BENCH_DIRECT_DISKS=1 attaches them in
    // direct-I/O mode instead, every write of theirs then waiting for that disk.
    device_ =
        commandOutput(std::string("losetup -f --show") + (direct ? " --direct-io=on " : " ") + shellQuoted(image));
    runShell("mkfs.ext4 -q -F " + shellQuoted(device_));
    fs::create_directories(mount_);
    runShell("mount " + shellQuoted(device_) + " " + shellQuoted(mount_));
  }
  ~Disk() {
    std::system(("umount " + shellQuoted(mount_)).c_str());
    std::system(("losetup -d " + shellQuoted(device_)).c_str());
  }
  const std::string& path() const { return mount_; }

 private:
  std::string mount_;
  std::string device_;
};

struct Contender {
  std::string name;
  std::function<double(const std::string& main, const std::string& backup)> run;
  std::vector<double> seconds;
  std::vector<double> readPerByte;
  std::vector<double> peakMB;  // of tavrin-bridge during each round (it does nothing for cp)
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [ROUNDS]\n", argv[0]);
    return 2;
  }
  if (::geteuid() != 0) fail("needs root (loop devices, dropping the page cache)");
  const std::string work = fs::absolute(argv[1]).string();
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  fs::remove_all(work);
  fs::create_directories(work + "/home");
  {
    const CardShape shape{"modern", 40, 30 * kMB, 10 * kMB};
    const MountedCard mounted(work, shape);
    const RandomCard& card = mounted.card();
    const double cardBytes = card.megabytes * kMB;
    const std::size_t diskMB = static_cast<std::size_t>(card.megabytes) * 3 + 512;
    const bool direct = std::getenv("TAVRIN_BENCH_DIRECT_DISKS") != nullptr;
    const Disk main(work, "main", diskMB, direct);
    const Disk backup(work, "backup", diskMB, direct);
    std::printf("card: %zu files, %.0f MB, on %s; main disk %s, backup disk %s (%s loop devices)\n", card.photos.size(),
                card.megabytes, mounted.path().c_str(), main.path().c_str(), backup.path().c_str(),
                direct ? "direct-I/O" : "buffered");

    DriverProcess driver(work + "/home", {"--data", work + "/data", "--config", work + "/config"});
    Json photos = driver.request({{"command", "scan"}, {"paths", {mounted.path()}}}, "scan")["value"];
    if (!photos.is_array() || photos.size() != card.photos.size())
      fail("the scan found " + photos.dump(0).substr(0, 300));
    for (Json& photo : photos)
      photo["relativePath"] = photo["kind"].get<std::string>() + "/" + photo["name"].get<std::string>();

    const auto import = [&](const std::string& to, const std::string& backupTo) {
      Json message = {{"command", "start"}, {"files", photos}, {"destination", to}, {"relativePaths", true}};
      if (!backupTo.empty()) message["backupDestination"] = backupTo;
      const auto start = Clock::now();
      const Json reply = driver.request(message, "start");
      if (!reply.contains("value")) fail("start: " + reply.dump());
      const std::string id = reply["value"]["id"];
      waitForSound(driver, id);
      const double seconds = secondsSince(start);
      const Json progress = driver.request({{"command", "status"}, {"id", id}}, "status")["value"];
      const bool whole =
          progress.value("copied", -1) == static_cast<int>(card.photos.size()) && progress["errors"].empty() &&
          (backupTo.empty() ||
           (progress["backup"].value("copied", -1) == progress["copied"] && progress["backup"]["errors"].empty()));
      if (!whole) fail("the import did not copy every photo: " + progress.dump().substr(0, 600));
      return seconds;
    };
    const std::string source = shellQuoted(mounted.path());
    std::vector<Contender> contenders = {
        {"verified import, main + backup",
         [&](const std::string& to, const std::string& backupTo) { return import(to, backupTo); },
         {},
         {},
         {}},
        {"verified import, main only",
         [&](const std::string& to, const std::string&) { return import(to, ""); },
         {},
         {},
         {}},
        {"cp -r to both + sync",
         [&](const std::string& to, const std::string& backupTo) {
           const auto start = Clock::now();
           runShell("cp -r " + source + " " + shellQuoted(to) + " && cp -r " + source + " " + shellQuoted(backupTo) +
                    " && sync");
           return secondsSince(start);
         },
         {},
         {},
         {}},
    };
    std::printf("load average before: %s\n", loadAverage().c_str());
    for (int round = 0; round < rounds; ++round) {
      std::printf("round %d:", round + 1);
      for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
        Contender& contender = contenders[(turn + static_cast<std::size_t>(round)) % contenders.size()];
        const std::string to = main.path() + "/out";
        const std::string backupTo = backup.path() + "/out";
        fs::create_directories(to);
        fs::create_directories(backupTo);
        dropCaches();
        const std::int64_t before = mounted.bytesRead();
        // The driver's peak memory from here on ("5" resets VmHWM).
        std::ofstream(("/proc/" + std::to_string(driver.pid()) + "/clear_refs").c_str()) << "5\n";
        contender.seconds.push_back(contender.run(to, backupTo));
        contender.peakMB.push_back(peakResidentMBOf(driver.pid()));
        contender.readPerByte.push_back(static_cast<double>(mounted.bytesRead() - before) / cardBytes);
        std::printf("  %s %.2f s (card read %.2fx);", contender.name.c_str(), contender.seconds.back(),
                    contender.readPerByte.back());
        fs::remove_all(to);
        fs::remove_all(backupTo);
        // The copy records of the removed copies would only be found stale; the next round
        // starts without them, as a new card does.
        fs::remove_all(work + "/data/verified-cache-v1");
      }
      std::printf("  load %s\n", loadAverage().c_str());
    }
    for (const Contender& contender : contenders)
      std::printf("%-34s %7.2f s %8.1f MB/s of card, card read %.2fx, bridge peak %.0f MB (median of %d)\n",
                  contender.name.c_str(), median(contender.seconds), card.megabytes / median(contender.seconds),
                  median(contender.readPerByte), median(contender.peakMB), rounds);
    std::printf("%-34s %7.2f x (target at least 0.8)\n", "pace / (cp -r to both + sync)",
                median(contenders[2].seconds) / median(contenders[0].seconds));
    std::printf("%-34s %7.2f x (target 1: one read feeds both)\n", "card bytes read / card bytes",
                median(contenders[0].readPerByte));
    std::printf("%-34s %7.1f MB\n", "peak resident memory of tavrin-bridge", peakResidentMBOf(driver.pid()));
    std::printf("load average after: %s\n", loadAverage().c_str());
    driver.closeInput();
    driver.readAll();
    driver.wait();
  }
  fs::remove_all(work);
  return 0;
}
