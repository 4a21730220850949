// "verify-folder" over a card-like import destination, beside `sha256sum -c` of the same
// manifest and `cat` of the same files to /dev/null (the disk's pace).
//
//   build/bench/verify_folder_bench WORK_FOLDER [SCALE]
//
// Makes SCALE × (200 "RAW" files of 25 MB + 200 "JPG" files of 8 MB) of random bytes in
// WORK_FOLDER/card and imports them with an import job into WORK_FOLDER/dest, which leaves the
// manifest there; the card is then removed. Then, in one run, each after `sync` and a dropped
// page cache (root only): three rounds of "verify-folder" through the real tavrin-bridge
// (followed with "status" every 20 ms until it ends) and `cat` of the listed files to
// /dev/null in turns, then `sha256sum -c` of the manifest in the folder once. Prints each
// round, the medians, the ratios to `cat` and to the larger of `cat` and SHA-256 of the bytes on
// two processors (the single-core rate doubled), the peak resident memory of the tavrin-bridge
// process and the load average before and after.
// WORK_FOLDER is emptied at the end.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/atomic_file.h"
#include "engine/engine.h"
#include "engine/import/import_manifest.h"
#include "tests/driver_process.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin::bench;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "verify_folder_bench: %s\n", message.c_str());
  std::exit(1);
}

// Drops the page cache after writing out dirty pages; false when the kernel refuses (not root).
bool dropCaches() {
  runShell("sync");
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  control.flush();
  return static_cast<bool>(control);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

void importCard(const RandomCard& card, const std::string& work, const std::string& destination) {
  tavrin::Engine engine(work + "/store");
  tavrin::ImportRequest request;
  request.photos = card.photos;
  request.destination = destination;
  auto ended = std::make_shared<std::promise<tavrin::Progress>>();
  engine.setOnCompletion([ended](const tavrin::Progress& final) { ended->set_value(final); });
  engine.start(request);
  const tavrin::Progress final = ended->get_future().get();
  engine.setOnCompletion(nullptr);
  if (!final.errors.empty()) fail("the import failed: " + final.errors.front());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto [work, scale] = cardBenchArguments(argc, argv);
  const int files = std::max(1, static_cast<int>(200 * scale));
  std::uint64_t state = kRandomCardSeed;
  const RandomCard card = makeRandomCard(work + "/card", files, 25 * kMB, 8 * kMB, state);
  const std::string destination = work + "/dest";
  fs::create_directories(destination);
  importCard(card, work, destination);
  fs::remove_all(work + "/card");

  const std::string manifestText = tavrin::readWholeFile(destination + "/" + tavrin::kManifestName);
  const tavrin::Manifest manifest = tavrin::parseManifest(manifestText);
  if (manifest.entries.size() != card.photos.size()) fail("the manifest does not list every photo");
  {
    std::ofstream list(work + "/list", std::ios::binary);
    for (const tavrin::ManifestEntry& entry : manifest.entries) list << entry.path << '\0';
  }
  std::printf("destination: %zu files, %.0f MB\n", manifest.entries.size(), card.megabytes);
  std::printf("load average before: %s\n", loadAverage().c_str());

  // "verify-folder" through the driver, started before the cache is dropped so that only the
  // verification is timed.
  double driverPeakMB = 0;
  const auto timeVerification = [&] {
    DriverProcess driver(work + "/home", {"--data", work + "/data", "--config", work + "/config"});
    if (driver.request({{"command", "app-info"}}).contains("error")) fail("the driver does not answer");
    if (!dropCaches()) std::printf("(the page cache could not be dropped: not root; figures are warm)\n");
    const auto start = Clock::now();
    const Json started = driver.request({{"command", "verify-folder"}, {"path", destination}});
    if (!started.contains("value")) fail("verify-folder: " + started.dump());
    const std::string id = started["value"]["id"];
    Json progress;
    while (true) {
      progress = driver.request({{"command", "status"}, {"id", id}})["value"];
      if (!progress["running"].get<bool>()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = secondsSince(start);
    const Json& result = progress["verification"];
    if (result["intact"] != manifest.entries.size() || result["changed"] != 0 || result["missing"] != 0 ||
        result["unlisted"] != 0 || !progress["errors"].empty())
      fail("unexpected result: " + progress.dump());
    driverPeakMB = std::max(driverPeakMB, peakResidentMBOf(driver.pid()));
    driver.closeInput();
    driver.wait();
    return seconds;
  };
  // cat of the same files: what the disk gives.
  const auto timeCat = [&] {
    dropCaches();
    const auto start = Clock::now();
    runShell("cd " + quoted(destination) + " && xargs -0 cat < " + quoted(work + "/list") + " > /dev/null");
    return secondsSince(start);
  };

  // The disk's pace here swings by up to two times from one minute to the next, so the
  // verification and cat run in turns, and each round's ratio is taken from its own pair.
  // The other bound is the processors: SHA-256 of every byte at OpenSSL's single-core rate,
  // on both processors. Where the disk (or a cache below it) is faster than that, hashing is
  // the floor.
  const double hashSeconds = card.megabytes / (2 * sha256MBPerSecond());
  std::printf("SHA-256 of the bytes on two processors: %.2f s\n", hashSeconds);
  constexpr int kRounds = 3;
  std::vector<double> verifySeconds;
  std::vector<double> catSeconds;
  std::vector<double> ratios;
  std::vector<double> floorRatios;
  for (int round = 0; round < kRounds; ++round) {
    verifySeconds.push_back(timeVerification());
    catSeconds.push_back(timeCat());
    ratios.push_back(verifySeconds.back() / catSeconds.back());
    floorRatios.push_back(verifySeconds.back() / std::max(catSeconds.back(), hashSeconds));
    std::printf("round %d: verify-folder %.2f s, cat %.2f s, %.2f x cat, %.2f x the larger of cat and hashing\n",
                round + 1, verifySeconds.back(), catSeconds.back(), ratios.back(), floorRatios.back());
  }

  // sha256sum -c of the same manifest, in the folder, once: it is far behind either.
  dropCaches();
  const auto start = Clock::now();
  runShell("cd " + quoted(destination) + " && sha256sum --quiet -c " + quoted(tavrin::kManifestName));
  const double sha256sumSeconds = secondsSince(start);

  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double verifyMedian = median(verifySeconds);
  const double catMedian = median(catSeconds);
  const double megabytes = card.megabytes;
  std::printf("%-40s %8.2f s %8.1f MB/s (median of %d)\n", "verify-folder (tavrin-bridge)", verifyMedian,
              megabytes / verifyMedian, kRounds);
  std::printf("%-40s %8.2f s %8.1f MB/s (median of %d)\n", "cat > /dev/null", catMedian, megabytes / catMedian,
              kRounds);
  std::printf("%-40s %8.2f s %8.1f MB/s %6.2f x cat\n", "sha256sum -c", sha256sumSeconds, megabytes / sha256sumSeconds,
              sha256sumSeconds / catMedian);
  std::printf("%-40s %8.2f (best %.2f)\n", "verify-folder / cat, median of the rounds", median(ratios),
              *std::min_element(ratios.begin(), ratios.end()));
  std::printf("%-40s %8.2f (best %.2f; target at most 1.15)\n", "verify-folder / max(cat, hashing), median",
              median(floorRatios), *std::min_element(floorRatios.begin(), floorRatios.end()));
  std::printf("%-40s %8.2f x (target above 1)\n", "sha256sum -c / verify-folder", sha256sumSeconds / verifyMedian);
  std::printf("%-40s %8.1f MB\n", "peak resident memory of tavrin-bridge", driverPeakMB);
  std::printf("load average after: %s\n", loadAverage().c_str());
  fs::remove_all(work);
  return 0;
}
