// Times the JPEG export of a list of files, one after another as an export job does them.
// Usage: export_bench OUT_FOLDER LONG_EDGE QUALITY LIMIT_BYTES FILE...
// Prints one line: files, seconds, largest output in bytes, outputs over the limit, failures.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER LONG_EDGE QUALITY LIMIT_BYTES FILE...\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  tavrin::ExportOptions options;
  options.format = "jpeg";
  options.sizeMode = "longEdge";
  options.maxEdge = std::stoll(argv[2]);
  options.quality = std::stod(argv[3]);
  if (const long long limit = std::stoll(argv[4]); limit > 0) options.maxBytes = limit;

  tavrin::Engine engine(tavrin::joinPath(out, ".store"));
  std::int64_t largest = 0;
  int overLimit = 0;
  int failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 5; i < argc; ++i) {
    tavrin::Photo photo;
    photo.path = argv[i];
    photo.name = tavrin::lastComponent(photo.path);
    photo.kind = "JPG";
    try {
      engine.exportPhoto(photo, out, options);
    } catch (const tavrin::Error& error) {
      ++failures;
      std::fprintf(stderr, "%s: %s\n", photo.name.c_str(), error.message().c_str());
      continue;
    }
    struct stat status {};
    const std::string written = tavrin::joinPath(out, tavrin::deletingExtension(photo.name) + ".jpg");
    if (::stat(written.c_str(), &status) == 0) {
      largest = std::max<std::int64_t>(largest, status.st_size);
      if (options.maxBytes && status.st_size > *options.maxBytes) ++overLimit;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %d seconds %.2f largest %lld over_limit %d failures %d\n", argc - 5, seconds,
              static_cast<long long>(largest), overLimit, failures);
  return failures == 0 && overLimit == 0 ? 0 : 1;
}
