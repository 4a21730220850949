// The re-import of an already imported card through the running driver, beside a no-op
// `rsync -a` of the same card.
//
//   build/bench/reimport_bench WORK_FOLDER [PHOTOS] [ROUNDS]     # defaults: 5000, 5
//
// Makes PHOTOS small "JPG" photos of 20 KB of random bytes in WORK_FOLDER/card/DCIM/100CANON,
// starts tavrin-bridge with its data, config and home inside WORK_FOLDER, scans the card and
// imports it once (not timed), and `rsync -a`s it once into another folder. Then, ROUNDS times
// and alternating: "start" of the same import, timed from writing the message to reading the
// job's completion sound (every photo a quick skip, the final pass over the destination and
// the job's files included), and `rsync -a` of the card onto its copy, which finds nothing to
// do. Prints the best and the median of each and their ratio, and beside them the processor
// time each spent (the driver's, read from /proc; rsync's three processes'), which a loaded
// machine disturbs far less than the elapsed time. WORK_FOLDER is emptied at the end.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver_process.h"

namespace {

namespace fs = std::filesystem;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void makeCard(const fs::path& folder, int photos) {
  fs::create_directories(folder);
  std::mt19937_64 random(7);
  std::string bytes(20 * 1000, '\0');
  for (int i = 0; i < photos; ++i) {
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(folder / ("IMG_" + std::to_string(10000 + i) + ".JPG"), std::ios::binary) << bytes;
  }
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
}

// Reads lines until the completion sound of the job; exits the bench when it does not come.
void waitForSound(DriverProcess& driver, const std::string& id) {
  while (const auto line = driver.readLine(std::chrono::minutes(5))) {
    const Json parsed = Json::parse(*line);
    if (parsed.value("event", "") == "sound" && parsed.value("id", "") == id) return;
  }
  std::fprintf(stderr, "the job %s did not end\n", id.c_str());
  std::exit(1);
}

// Starts the import and waits for its end; the job's id.
std::string importOnce(DriverProcess& driver, const Json& start) {
  const Json reply = driver.request(start, "start");
  if (!reply.contains("value")) {
    std::fprintf(stderr, "start failed: %s\n", reply.dump().c_str());
    std::exit(1);
  }
  const std::string id = reply["value"]["id"];
  waitForSound(driver, id);
  return id;
}

// The processor time (user and system) of the running driver, a child of this process.
double driverSeconds() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(tavrin-bridge)") == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long parent = 0;
    double user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
      if (index == 4) parent = std::stol(field);
      if (index == 14) user = std::stod(field);
      if (index == 15) {
        system = std::stod(field);
        break;
      }
    }
    if (parent == ::getpid()) return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return 0;
}

double childrenSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Times {
  std::vector<double> seconds;
  double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [PHOTOS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const int photos = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
  fs::remove_all(work);
  const fs::path card = work / "card";
  makeCard(card / "DCIM/100CANON", photos);
  fs::create_directories(work / "home");
  fs::create_directories(work / "dest");
  const std::string rsync = "rsync -a '" + card.string() + "/' '" + (work / "rsync").string() + "/'";
  int status = 0;
  {
    DriverProcess driver((work / "home").string(),
                         {"--data", (work / "data").string(), "--config", (work / "config").string()});
    const Json scanned = driver.request({{"command", "scan"}, {"paths", {card.string()}}}, "scan")["value"];
    if (!scanned.is_array() || scanned.size() != static_cast<std::size_t>(photos)) {
      std::fprintf(stderr, "the scan found %s\n", scanned.dump().substr(0, 200).c_str());
      return 1;
    }
    const Json start = {{"command", "start"}, {"files", scanned}, {"destination", (work / "dest").string()}};
    importOnce(driver, start);
    run(rsync + " && sync");

    Times job, plain, jobCpu, plainCpu;
    for (int round = 0; round < rounds; ++round) {
      auto begin = Clock::now();
      const double driverBefore = driverSeconds();
      const std::string id = importOnce(driver, start);
      job.seconds.push_back(secondsSince(begin));
      jobCpu.seconds.push_back(driverSeconds() - driverBefore);
      const Json progress = driver.request({{"command", "status"}, {"id", id}}, "status")["value"];
      if (progress.value("skipped", -1) != photos || progress.value("copied", -1) != 0) {
        std::fprintf(stderr, "the re-import did not skip every photo: %s\n", progress.dump().c_str());
        status = 1;
      }
      begin = Clock::now();
      const double rsyncBefore = childrenSeconds();
      run(rsync);
      plain.seconds.push_back(secondsSince(begin));
      plainCpu.seconds.push_back(childrenSeconds() - rsyncBefore);
    }
    std::printf("%d photos of 20 KB, %d rounds\n", photos, rounds);
    std::printf("%-50s %8.3f s (median %.3f s)\n", "re-import through tavrin-bridge, start to end", job.best(),
                job.median());
    std::printf("%-50s %8.3f s (median %.3f s)\n", "rsync -a, nothing to do", plain.best(), plain.median());
    std::printf("%-50s %8.2f (median %.2f; target at most 1.5)\n", "ratio", job.best() / plain.best(),
                job.median() / plain.median());
    std::printf("%-50s %8.3f s (median %.3f s)\n", "processor time, the driver per re-import", jobCpu.best(),
                jobCpu.median());
    std::printf("%-50s %8.3f s (median %.3f s)\n", "processor time, rsync", plainCpu.best(), plainCpu.median());
    driver.closeInput();
    driver.readAll();
    driver.wait();
  }
  fs::remove_all(work);
  return status;
}
