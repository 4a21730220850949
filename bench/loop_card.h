// The card of the import benchmarks as a card reader gives it: an ext4 image of random photos
// attached read-only to a loop device in direct-I/O mode (the image's own page cache is never
// used, as a card reader has none), with the helpers those benchmarks share: the shell, the
// page cache dropped, the load average, medians and the completion sound of a driver's job.
// Needs root. Benchmarks run on one thread.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/driver_process.h"

namespace tavrin::bench {

[[noreturn]] void fail(const std::string& message);
std::string shellQuoted(const std::string& text);
// The command's standard output without its last line feeds; exits the benchmark on failure.
std::string commandOutput(const std::string& command);
// `sync`, then the page cache, dentries and inodes dropped: a cold start for every contender.
void dropCaches();
std::string loadAverage();
double median(std::vector<double> values);
// Reads the driver's lines until the completion sound of job `id`; exits after ten minutes.
void waitForSound(tavrin::testing::DriverProcess& driver, const std::string& id);

struct CardShape {
  std::string name;
  int count;
  std::size_t rawSize;
  std::size_t jpgSize;
};

// Made in `work` and mounted read-only for as long as this lives.
class MountedCard {
 public:
  MountedCard(const std::string& work, const CardShape& shape);
  ~MountedCard();
  MountedCard(const MountedCard&) = delete;
  MountedCard& operator=(const MountedCard&) = delete;

  const std::string& path() const { return mount_; }
  const RandomCard& card() const { return card_; }
  // Bytes read from the card's device since it was attached (/sys/block/loopN/stat).
  std::int64_t bytesRead() const;

 private:
  std::string mount_;
  std::string device_;
  RandomCard card_;
};

}  // namespace tavrin::bench
