// A verified import from a card read as a card reader gives it, beside `cp -r` + `sync` and
// `cp -r` + `sha256sum` of source and copy, into the same disk, and beside what the device alone
// takes for the same bytes moved (`cp -r` + `sync` with a direct read as large beside it, the
// read-back's share). Needs root.
//
//   build/bench/card_import_bench WORK_FOLDER [CARD] [ROUNDS] [EARLIER_BRIDGE]
//   # CARD: modern, small or both; EARLIER_BRIDGE: a tavrin-bridge of another build, imported
//   # with as a fourth contender in the same rounds (before/after figures under one load)
//
// For each card (modern: 40 × 30 MB "RAW" + 40 × 10 MB "JPG"; small: 1,500 × 700 KB "JPG", of
// random bytes) makes an ext4 image in WORK_FOLDER, attaches it read-only to a loop device in
// direct-I/O mode (`losetup --direct-io=on -r`: the image's own page cache is never used, as a
// card reader has none) and mounts it read-only. A running tavrin-bridge scans it once. Then
// ROUNDS times, the order of the three turning from round to round, each into a new folder
// after `sync` and a dropped page cache: "start" of the import timed to its completion sound,
// `cp -r` + `sync`, and `cp -r` + `sha256sum` of the card's files and of the copy's. Prints every
// round, the medians, the target ratios, the peak resident memory of tavrin-bridge and the load
// average before and after. WORK_FOLDER is emptied at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/loop_card.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin::bench;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;

void benchCard(const std::string& work, const CardShape& shape, int rounds, const std::string& earlier) {
  const MountedCard mounted(work, shape);
  const RandomCard& card = mounted.card();
  const std::string cardPath = mounted.path();
  std::printf("\ncard %s: %zu files, %.0f MB, on %s\n", shape.name.c_str(), card.photos.size(), card.megabytes,
              cardPath.c_str());
  DriverProcess driver(work + "/home", {"--data", work + "/data", "--config", work + "/config"});
  const Json scanned = driver.request({{"command", "scan"}, {"paths", {cardPath}}}, "scan")["value"];
  if (!scanned.is_array() || scanned.size() != card.photos.size())
    fail("the scan found " + scanned.dump(0).substr(0, 300));
  std::optional<DriverProcess> earlierDriver;
  if (!earlier.empty())
    earlierDriver.emplace(work + "/home-earlier",
                          std::vector<std::string>{"--data", work + "/data-earlier", "--config", work + "/config"},
                          std::vector<std::string>{}, earlier);

  const auto importWith = [&](DriverProcess& driver, const std::string& destination) {
    fs::create_directories(destination);
    dropCaches();
    const auto start = Clock::now();
    const Json reply =
        driver.request({{"command", "start"}, {"files", scanned}, {"destination", destination}}, "start");
    if (!reply.contains("value")) fail("start: " + reply.dump());
    const std::string id = reply["value"]["id"];
    waitForSound(driver, id);
    const double seconds = secondsSince(start);
    const Json progress = driver.request({{"command", "status"}, {"id", id}}, "status")["value"];
    if (progress.value("copied", -1) != static_cast<int>(card.photos.size()) || !progress["errors"].empty())
      fail("the import did not copy every photo: " + progress.dump().substr(0, 500));
    return seconds;
  };
  const auto import = [&](const std::string& destination) { return importWith(driver, destination); };
  const auto shell = [&](const std::string& command) {
    dropCaches();
    const auto start = Clock::now();
    runShell(command);
    return secondsSince(start);
  };
  const std::string source = shellQuoted(cardPath);
  struct Contender {
    std::string label;
    std::string name;
    std::function<double(const std::string&)> run;
    std::vector<double> seconds;
  };
  std::vector<Contender> contenders = {
      {"import", "verified import (start to its end)", import, {}},
      {"cp+sync",
       "cp -r + sync",
       [&](const std::string& to) { return shell("cp -r " + source + " " + shellQuoted(to) + " && sync"); },
       {}},
      {"cp+sha256sum",
       "cp -r + sha256sum of source and copy",
       [&](const std::string& to) {
         return shell("cp -r " + source + " " + shellQuoted(to) + " && find " + source + " " + shellQuoted(to) +
                      " -type f -exec sha256sum {} + > /dev/null");
       },
       {}},
  };
  // The device's share of the work with no import: a verified copy also reads every copy back
  // from the disk, so `cp -r` + `sync` runs beside a direct read of as many bytes there (a file
  // made once, before the rounds).
  const std::string readBackFile = work + "/read-back-stand-in";
  runShell("head -c " + std::to_string(static_cast<long long>(card.megabytes * 1e6)) + " /dev/urandom > " +
           shellQuoted(readBackFile) + " && sync");
  contenders.push_back({"floor",
                        "cp -r + sync beside a direct read as large",
                        [&](const std::string& to) {
                          return shell("(cp -r " + source + " " + shellQuoted(to) +
                                       " && sync) & dd if=" + shellQuoted(readBackFile) +
                                       " of=/dev/null bs=4M iflag=direct status=none & wait");
                        },
                        {}});
  if (earlierDriver)
    contenders.push_back({"earlier",
                          "verified import, earlier build",
                          [&](const std::string& to) { return importWith(*earlierDriver, to); },
                          {}});
  std::printf("load average before: %s\n", loadAverage().c_str());
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d:", round + 1);
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      Contender& contender = contenders[(turn + static_cast<std::size_t>(round)) % contenders.size()];
      const std::string to = work + "/out";
      contender.seconds.push_back(contender.run(to));
      std::printf("  %s %.2f s;", contender.label.c_str(), contender.seconds.back());
      fs::remove_all(to);
    }
    std::printf("  load %s\n", loadAverage().c_str());
  }
  for (const Contender& contender : contenders) {
    const double seconds = median(contender.seconds);
    std::printf("%-40s %7.2f s %8.1f MB/s (median of %d)\n", contender.name.c_str(), seconds, card.megabytes / seconds,
                rounds);
  }
  const double job = median(contenders[0].seconds);
  const bool modern = shape.rawSize > 0;
  std::printf("%-40s %7.2f x (target at least %.1f)\n", "pace / (cp -r + sync)", median(contenders[1].seconds) / job,
              modern ? 0.8 : 0.5);
  std::printf("%-40s %7.2f x (target at least %.1f)\n", "(cp -r + sha256sum) / verified import",
              median(contenders[2].seconds) / job, modern ? 2.5 : 2.0);
  std::printf("%-40s %7.2f x\n", "pace / (cp + sync beside a read as large)", median(contenders[3].seconds) / job);
  std::printf("%-40s %7.1f MB (target under 64)\n", "peak resident memory of tavrin-bridge",
              peakResidentMBOf(driver.pid()));
  if (earlierDriver) {
    std::printf("%-40s %7.2f x\n", "earlier build / this build", median(contenders[4].seconds) / job);
    std::printf("%-40s %7.1f MB\n", "peak resident memory, earlier build", peakResidentMBOf(earlierDriver->pid()));
    earlierDriver->closeInput();
    earlierDriver->readAll();
    earlierDriver->wait();
  }
  fs::remove(readBackFile);
  std::printf("load average after: %s\n", loadAverage().c_str());
  driver.closeInput();
  driver.readAll();
  driver.wait();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [modern|small|both] [ROUNDS] [EARLIER_BRIDGE]\n", argv[0]);
    return 2;
  }
  if (::geteuid() != 0) fail("needs root (loop devices, dropping the page cache)");
  const std::string work = fs::absolute(argv[1]).string();
  const std::string which = argc > 2 ? argv[2] : "both";
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
  const std::string earlier = argc > 4 ? fs::absolute(argv[4]).string() : std::string();
  fs::remove_all(work);
  fs::create_directories(work + "/home");
  fs::create_directories(work + "/home-earlier");
  const std::vector<CardShape> shapes = {{"modern", 40, 30 * kMB, 10 * kMB}, {"small", 1500, 0, 700 * 1000}};
  for (const CardShape& shape : shapes)
    if (which == "both" || which == shape.name) benchCard(work, shape, rounds, earlier);
  fs::remove_all(work);
  return 0;
}
