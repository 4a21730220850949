// Engine::hash on a 1 GiB file beside `openssl dgst -sha256` on the same file, in one run.
// Target: at least 0.95 of openssl's throughput. Usage: digest_bench [WORK_FOLDER]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "engine/engine.h"

namespace {

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/tavrin-digest-bench";
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string file = folder + "/one-gib.bin";
  constexpr std::size_t kSize = 1024ull * 1024 * 1024;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(1);
    std::string block(1 << 20, '\0');
    for (std::size_t written = 0; written < kSize; written += block.size()) {
      for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t value = random();
        block.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  tavrin::Engine engine(folder + "/store");
  // Warm the page cache once so both readers measure hashing, not the disk.
  engine.hash(file, std::nullopt);
  std::string digest;
  const double ours = secondsOf([&] { digest = engine.hash(file, "校验"); });
  const double openssl = secondsOf([&] {
    if (std::system(("openssl dgst -sha256 '" + file + "' > /dev/null").c_str()) != 0) std::perror("openssl");
  });
  const double mib = static_cast<double>(kSize) / (1024.0 * 1024.0);
  std::printf("%-22s %8s %10s\n", "run", "seconds", "MiB/s");
  std::printf("%-22s %8.2f %10.1f\n", "Engine::hash", ours, mib / ours);
  std::printf("%-22s %8.2f %10.1f\n", "openssl dgst -sha256", openssl, mib / openssl);
  std::printf("ratio %.3f (target at least 0.95)\n", openssl / ours);
  ::unlink(file.c_str());
  return 0;
}
