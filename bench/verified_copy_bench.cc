// Verified copy of a card-like set, side by side with what a user would do instead.
//
//   build/bench/verified_copy_bench WORK_FOLDER [SCALE [CARD_FOLDER]]
//
// Makes SCALE × (200 "RAW" files of 25 MB + 200 "JPG" files of 8 MB) of random bytes in
// CARD_FOLDER (default WORK_FOLDER/card; for instance a loop-mounted file system image), then
// times, in one run, each into WORK_FOLDER:
//   1. Engine::copy of every file into an empty folder (read + hash + write, each chunk read
//      back from the device + hashed while later ones are written, fsync, move, record);
//   2. `cp -r` of the card, `cp -r` + `sync`, and `cp -r` followed by `sha256sum` of the source
//      and the copy;
//   3. the re-import of the same card (every photo a quick skip) and a no-op `rsync -a`.
// It also measures this machine's single-core SHA-256 throughput and the peak resident memory
// of this process, and prints the load average before and after. WORK_FOLDER and the card are
// emptied at the end. Prints one line per measurement, then the targets.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin::bench;

double report(const char* what, double seconds, double megabytes) {
  std::printf("%-44s %8.2f s %9.1f MB/s\n", what, seconds, megabytes / seconds);
  return seconds;
}

void printLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto [work, scale] = cardBenchArguments(argc, argv);
  const std::string cardFolder = argc > 3 ? fs::absolute(argv[3]).string() + "/card" : work + "/card";
  fs::remove_all(cardFolder);
  const int files = std::max(1, static_cast<int>(200 * scale));
  std::uint64_t state = kRandomCardSeed;
  const RandomCard card = makeRandomCard(cardFolder, files, 25 * kMB, 8 * kMB, state);
  printLoad("before");
  const std::vector<tavrin::Photo>& photos = card.photos;
  const double totalMB = card.megabytes;
  std::printf("card: %zu files, %.0f MB\n", photos.size(), totalMB);
  const double shaSpeed = sha256MBPerSecond();
  std::printf("%-44s %20.1f MB/s\n", "single-core SHA-256 (OpenSSL)", shaSpeed);

  // Each timed step starts with no dirty pages left by the one before it.
  tavrin::Engine engine(work + "/store");
  const double rssBefore = peakResidentMB();
  runShell("sync");
  auto start = Clock::now();
  // On a thread of its own, as import jobs run.
  std::thread([&] {
    for (const auto& photo : photos) engine.copy(photo, work + "/verified", std::nullopt);
  }).join();
  const double copySeconds = secondsSince(start);
  report("Engine::copy (verified from the device, durable)", copySeconds, totalMB);
  std::printf("%-44s %20.2f x SHA-256\n", "  verified copy speed", totalMB / copySeconds / shaSpeed);
  std::printf("%-44s %17.1f MB (%.1f MB before copying)\n", "  peak resident memory", peakResidentMB(), rssBefore);

  runShell("sync");
  start = Clock::now();
  runShell("cp -r '" + cardFolder + "' '" + work + "/cp'");
  report("cp -r", secondsSince(start), totalMB);
  runShell("sync");
  start = Clock::now();
  runShell("cp -r '" + cardFolder + "' '" + work + "/cpsync' && sync");
  const double syncSeconds = report("cp -r + sync", secondsSince(start), totalMB);
  runShell("sync");
  start = Clock::now();
  runShell("cp -r '" + cardFolder + "' '" + work + "/cpsum' && find '" + cardFolder + "' '" + work +
           "/cpsum' -type f -exec sha256sum {} + >/dev/null");
  const double sumSeconds = report("cp -r + sha256sum of source and copy", secondsSince(start), totalMB);

  // Three alternating rounds each; the best of each is reported.
  runShell("rsync -a '" + cardFolder + "/' '" + work + "/rsync/' && sync");
  double skipSeconds = 1e9, rsyncSeconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    for (const auto& photo : photos)
      if (engine.copy(photo, work + "/verified", std::nullopt)) return 1;
    skipSeconds = std::min(skipSeconds, secondsSince(start));
    start = Clock::now();
    runShell("rsync -a '" + cardFolder + "/' '" + work + "/rsync/'");
    rsyncSeconds = std::min(rsyncSeconds, secondsSince(start));
  }
  std::printf("%-44s %8.3f s\n", "re-import (all quick skips), best of 3", skipSeconds);
  std::printf("%-44s %8.3f s\n", "rsync -a, nothing to do, best of 3", rsyncSeconds);
  std::printf("%-44s %17.1f MB\n", "peak resident memory at the end", peakResidentMB());
  printLoad("after");
  std::printf("%-44s %17.2f x (target at least 0.8)\n", "verified copy pace / (cp -r + sync)",
              syncSeconds / copySeconds);
  std::printf("%-44s %17.2f x (target at least 2.5)\n", "(cp -r + sha256sum) / verified copy",
              sumSeconds / copySeconds);
  fs::remove_all(work);
  fs::remove_all(cardFolder);
  return 0;
}
