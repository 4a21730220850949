// Import jobs beside the plain verified copy of the same photos.
//
//   build/bench/import_job_bench WORK_FOLDER [SCALE]
//
// Two cards of random bytes are made in WORK_FOLDER: 1,000 small "JPG" photos of 100 KB, and
// SCALE × (200 "RAW" files of 25 MB + 200 "JPG" files of 8 MB). For each card, in one run:
//   1. Engine::copy of every photo into an empty folder, one after another on one thread;
//   2. an import job (Engine::start) of the same photos into another empty folder, timed from
//      start to its completion callback, the final pass (scan of the destination, archive
//      entry, "last-job.json") included;
//   3. the same job with "verifySource": each source read again from the device (its pages
//      dropped first) after its copy is verified, the cost of catching a reader that garbles.
// All run twice, alternating, into new folders; the better time of each is reported. Each
// step starts with the card read once (so both read it from the page cache) and no dirty pages.
// Reported as photos per second and MB/s, and the job's cost per photo on top of the plain
// copy. WORK_FOLDER is emptied at the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"
#include "engine/import/import_plan.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin::bench;

struct Card : RandomCard {
  std::string name;
};

Card makeCard(const std::string& work, const std::string& name, int count, std::size_t rawSize, std::size_t jpgSize,
              std::uint64_t& state) {
  return Card{makeRandomCard(work + "/" + name, count, rawSize, jpgSize, state), name};
}

void settle(const Card& card) { runShell("find '" + card.root + "' -type f -exec cat {} + >/dev/null && sync"); }

void report(const char* what, double seconds, const Card& card) {
  const double photos = static_cast<double>(card.photos.size());
  std::printf("  %-34s %8.2f s %9.1f photos/s %9.1f MB/s\n", what, seconds, photos / seconds, card.megabytes / seconds);
}

double timeCopies(const std::string& work, const Card& card, int round) {
  const std::string tag = card.name + "-" + std::to_string(round);
  tavrin::Engine engine(work + "/store-copy-" + tag);
  settle(card);
  const auto start = Clock::now();
  // On a thread of its own, as the job's copies run.
  std::thread([&] {
    for (const auto& photo : card.photos) engine.copy(photo, work + "/copied-" + tag, std::nullopt);
  }).join();
  return secondsSince(start);
}

double timeJob(const std::string& work, const Card& card, int round, bool verifySource) {
  const std::string tag = card.name + "-" + std::to_string(round) + (verifySource ? "-reread" : "");
  auto engine = std::make_shared<tavrin::Engine>(work + "/store-job-" + tag);
  tavrin::ImportRequest request;
  request.photos = card.photos;
  request.verifySource = verifySource;
  request.destination = work + "/imported-" + tag;
  fs::create_directories(request.destination);
  auto ended = std::make_shared<std::promise<tavrin::Progress>>();
  engine->setOnCompletion([ended](const tavrin::Progress& final) { ended->set_value(final); });
  settle(card);
  const auto start = Clock::now();
  engine->start(request);
  const tavrin::Progress final = ended->get_future().get();
  const double seconds = secondsSince(start);
  if (final.copied != static_cast<std::int64_t>(card.photos.size()) || !final.errors.empty()) {
    std::fprintf(stderr, "the job copied %lld of %zu photos\n", static_cast<long long>(final.copied),
                 card.photos.size());
    std::exit(1);
  }
  engine->setOnCompletion(nullptr);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto [work, scale] = cardBenchArguments(argc, argv);

  std::uint64_t state = kRandomCardSeed;
  const Card cards[] = {
      makeCard(work, "small", 1000, 0, 100 * 1000, state),
      makeCard(work, "card", std::max(1, static_cast<int>(200 * scale)), 25 * kMB, 8 * kMB, state),
  };
  for (const Card& card : cards) {
    std::printf("%s: %zu photos, %.0f MB\n", card.name.c_str(), card.photos.size(), card.megabytes);
    // Two alternating rounds, each into new folders; the better of each is reported, so
    // write-back left over from one step weighs on both kinds alike.
    double copySeconds = 1e9, jobSeconds = 1e9, rereadSeconds = 1e9;
    for (int round = 0; round < 2; ++round) {
      copySeconds = std::min(copySeconds, timeCopies(work, card, round));
      jobSeconds = std::min(jobSeconds, timeJob(work, card, round, false));
      rereadSeconds = std::min(rereadSeconds, timeJob(work, card, round, true));
    }
    report("Engine::copy, one after another", copySeconds, card);
    report("import job", jobSeconds, card);
    report("import job, source read again", rereadSeconds, card);
    std::printf("  %-34s %8.2f x the job without it\n", "cost of reading the source again", rereadSeconds / jobSeconds);
    std::printf("  %-34s %8.2f ms per photo (copy alone %.2f ms)\n", "job overhead",
                (jobSeconds - copySeconds) * 1000 / static_cast<double>(card.photos.size()),
                copySeconds * 1000 / static_cast<double>(card.photos.size()));
  }
  std::printf("%-36s %8.1f MB\n", "peak resident memory", peakResidentMB());
  fs::remove_all(work);
  return 0;
}
