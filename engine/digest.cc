// Engine::hash and Engine::activity: every file digest of the system goes through here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/file_descriptor.h"
#include "engine/base/io_hints.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"

namespace tavrin {
namespace {

constexpr std::size_t kChunkSize = 4 * 1024 * 1024;

}  // namespace

// The caller holds `lock`. The check comes first because it throws on an abandoned job's thread,
// which must not overwrite the progress. phaseWritten comes last, so it sees the complete step.
void Engine::setPhaseLocked(const std::string& phase, std::int64_t bytes, std::int64_t total) {
  leaveIfAbandonedLocked();
  progress.phase = phase;
  progress.phaseBytes = bytes;
  progress.phaseTotal = total;
  progress.lastActivity = secondsSince1970();
  phaseWritten();
}

void Engine::activity(const std::string& phase, std::int64_t total) {
  std::lock_guard<std::mutex> guard(lock);
  setPhaseLocked(phase, 0, total);
}

std::string Engine::hash(const std::string& path, const std::optional<std::string>& phase) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw Error::posix(errno);

  struct stat status {};
  // The size serves the progress display only. If fstat fails, the total is 0 and the file is
  // still read to its end.
  const std::int64_t total = ::fstat(file.get(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
  // Comes after the open, so a file that cannot be opened leaves the progress as it was.
  if (phase) activity(*phase, total);

  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  Sha256 sha;
  std::int64_t count = 0;
  readAhead(file.get(), 0, kChunkSize);
  while (true) {
    // Fill the whole chunk (a read may return less) so progress moves once per 4 MiB.
    std::size_t filled = 0;
    while (filled < kChunkSize) {
      const ssize_t got = ::read(file.get(), chunk.get() + filled, kChunkSize - filled);
      if (got < 0) {
        // An interrupted read delivered nothing, so it is repeated at the same place in the
        // buffer.
        if (errno == EINTR) continue;
        throw Error::posix(errno);
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // Reached by an empty file and by one whose size is an exact multiple of the chunk: 8 MiB
    // fills two chunks, then reads nothing.
    if (filled == 0) break;
    // The device reads the next chunk while this one is hashed.
    readAhead(file.get(), count + static_cast<off_t>(filled), kChunkSize);
    sha.update(chunk.get(), filled);
    count += static_cast<std::int64_t>(filled);
    if (phase) {
      std::lock_guard<std::mutex> guard(lock);
      setPhaseLocked(*phase, count, total);
    }
    // A short chunk means read already returned 0, so the end was reached.
    if (filled < kChunkSize) break;
  }
  return hexDigest(sha.finish());
}

}  // namespace tavrin
