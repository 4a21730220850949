// The comparison page's thumbnails beside vipsthumbnail on the same photos, in one run.
//
//   build/bench/compare_thumbnail_bench [WORK_FOLDER] [COUNT] [ROUNDS]
//   (defaults /tmp/tavrin-thumbnail-bench, 100, 3)
//
// Makes COUNT 6000 × 4000 JPEGs in WORK_FOLDER/in once with bench/make_photos.sh (later runs
// reuse them) and reads them once so that every row reads from the page cache. Then, ROUNDS
// times, it times:
//   1. Engine::compareThumbnail on each file, one after another, as the page asks for them;
//   2. one `vipsthumbnail -s 240 -o OUT/%s.jpg[Q=72,strip]` process over all the files;
//   3. one such process per file.
// Prints, per row, the median total and per-file time over the rounds and the peak resident
// memory (of this process for row 1, of the largest vipsthumbnail process otherwise, measured
// by /usr/bin/time, whose one extra fork per start is inside the timing), then the
// size of the first thumbnail from row 1 and from row 2, which must agree.
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/engine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavrin::bench::Clock;
using tavrin::bench::secondsSince;
constexpr const char* kDataPrefix = "data:image/jpeg;base64,";

double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; }

// Runs the program to its end; exits when it fails.
void run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(2);
  }
}

// Runs the program under /usr/bin/time and answers its peak resident memory in kB. Started
// straight from here, a child's peak would start at this process's own: it shares this
// process's memory until it executes the program.
long runMeasured(const std::vector<std::string>& arguments, const std::string& work) {
  const std::string report = work + "/peak.txt";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), arguments.begin(), arguments.end());
  run(timed);
  std::ifstream in(report);
  long kilobytes = 0;
  in >> kilobytes;
  return kilobytes;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  std::vector<double> seconds;  // one total per round
  long peakKB = 0;
};

void print(const char* what, const Row& row, std::size_t files) {
  const double total = median(row.seconds);
  std::printf("%-48s %8.2f %10.1f %10.1f\n", what, total, total / static_cast<double>(files) * 1000,
              megabytes(row.peakKB));
}

std::string describeJpeg(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) return "not a readable JPEG";
  const std::string text = std::to_string(vips_image_get_width(image)) + "x" +
                           std::to_string(vips_image_get_height(image)) + ", " + std::to_string(bytes.size()) +
                           " bytes";
  g_object_unref(image);
  return text;
}

std::string fromDataURL(const std::string& url) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(url.c_str() + std::char_traits<char>::length(kDataPrefix), &length);
  std::string jpeg(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return jpeg;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string work = fs::absolute(argc > 1 ? argv[1] : "/tmp/tavrin-thumbnail-bench");
  const int count = argc > 2 ? std::atoi(argv[2]) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (count < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [WORK_FOLDER] [COUNT] [ROUNDS]\n", argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) return 2;
  const std::string in = work + "/in";
  run({TAVRIN_BENCH_DIR "/make_photos.sh", std::to_string(count), in});
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(in))
    if (entry.path().filename().string().starts_with("IMG_") && entry.path().extension() == ".jpg")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  files.resize(std::min(files.size(), static_cast<std::size_t>(count)));

  // Every row reads from the page cache; the first engine call and the first vipsthumbnail
  // start also load their libraries outside the timing.
  std::vector<std::string> cat = {"/bin/sh", "-c", "cat \"$@\" >/dev/null", "sh"};
  cat.insert(cat.end(), files.begin(), files.end());
  run(cat);
  const std::string out = work + "/out";
  fs::remove_all(out);
  fs::create_directories(out);
  run({"vipsthumbnail", "-s", "240", "-o", out + "/%s.jpg[Q=72,strip]", files.front()});

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  tavrin::Engine engine(work + "/store");
  std::string first;
  Row ours, oneProcess, perFile;
  try {
    engine.compareThumbnail(files.front());
    const auto engineRow = [&] {
      const auto start = Clock::now();
      for (const std::string& file : files) {
        std::string url = engine.compareThumbnail(file);
        if (!url.starts_with(kDataPrefix)) {
          std::fprintf(stderr, "%s: not a JPEG data URL\n", file.c_str());
          std::exit(1);
        }
        if (first.empty()) first = std::move(url);
      }
      ours.seconds.push_back(secondsSince(start));
    };
    const auto oneProcessRow = [&] {
      fs::remove_all(out);
      fs::create_directories(out);
      std::vector<std::string> all = {"vipsthumbnail", "-s", "240", "-o", out + "/%s.jpg[Q=72,strip]"};
      all.insert(all.end(), files.begin(), files.end());
      const auto start = Clock::now();
      oneProcess.peakKB = std::max(oneProcess.peakKB, runMeasured(all, work));
      oneProcess.seconds.push_back(secondsSince(start));
    };
    for (int round = 0; round < rounds; ++round) {
      // The two close rows swap places every round, so that neither always runs first.
      if (round % 2 == 0) {
        engineRow();
        oneProcessRow();
      } else {
        oneProcessRow();
        engineRow();
      }
      const auto start = Clock::now();
      for (const std::string& file : files)
        perFile.peakKB = std::max(
            perFile.peakKB, runMeasured({"vipsthumbnail", "-s", "240", "-o", out + "/%s.jpg[Q=72,strip]", file}, work));
      perFile.seconds.push_back(secondsSince(start));
    }
  } catch (const tavrin::Error& error) {
    std::fprintf(stderr, "compareThumbnail: %s\n", error.message().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  ours.peakKB = usage.ru_maxrss;

  std::printf("%zu files of 6000x4000, median of %d rounds        seconds   ms/file    peak MB\n", files.size(),
              rounds);
  print("Engine::compareThumbnail, one after another", ours, files.size());
  print("vipsthumbnail -s 240, one process for all", oneProcess, files.size());
  print("vipsthumbnail -s 240, one process per file", perFile, files.size());
  std::printf("%-48s %8.2f (target at most 1)\n", "ratio to one vipsthumbnail process",
              median(ours.seconds) / median(oneProcess.seconds));
  // What a start of vipsthumbnail costs, and the ratio once the single process's start is
  // taken off: the engine's own start is outside its timing.
  if (files.size() > 1) {
    const double start = (median(perFile.seconds) - median(oneProcess.seconds)) / static_cast<double>(files.size() - 1);
    std::printf("%-48s %8.3f s\n", "one start of vipsthumbnail (rows 3 - 2)", start);
    std::printf("%-48s %8.2f\n", "ratio to row 2 without its start",
                median(ours.seconds) / (median(oneProcess.seconds) - start));
  }
  std::printf("%-48s %8.1f MB\n", "this process before the first thumbnail", megabytes(before.ru_maxrss));
  const std::string stem = fs::path(files.front()).stem();
  std::printf("first thumbnail: ours %s; vipsthumbnail %s\n", describeJpeg(fromDataURL(first)).c_str(),
              describeJpeg(tavrin::readWholeFile(out + "/" + stem + ".jpg")).c_str());
  return 0;
}
