// A long session through one running driver: the same card imported again and again by two jobs
// at once, with scans and folder comparisons in between and while the jobs run; the driver's
// resident memory and open file descriptors after every round.
//
//   build/bench/soak_bench WORK_FOLDER [ROUNDS] [PAIRS]     # defaults: 50, 1000 (2,000 photos)
//
// The card (WORK_FOLDER/card/DCIM/100CANON) holds PAIRS shots as a JPG and a CR2 each, copies of
// small camera files from the fixtures ($TAVRIN_FIXTURES, else ../shared/fixtures beside the
// source tree) with a different tail each, so every photo has its own digest and real metadata
// to read. Before the rounds the card is imported once into a library folder.
// Each round: the two destinations are emptied; "scan" of the card with metadata and tags;
// "start" into each destination; while both jobs run, "status" of each, "scan-status", a "scan"
// of the library and a "compare-scan" of its RAW and JPG folders, over and over; after both
// completion sounds, each job must have copied every photo without an error, and "compare-scan"
// of the first destination must match every pair. Then the driver's VmRSS and the count of
// /proc/PID/fd are taken. Prints a line per round, a table every 5 rounds, the trend of both
// (least squares over the rounds after the first five, and over the second half) and the number
// of failures; exits 1 on any failure. WORK_FOLDER is emptied at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver_process.h"

namespace {

namespace fs = std::filesystem;
using tavrin::testing::DriverProcess;
using tavrin::testing::Json;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path fixtures() {
  if (const char* folder = std::getenv("TAVRIN_FIXTURES")) return folder;
  return TAVRIN_FIXTURES_DIR;
}

// PAIRS shots, IMG_NNNNN.JPG and IMG_NNNNN.CR2, from camera files with their own tails.
void makeCard(const fs::path& folder, int pairs) {
  const std::vector<std::string> jpgs = {"jpg/exiv2-canon-eos-300d.jpg", "jpg/Canon_40D.jpg", "jpg/exiv2-bug876.jpg",
                                         "jpg/nikon_nef_d5600.jpg"};
  std::vector<std::string> jpgBytes;
  for (const std::string& name : jpgs) jpgBytes.push_back(readFile(fixtures() / name));
  const std::string raw = readFile(fixtures() / "raw/CanonRaw.cr2");
  if (raw.empty() || std::any_of(jpgBytes.begin(), jpgBytes.end(), [](const std::string& b) { return b.empty(); })) {
    std::fprintf(stderr, "no camera fixtures in %s (set TAVRIN_FIXTURES)\n", fixtures().c_str());
    std::exit(2);
  }
  fs::create_directories(folder);
  for (int i = 0; i < pairs; ++i) {
    const std::string stem = "IMG_" + std::to_string(10000 + i);
    const std::string tail = "\n" + stem + std::string(64 + i % 512, '.');
    std::ofstream(folder / (stem + ".JPG"), std::ios::binary) << jpgBytes[i % jpgBytes.size()] << tail;
    std::ofstream(folder / (stem + ".CR2"), std::ios::binary) << raw << tail;
  }
}

// The job puts the card's photos into a folder of their own under the destination, with RAW and
// JPG folders in it.
fs::path cardFolderIn(const fs::path& destination) {
  for (const auto& entry : fs::directory_iterator(destination))
    if (entry.is_directory()) return entry.path();
  return destination / "missing";
}

Json compareMessage(const fs::path& destination) {
  const fs::path folder = cardFolderIn(destination);
  return {{"command", "compare-scan"}, {"rawPath", (folder / "RAW").string()}, {"jpgPath", (folder / "JPG").string()}};
}

struct Sample {
  long rssKB = 0;
  long fds = 0;
};

Sample sample(pid_t pid) {
  Sample taken;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) taken.rssKB = std::atol(line.c_str() + 6);
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++taken.fds;
  return taken;
}

// Least-squares slope of values[from..] per round.
double slope(const std::vector<double>& values, std::size_t from) {
  const std::size_t n = values.size() - from;
  if (n < 2) return 0;
  double meanX = 0, meanY = 0;
  for (std::size_t i = from; i < values.size(); ++i) {
    meanX += static_cast<double>(i);
    meanY += values[i];
  }
  meanX /= static_cast<double>(n);
  meanY /= static_cast<double>(n);
  double covariance = 0, variance = 0;
  for (std::size_t i = from; i < values.size(); ++i) {
    covariance += (static_cast<double>(i) - meanX) * (values[i] - meanY);
    variance += (static_cast<double>(i) - meanX) * (static_cast<double>(i) - meanX);
  }
  return covariance / variance;
}

class Session {
 public:
  Session(DriverProcess& driver) : driver_(driver) {}

  // The reply's value; a failure counted (and printed) when it is an error.
  Json call(const Json& message, const std::string& what) {
    const Json reply = driver_.request(message, "s" + std::to_string(++seq_));
    collectSounds();
    if (!reply.contains("value")) {
      fail(what + ": " + reply.dump().substr(0, 300));
      return nullptr;
    }
    return reply["value"];
  }

  // Waits (reading lines) for the completion sound of the job; false after `limit`.
  bool waitForSound(const std::string& id, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!sounds_.count(id)) {
      if (Clock::now() > deadline) return false;
      const auto line = driver_.readLine(std::chrono::seconds(1));
      if (!line) continue;
      const Json parsed = Json::parse(*line, nullptr, false);
      if (parsed.is_object() && parsed.value("event", "") == "sound") sounds_.insert(parsed.value("id", ""));
    }
    return true;
  }

  bool sounded(const std::string& id) {
    collectSounds();
    return sounds_.count(id) > 0;
  }

  void fail(const std::string& why) {
    ++failures;
    std::fprintf(stderr, "FAILURE: %s\n", why.c_str());
  }

  int failures = 0;

 private:
  void collectSounds() {
    for (const Json& line : driver_.others)
      if (line.is_object() && line.value("event", "") == "sound") sounds_.insert(line.value("id", ""));
    driver_.others.clear();
  }

  DriverProcess& driver_;
  long seq_ = 0;
  std::set<std::string> sounds_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [ROUNDS] [PAIRS]\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 50);
  const int pairs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 1000);
  const int photos = 2 * pairs;
  fs::remove_all(work);
  const fs::path card = work / "card";
  makeCard(card / "DCIM/100CANON", pairs);
  fs::create_directories(work / "home");
  const fs::path library = work / "library";
  const fs::path destinations[2] = {work / "dest-a", work / "dest-b"};
  fs::create_directories(library);

  std::vector<Sample> samples;
  std::vector<double> roundSeconds;
  int failures = 0;
  {
    DriverProcess driver((work / "home").string(),
                         {"--data", (work / "data").string(), "--config", (work / "config").string()});
    Session session(driver);
    const pid_t pid = driver.pid();
    const Json scanMessage = {{"command", "scan"}, {"paths", {card.string()}}, {"metadata", true}, {"tags", true}};
    const Json firstScan = session.call(scanMessage, "scan of the card");
    if (!firstScan.is_array() || firstScan.size() != static_cast<std::size_t>(photos)) {
      std::fprintf(stderr, "the scan found %s\n", firstScan.dump().substr(0, 300).c_str());
      return 1;
    }
    // The library the comparisons and scans run on while the jobs copy.
    const Json libraryStart = session.call(
        {{"command", "start"}, {"files", firstScan}, {"destination", library.string()}}, "start into the library");
    if (libraryStart.is_null() || !session.waitForSound(libraryStart["id"], std::chrono::minutes(10))) return 1;
    const Sample before = sample(pid);
    std::printf("%d rounds, %d photos (%d pairs of JPG and CR2), driver pid %d\n", rounds, photos, pairs, pid);
    std::printf("before the rounds: VmRSS %ld KB, %ld open fds\n", before.rssKB, before.fds);

    for (int round = 1; round <= rounds; ++round) {
      const auto begin = Clock::now();
      for (const fs::path& destination : destinations) {
        fs::remove_all(destination);
        fs::create_directories(destination);
      }
      const Json scanned = session.call(scanMessage, "scan of the card");
      if (!scanned.is_array() || scanned.size() != static_cast<std::size_t>(photos)) {
        session.fail("round " + std::to_string(round) + ": the scan found " + scanned.dump().substr(0, 200));
        continue;
      }
      std::string ids[2];
      for (int job = 0; job < 2; ++job) {
        const Json started = session.call(
            {{"command", "start"}, {"files", scanned}, {"destination", destinations[job].string()}}, "start");
        if (started.is_object()) ids[job] = started.value("id", "");
      }
      // Everything else the page does while the jobs run.
      int interleaved = 0;
      while (!(ids[0].empty() || session.sounded(ids[0])) || !(ids[1].empty() || session.sounded(ids[1]))) {
        for (const std::string& id : ids)
          if (!id.empty()) session.call({{"command", "status"}, {"id", id}}, "status");
        session.call({{"command", "scan-status"}}, "scan-status");
        if (interleaved % 4 == 0) {
          const Json listed = session.call(
              {{"command", "scan"}, {"paths", {library.string()}}, {"metadata", true}, {"tags", true}}, "scan");
          if (!listed.is_array() || listed.size() != static_cast<std::size_t>(photos))
            session.fail("the library scan found " + listed.dump().substr(0, 200));
          const Json compared = session.call(compareMessage(library), "compare-scan");
          if (!compared.is_object() || compared.value("matchedCount", -1) != pairs)
            session.fail("the library comparison: " + compared.dump().substr(0, 200));
        }
        ++interleaved;
        if (secondsSince(begin) > 1800) {
          session.fail("round " + std::to_string(round) + ": the jobs did not end in 30 minutes");
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      for (int job = 0; job < 2; ++job) {
        if (ids[job].empty()) continue;
        const Json progress = session.call({{"command", "status"}, {"id", ids[job]}}, "status");
        if (!progress.is_object() || progress.value("running", true) || progress.value("copied", -1) != photos ||
            !progress.value("errors", Json::array()).empty())
          session.fail("round " + std::to_string(round) + " job " + std::to_string(job) + ": " +
                       progress.dump().substr(0, 300));
      }
      const Json compared = session.call(compareMessage(destinations[0]), "compare-scan");
      if (!compared.is_object() || compared.value("matchedCount", -1) != pairs)
        session.fail("round " + std::to_string(round) + " comparison: " + compared.dump().substr(0, 200));
      samples.push_back(sample(pid));
      roundSeconds.push_back(secondsSince(begin));
      std::printf("round %2d: %6.1f s, %4d polls meanwhile, VmRSS %7ld KB, %3ld fds, failures %d\n", round,
                  roundSeconds.back(), interleaved, samples.back().rssKB, samples.back().fds, session.failures);
      if (round % 5 == 0 || round == rounds) {
        std::printf("\n| round | VmRSS (KB) | open fds |\n|---|---|---|\n| 0 | %ld | %ld |\n", before.rssKB,
                    before.fds);
        for (std::size_t i = 0; i < samples.size(); ++i)
          if ((i + 1) % 5 == 0 || i + 1 == samples.size())
            std::printf("| %zu | %ld | %ld |\n", i + 1, samples[i].rssKB, samples[i].fds);
        std::printf("\n");
      }
    }
    failures = session.failures;
    driver.closeInput();
    driver.readAll(std::chrono::minutes(5));
    const int status = driver.wait();
    if (status != 0) {
      std::fprintf(stderr, "the driver exited with %d\n", status);
      ++failures;
    }
  }

  std::vector<double> rss, fds;
  for (const Sample& taken : samples) {
    rss.push_back(static_cast<double>(taken.rssKB));
    fds.push_back(static_cast<double>(taken.fds));
  }
  if (!samples.empty()) {
    const auto [rssLow, rssHigh] = std::minmax_element(rss.begin(), rss.end());
    const auto [fdLow, fdHigh] = std::minmax_element(fds.begin(), fds.end());
    const std::size_t from = std::min<std::size_t>(5, samples.size() - 1);
    std::printf("VmRSS: %.0f to %.0f KB, trend after round %zu: %+.1f KB per round\n", *rssLow, *rssHigh, from,
                slope(rss, from));
    std::printf("open fds: %.0f to %.0f, trend after round %zu: %+.3f per round\n", *fdLow, *fdHigh, from,
                slope(fds, from));
    // The first rounds fill the allocator's arenas and the caches; a leak goes on in the second half.
    const std::size_t half = samples.size() / 2;
    std::printf("second half (after round %zu): VmRSS %+.1f KB per round, open fds %+.3f per round\n", half,
                slope(rss, half), slope(fds, half));
    std::vector<double> sorted = roundSeconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("round time: median %.1f s, slowest %.1f s\n", sorted[sorted.size() / 2], sorted.back());
  }
  std::printf("failures: %d\n", failures);
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
