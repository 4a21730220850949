#include "engine/import/digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/io_hints.h"
#include "engine/base/sha256.h"

namespace tavrin {
namespace {

constexpr std::size_t kChunkSize = 4 * 1024 * 1024;

// `job` is told the progress under `phase`, when both are given.
std::string hashWithProgress(const std::string& path, const std::optional<std::string>& phase, JobContext* job) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw Error::posix(errno);

  struct stat status {};
  const std::int64_t total = ::fstat(file.get(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
  if (phase && job) job->activity(*phase, total);

  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  Sha256 sha;
  std::int64_t count = 0;
  readAhead(file.get(), 0, kChunkSize);
  while (true) {
    // Fill the whole chunk (a read may return less) so progress moves once per 4 MiB.
    const ssize_t got = readFully(file.get(), chunk.get(), kChunkSize);
    if (got < 0) throw Error::posix(errno);
    const std::size_t filled = static_cast<std::size_t>(got);
    if (filled == 0) break;
    // The device reads the next chunk while this one is hashed.
    readAhead(file.get(), count + static_cast<off_t>(filled), kChunkSize);
    sha.update(chunk.get(), filled);
    count += static_cast<std::int64_t>(filled);
    if (phase && job) job->setPhase(*phase, count, total);
    if (filled < kChunkSize) break;
  }
  return hexDigest(sha.finish());
}

}  // namespace

std::string hashFile(const std::string& path, const std::optional<std::string>& phase, JobContext& job) {
  return hashWithProgress(path, phase, &job);
}

std::string hashFile(const std::string& path) { return hashWithProgress(path, std::nullopt, nullptr); }

}  // namespace tavrin
