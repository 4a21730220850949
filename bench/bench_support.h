// What every benchmark here needs: a clock, the process's peak memory, shell commands run
// beside the engine, random files, and this machine's single-core SHA-256 speed.
// Not thread-safe (writeRandomFile reuses one buffer); benchmarks run on one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/records.h"

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMB = 1000 * 1000;

double secondsSince(Clock::time_point start);

// Peak resident memory of this process so far, in MB (2^20 bytes).
double peakResidentMB();
// The same of another process (its VmHWM), while it runs. Not a child's `ru_maxrss`: a child
// forked from a large parent counts the parent's pages until its exec.
double peakResidentMBOf(int pid);

// Runs the command with /bin/sh and exits the benchmark if it fails.
void runShell(const std::string& command);

// A file of pseudo-random bytes (xorshift from state, which moves on), written 4 MiB at a time.
void writeRandomFile(const std::string& path, std::size_t size, std::uint64_t& state);

// A camera card of random bytes: ROOT/DCIM/100CANON/IMG_1000.CR3, IMG_1000.JPG, ... with count
// photos of each kind whose size is not zero, their source root set to the card.
struct RandomCard {
  std::string root;
  std::vector<Photo> photos;
  double megabytes = 0;
};
RandomCard makeRandomCard(const std::string& root, int count, std::size_t rawSize, std::size_t jpgSize,
                          std::uint64_t& state);

// The copy benchmarks' command line, WORK_FOLDER [SCALE]: exits with the usage line when the
// folder is missing, and empties the folder for a fresh card.
struct CardBenchArguments {
  std::string work;  // absolute
  double scale = 1.0;
};
CardBenchArguments cardBenchArguments(int argc, char** argv);
// The seed the copy benchmarks' random cards start from.
inline constexpr std::uint64_t kRandomCardSeed = 88172645463325252ull;

// OpenSSL's SHA-256 over an in-memory buffer for two seconds, in MB/s.
double sha256MBPerSecond();

}  // namespace tavrin::bench
