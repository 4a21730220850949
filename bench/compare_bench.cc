// The RAW/JPG folder comparison beside `find` over the same two trees, in one run.
//
//   build/bench/compare_bench [WORK_FOLDER] [FILES] [ROUNDS]   (defaults /tmp/tavrin-compare-bench, 10000, 9)
//
// Makes, once, WORK_FOLDER/RAW with FILES raw files (.CR3, .NEF, .ARW, .RAF from four cards,
// 500 to a DCIM folder) and WORK_FOLDER/JPG with as many .JPG files in the same layout; one
// stem in 40 differs between the sides, so each side has FILES/40 unpaired files. The files
// hold a few bytes: the comparison reads names and lstat only, never contents. Later runs
// reuse the trees. After one warming pass of each, times Engine::compareDirectories and
// `find RAW JPG >/dev/null` alternately ROUNDS times and prints their medians, their ratio
// (target: at most 2) and this process's peak resident memory, one line per measurement.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/error.h"
#include "engine/engine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavrin::bench::Clock;
using tavrin::bench::peakResidentMB;

struct Card {
  const char* folder;  // the card's name in the tree
  const char* maker;   // the DCIM folder suffix
  const char* prefix;  // the camera's file name prefix
  const char* raw;     // its RAW extension
};
constexpr Card kCards[] = {{"CARD_1_R5", "CANON", "IMG_", "CR3"},
                           {"CARD_2_Z8", "NIKON", "DSC_", "NEF"},
                           {"CARD_3_A7IV", "MSDCF", "DSC0", "ARW"},
                           {"CARD_4_XT5", "_FUJI", "DSCF", "RAF"}};
constexpr int kPerFolder = 500;
constexpr int kUnpairedEvery = 40;

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, "tiny photo", 10) != 10 || ::close(fd) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// Both trees, file i of each side in the same card and folder under the same stem, except
// every kUnpairedEvery-th file, whose JPG carries a suffix (a copy the camera renumbered).
void makeTrees(const std::string& work, int files) {
  fs::remove_all(work + "/RAW");
  fs::remove_all(work + "/JPG");
  const int perCard = (files + 3) / 4;
  for (int i = 0; i < files; ++i) {
    const Card& card = kCards[i / perCard];
    const int k = i % perCard;
    const std::string folder = std::string(card.folder) + "/DCIM/" + std::to_string(100 + k / kPerFolder) + card.maker;
    char number[16];
    std::snprintf(number, sizeof number, "%04d", k % 9999 + 1);
    const std::string stem = card.prefix + std::string(number);
    for (const std::string side : {"RAW", "JPG"}) {
      const std::string dir = work + "/" + side + "/" + folder;
      fs::create_directories(dir);
      const bool raw = side == "RAW";
      const std::string name = raw ? stem + "." + card.raw : stem + (i % kUnpairedEvery == 0 ? "_1" : "") + ".JPG";
      touch(dir + "/" + name);
    }
  }
  std::ofstream(work + "/trees.done") << files << "\n";
}

bool treesReady(const std::string& work, int files) {
  std::ifstream in(work + "/trees.done");
  int made = 0;
  return in >> made && made == files && fs::is_directory(work + "/RAW") && fs::is_directory(work + "/JPG");
}

// `find RAW JPG` with its output to /dev/null; seconds from spawn to exit.
double timeFind(const std::string& work) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string raw = work + "/RAW", jpg = work + "/JPG";
  const char* argv[] = {"find", raw.c_str(), jpg.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "find", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::fprintf(stderr, "cannot start find\n");
    std::exit(2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = tavrin::bench::secondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "find failed\n");
    std::exit(2);
  }
  return seconds;
}

// Seconds of one comparison; exits when the report is not the one the trees must give.
double timeCompare(tavrin::Engine& engine, const std::string& work, int files) {
  const auto start = Clock::now();
  const tavrin::DirectoryCompareReport report = engine.compareDirectories(work + "/RAW", work + "/JPG");
  const double seconds = tavrin::bench::secondsSince(start);
  const auto unpaired = static_cast<std::size_t>((files + kUnpairedEvery - 1) / kUnpairedEvery);
  if (!report.complete || report.rawCount != files || report.jpgCount != files ||
      report.matchedCount != files - static_cast<std::int64_t>(unpaired) || report.rawMissing.size() != unpaired ||
      report.jpgMissing.size() != unpaired || !report.ambiguous.empty()) {
    std::fprintf(stderr, "unexpected report: raw %lld jpg %lld matched %lld missing %zu/%zu ambiguous %zu\n",
                 static_cast<long long>(report.rawCount), static_cast<long long>(report.jpgCount),
                 static_cast<long long>(report.matchedCount), report.rawMissing.size(), report.jpgMissing.size(),
                 report.ambiguous.size());
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string work = fs::absolute(argc > 1 ? argv[1] : "/tmp/tavrin-compare-bench");
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
  if (files < kUnpairedEvery || rounds < 1) {
    std::fprintf(stderr, "usage: %s [WORK_FOLDER] [FILES >= 40] [ROUNDS >= 1]\n", argv[0]);
    return 2;
  }
  fs::create_directories(work);
  if (!treesReady(work, files)) {
    std::fprintf(stderr, "making two trees of %d files in %s\n", files, work.c_str());
    makeTrees(work, files);
  }

  tavrin::Engine engine(work + "/store");
  try {
    // One pass of each fills the dentry and inode caches for both.
    timeCompare(engine, work, files);
    timeFind(work);
    std::vector<double> ours, find;
    for (int round = 0; round < rounds; ++round) {
      // Alternate which goes first, so neither always follows the other's cache effects.
      if (round % 2 == 0) {
        ours.push_back(timeCompare(engine, work, files));
        find.push_back(timeFind(work));
      } else {
        find.push_back(timeFind(work));
        ours.push_back(timeCompare(engine, work, files));
      }
    }
    std::printf("%d + %d files, %d rounds                       median ms    best ms\n", files, files, rounds);
    std::printf("%-44s %10.1f %10.1f\n", "Engine::compareDirectories", median(ours) * 1000,
                *std::min_element(ours.begin(), ours.end()) * 1000);
    std::printf("%-44s %10.1f %10.1f\n", "find RAW JPG >/dev/null", median(find) * 1000,
                *std::min_element(find.begin(), find.end()) * 1000);
    std::printf("%-44s %10.2f (target at most 2)\n", "ratio of medians", median(ours) / median(find));
    std::printf("%-44s %10.1f MB\n", "peak resident memory", peakResidentMB());
  } catch (const tavrin::Error& error) {
    std::fprintf(stderr, "compareDirectories: %s\n", error.message().c_str());
    return 1;
  }
  return 0;
}
