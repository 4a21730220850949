// Folder scan of a card-like tree, side by side with what a user would run instead.
//
//   build/bench/scan_bench WORK_FOLDER [ROUNDS]       (default 3 rounds)
//   build/bench/scan_bench --memory WORK_FOLDER
//
// The first form makes WORK_FOLDER/card once (reused while WORK_FOLDER/card.complete exists):
// 10,000 photos copied from the sample camera files of at most 1 MB, JPG and RAW alike, under
// DCIM/1NNTAVRN/ folders of 250 each, and a Lightroom-style XMP sidecar with xmp:Rating and
// xmp:Label for every fourth photo. Then, in one run, it times:
//   1. Engine::scan without metadata (the walk), beside `find CARD -type f` and beside a bare
//      loop of readdir and one fstatat per photo (the least a scan that reports sizes must do);
//   2. Engine::scan with metadata and tags on an empty scan cache (a fresh cache folder each
//      round), beside `exiftool -fast2 -json` reading the same tags from the same photos and
//      sidecars;
//   3. the same scan again on the cache the last round of step 2 filled: in the same engine,
//      which keeps the last scan's records in memory, and in a new engine, which reads the
//      entry files.
// Each side is timed cold first (sync, page cache dropped, one run; where the cache cannot be
// dropped an unmeasured run takes its place), which also warms the cache, then warm: the best
// of ROUNDS runs for the walk, find and the cached rescan, one run for the two slow sides.
// Prints one line per measurement and the ratios against the targets.
//
// The second form makes WORK_FOLDER/many once: 100,000 names for the smallest sample JPEG in 100
// folders, hard links to one copy per folder (only memory is measured, so shared inodes change
// nothing that matters), and reports this process's peak resident memory before and after one
// scan with metadata and tags on an empty cache.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/atomic_file.h"
#include "engine/base/raw_extensions.h"
#include "engine/engine.h"

namespace {

namespace fs = std::filesystem;
using tavrin::bench::Clock;
using tavrin::bench::peakResidentMB;
using tavrin::bench::runShell;
using tavrin::bench::secondsSince;

constexpr int kPhotos = 10000;
constexpr int kPerFolder = 250;
constexpr std::uintmax_t kLargestSample = 1000 * 1000;
constexpr int kManyPhotos = 100000;
constexpr int kManyPerFolder = 1000;

const std::string kFixtures = TAVRIN_FIXTURES_DIR;

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return secondsSince(start);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "scan_bench: %s\n", what.c_str());
  std::exit(2);
}

// The text as one word for /bin/sh, whatever it holds.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Drops the page cache (needs root); false when the kernel refuses.
bool dropCaches() {
  runShell("sync");
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  control.flush();
  return static_cast<bool>(control);
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Sample {
  std::string extension;  // upper case, with the dot, as cameras write it
  std::string bytes;
};

// The sample photos the engine counts as photos, at most kLargestSample bytes each.
std::vector<Sample> loadSamples() {
  std::vector<fs::path> paths;
  for (const char* folder : {"jpg", "raw"})
    for (const fs::directory_entry& entry : fs::directory_iterator(kFixtures + "/" + folder))
      if (entry.is_regular_file() && entry.file_size() <= kLargestSample && tavrin::photoKind(entry.path().string()))
        paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<Sample> samples;
  for (const fs::path& path : paths) samples.push_back({upper(path.extension().string()), tavrin::readWholeFile(path)});
  if (samples.empty()) fail("no sample photos under " + kFixtures);
  return samples;
}

// A Lightroom sidecar from the samples, with this photo's rating and label in place of its own.
std::string sidecarFor(const std::string& lightroom, int rating, const std::string& label) {
  const std::string original = "xmp:Rating=\"3\"";
  const std::size_t at = lightroom.find(original);
  if (at == std::string::npos) fail("the sample sidecar holds no xmp:Rating=\"3\"");
  std::string sidecar = lightroom;
  sidecar.replace(at, original.size(), "xmp:Rating=\"" + std::to_string(rating) + "\" xmp:Label=\"" + label + "\"");
  return sidecar;
}

std::string folderName(int index, int perFolder) { return "DCIM/" + std::to_string(100 + index / perFolder) + "TAVRN"; }

std::string photoStem(int index) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "IMG_%05d", index + 1);
  return stem;
}

void makeCard(const std::string& work) {
  const fs::path card = work + "/card";
  const fs::path complete = work + "/card.complete";
  if (fs::exists(complete)) return;
  fs::remove_all(card);
  const std::vector<Sample> samples = loadSamples();
  const std::string lightroom = tavrin::readWholeFile(kFixtures + "/xmp/IMG_5910.xmp");
  const char* labels[] = {"Red", "Yellow", "Green", "Blue", "Purple", "Select"};
  std::uintmax_t bytes = 0;
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path folder = card / folderName(i, kPerFolder);
    if (i % kPerFolder == 0) fs::create_directories(folder);
    const Sample& sample = samples[static_cast<std::size_t>(i) % samples.size()];
    writeFile(folder / (photoStem(i) + sample.extension), sample.bytes);
    bytes += sample.bytes.size();
    if (i % 4 == 0)
      writeFile(folder / (photoStem(i) + ".xmp"), sidecarFor(lightroom, (i / 4) % 6, labels[(i / 4) % 6]));
  }
  runShell("sync");
  writeFile(complete, "");
  std::printf("made %s: %d photos (%zu sample files, %.0f MB), %d sidecars\n", card.c_str(), kPhotos, samples.size(),
              static_cast<double>(bytes) / 1e6, kPhotos / 4);
}

std::vector<tavrin::Photo> scan(tavrin::Engine& engine, const std::string& root, bool metadata) {
  std::int64_t seen = 0;
  std::vector<tavrin::Photo> photos = engine.scan(
      {root}, metadata, metadata, [] { return false; }, [&](std::int64_t count, const std::string&) { seen = count; });
  if (photos.size() != static_cast<std::size_t>(kPhotos) || seen != kPhotos) fail("the scan missed photos");
  return photos;
}

// Every photo with a sidecar must show the sidecar's label; a wrong result is not a fast one.
void checkTags(const std::vector<tavrin::Photo>& photos) {
  int labelled = 0;
  for (const tavrin::Photo& photo : photos)
    if (photo.tagReadStatus == "read" && photo.colorLabel) ++labelled;
  if (labelled < kPhotos / 4) fail("sidecar labels missing: " + std::to_string(labelled));
}

// The least any scan must do here: list every folder and read one attribute set per photo (the
// size, and that it is a regular file), with nothing kept and nothing sorted.
std::size_t listAndStat(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) fail("cannot list " + folder);
  std::size_t files = 0;
  std::vector<std::string> folders;
  struct stat status {};
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type == DT_DIR) {
      folders.push_back(folder + "/" + entry->d_name);
    } else if (tavrin::photoKind(entry->d_name) &&
               ::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      ++files;
    }
  }
  ::closedir(listing);
  for (const std::string& inner : folders) files += listAndStat(inner);
  return files;
}

struct Timing {
  double warm = 0;  // best of the warm rounds
  double cold = 0;  // one run after dropping the page cache; 0 when it could not be dropped
};

// One cold run (or an unmeasured one), then the best of `rounds` warm runs. `prepare` is called
// before every run, outside the timing.
Timing measure(int rounds, bool canDrop, const std::function<void()>& prepare, const std::function<void()>& work) {
  Timing timing;
  prepare();
  if (canDrop && dropCaches()) {
    timing.cold = secondsOf(work);
  } else {
    work();
  }
  timing.warm = 1e9;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    timing.warm = std::min(timing.warm, secondsOf(work));
  }
  return timing;
}

void report(const char* what, const Timing& timing) {
  std::printf("%-58s %9.3f s warm %9.3f s cold\n", what, timing.warm, timing.cold);
}

void ratio(const char* what, double value, const char* target, bool met) {
  std::printf("%-58s %9.2f    (%s: %s)\n", what, value, target, met ? "met" : "MISSED");
}

int speedBench(const std::string& work, int rounds) {
  makeCard(work);
  const std::string card = work + "/card";
  const bool canDrop = dropCaches();
  if (!canDrop) std::printf("the page cache cannot be dropped here: cold runs skipped\n");

  tavrin::Engine walker(work + "/store-walk", work + "/cache-walk");
  const Timing walk = measure(
      rounds, canDrop, [] {}, [&] { scan(walker, card, false); });
  report("Engine::scan, no metadata (the walk)", walk);
  const Timing find = measure(
      rounds, canDrop, [] {}, [&] { runShell("find " + quoted(card) + " -type f >/dev/null"); });
  report("find CARD -type f", find);
  const Timing floor = measure(
      rounds, canDrop, [] {}, [&] { listAndStat(card); });
  report("  readdir and one fstatat per photo, nothing else", floor);

  // Each uncached round gets an engine whose cache folder is new and empty; the last one's
  // cache serves the cached rescan.
  int round = 0;
  std::unique_ptr<tavrin::Engine> engine;
  auto freshEngine = [&] {
    engine.reset();
    const std::string cache = work + "/cache-" + std::to_string(round++);
    fs::remove_all(cache);
    engine = std::make_unique<tavrin::Engine>(work + "/store", cache);
  };
  const Timing uncached = measure(1, canDrop, freshEngine, [&] { checkTags(scan(*engine, card, true)); });
  report("Engine::scan, metadata and tags, empty cache", uncached);
  const Timing exiftool = measure(
      1, canDrop, [] {},
      [&] {
        // Its messages (the file counts) go to /dev/null with its output.
        runShell("exiftool -fast2 -json -DateTimeOriginal -Model -SerialNumber -Rating -Label -r " + quoted(card) +
                 " >/dev/null 2>&1");
      });
  report("exiftool -fast2 -json (same tags) -r CARD", exiftool);
  const Timing cached = measure(
      rounds, canDrop, [] {}, [&] { checkTags(scan(*engine, card, true)); });
  report("Engine::scan, metadata and tags, cached", cached);
  // A new engine on the same cache: the first scan of a session, served by the entry files.
  const std::string lastCache = work + "/cache-" + std::to_string(round - 1);
  std::unique_ptr<tavrin::Engine> newcomer;
  const Timing fromFiles = measure(
      rounds, canDrop, [&] { newcomer = std::make_unique<tavrin::Engine>(work + "/store", lastCache); },
      [&] { checkTags(scan(*newcomer, card, true)); });
  report("  the same, first scan of a new engine (entry files)", fromFiles);
  for (int i = 0; i < round; ++i) fs::remove_all(work + "/cache-" + std::to_string(i));

  ratio("walk / find, warm", walk.warm / find.warm, "target at most 1.5", walk.warm <= 1.5 * find.warm);
  std::printf("%-58s %9.2f\n", "  readdir and fstatat / find, warm", floor.warm / find.warm);
  ratio("exiftool / uncached metadata scan, warm", exiftool.warm / uncached.warm, "target at least 10",
        exiftool.warm >= 10 * uncached.warm);
  ratio("cached rescan / walk, warm", cached.warm / walk.warm, "target at most 3", cached.warm <= 3 * walk.warm);
  ratio("  first cached scan of a new engine / walk, warm", fromFiles.warm / walk.warm, "target at most 3",
        fromFiles.warm <= 3 * walk.warm);
  if (canDrop) {
    ratio("walk / find, cold", walk.cold / find.cold, "target at most 1.5", walk.cold <= 1.5 * find.cold);
    ratio("exiftool / uncached metadata scan, cold", exiftool.cold / uncached.cold, "target at least 10",
          exiftool.cold >= 10 * uncached.cold);
    ratio("cached rescan / walk, cold", cached.cold / walk.cold, "target at most 3", cached.cold <= 3 * walk.cold);
    ratio("  first cached scan of a new engine / walk, cold", fromFiles.cold / walk.cold, "target at most 3",
          fromFiles.cold <= 3 * walk.cold);
  }
  std::printf("%-58s %9.1f MB\n", "peak resident memory", peakResidentMB());
  return 0;
}

void makeMany(const std::string& work) {
  const fs::path many = work + "/many";
  const fs::path complete = work + "/many.complete";
  if (fs::exists(complete)) return;
  fs::remove_all(many);
  // One copy per folder, linked under the folder's other names (a file takes at most 65,000
  // links on ext4).
  fs::path copy;
  for (int i = 0; i < kManyPhotos; ++i) {
    const fs::path folder = many / folderName(i, kManyPerFolder);
    const fs::path photo = folder / (photoStem(i) + ".JPG");
    if (i % kManyPerFolder == 0) {
      fs::create_directories(folder);
      fs::copy_file(kFixtures + "/jpg/Fujifilm_FinePix_E500.jpg", photo);
      copy = photo;
    } else {
      fs::create_hard_link(copy, photo);
    }
  }
  writeFile(complete, "");
}

int memoryBench(const std::string& work) {
  makeMany(work);
  const std::string cache = work + "/cache-many";
  fs::remove_all(cache);
  const double baseline = peakResidentMB();
  std::size_t found = 0;
  double seconds = 0;
  {
    tavrin::Engine engine(work + "/store", cache);
    seconds = secondsOf([&] {
      found = engine
                  .scan(
                      {work + "/many"}, true, true, [] { return false; }, [](std::int64_t, const std::string&) {})
                  .size();
    });
  }
  const double peak = peakResidentMB();
  fs::remove_all(cache);
  if (found != static_cast<std::size_t>(kManyPhotos)) fail("the scan missed photos");
  std::printf("%-58s %9.1f MB\n", "peak resident memory before the scan (the process)", baseline);
  std::printf("%-58s %9.1f MB\n", "peak resident memory after scanning 100,000 photos", peak);
  std::printf("%-58s %9.1f s\n", "  scan with metadata and tags, empty cache", seconds);
  std::printf("%-58s %9.1f MB    (target under 200: %s)\n", "  whole-process peak", peak,
              peak < 200 ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool memory = argc > 1 && std::string(argv[1]) == "--memory";
  const int first = memory ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER [ROUNDS]\n       %s --memory WORK_FOLDER\n", argv[0], argv[0]);
    return 2;
  }
  const std::string work = fs::absolute(argv[first]);
  fs::create_directories(work);
  if (memory) return memoryBench(work);
  const int rounds = argc > first + 1 ? std::max(1, std::atoi(argv[first + 1])) : 3;
  return speedBench(work, rounds);
}
