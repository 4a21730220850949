// Round trip of "scan-status" through the real tavrin-bridge while an import job copies.
//
//   build/bench/driver_status_bench WORK_FOLDER [FILES] [REQUESTS]
//
// Makes FILES (default 400) "JPG" files of 1 MB of random bytes in WORK_FOLDER/card, starts the
// driver with its data, config and home inside WORK_FOLDER, starts an import of the card, then
// sends REQUESTS (default 2000) "scan-status" messages one after another, each after the reply
// to the one before, and prints the median, 99th percentile and worst round trip. It checks
// that the import still ran after the last request, so every sample was taken under load.
// WORK_FOLDER is emptied at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/driver_process.h"

namespace {

namespace fs = std::filesystem;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;
using Clock = std::chrono::steady_clock;

void makeCard(const fs::path& card, int files) {
  fs::create_directories(card);
  std::mt19937_64 random(42);
  std::string bytes(1000 * 1000, '\0');
  for (int i = 0; i < files; ++i) {
    for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
      const std::uint64_t word = random();
      std::memcpy(bytes.data() + j, &word, 8);
    }
    std::ofstream(card / ("IMG_" + std::to_string(10000 + i) + ".JPG"), std::ios::binary) << bytes;
  }
}

double percentile(std::vector<double> sorted, double fraction) {
  const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * sorted.size()));
  return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [FILES] [REQUESTS]\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const int files = argc > 2 ? std::atoi(argv[2]) : 400;
  const int requests = argc > 3 ? std::atoi(argv[3]) : 2000;
  fs::remove_all(work);
  makeCard(work / "card", files);
  fs::create_directories(work / "home");
  fs::create_directories(work / "dest");
  int status = 0;
  {
    DriverProcess driver((work / "home").string(),
                         {"--data", (work / "data").string(), "--config", (work / "config").string()});
    const Json photos = driver.request({{"command", "scan"}, {"paths", {(work / "card").string()}}})["value"];
    const Json started =
        driver.request({{"command", "start"}, {"files", photos}, {"destination", (work / "dest").string()}}, "start");
    if (!started.contains("value")) {
      std::fprintf(stderr, "start failed: %s\n", started.dump().c_str());
      return 1;
    }
    const std::string id = started["value"]["id"];
    std::vector<double> milliseconds;
    milliseconds.reserve(static_cast<std::size_t>(requests));
    for (int i = 0; i < requests; ++i) {
      const auto begin = Clock::now();
      const Json reply = driver.request({{"command", "scan-status"}}, i);
      milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      if (!reply.contains("value")) status = 1;
    }
    const Json progress = driver.request({{"command", "status"}, {"id", id}}, "status")["value"];
    driver.request({{"command", "stop"}, {"id", id}}, "stop");
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("scan-status round trip over %d requests during an import of %d files of 1 MB:\n", requests, files);
    std::printf("  median %.3f ms, p99 %.3f ms, worst %.3f ms\n", percentile(milliseconds, 0.5),
                percentile(milliseconds, 0.99), milliseconds.back());
    std::printf("  import after the last request: running %s, done %lld of %lld\n",
                progress.value("running", false) ? "true" : "false", static_cast<long long>(progress.value("done", 0)),
                static_cast<long long>(progress.value("total", 0)));
    if (!progress.value("running", false)) {
      std::printf("  the import ended before the last request: use more FILES\n");
      status = 1;
    }
    driver.closeInput();
    driver.readAll();
    driver.wait();
  }
  fs::remove_all(work);
  return status;
}
