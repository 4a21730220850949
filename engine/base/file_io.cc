/*
 * Loops around read, pread and write that carry on after EINTR. The single-call readers may still
 * return a short count; the filling readers and readFileBytes repeat them until a zero return
 * marks the end of the file. Functions returning a count leave the error in errno, while writeAll
 * and readFileBytes throw it.
 */
#include "engine/base/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/error.h"

namespace tavrin {

ssize_t readOnce(int fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t preadOnce(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  while (true) {
    const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool setDirectIo(int fd, bool direct) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the status flags as a set, so the current ones are fetched first and only
  // O_DIRECT changes.
  return flags >= 0 && ::fcntl(fd, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

ssize_t readFully(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = readOnce(fd, buffer + filled, size - filled);
    // An error hides the count of bytes already read, though the descriptor's position has moved
    // past them.
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

ssize_t preadFully(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = preadOnce(fd, buffer + filled, size - filled, offset + static_cast<std::int64_t>(filled));
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Error::posix(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string readFileBytes(int fd, std::size_t maxBytes, bool* truncated) {
  std::string bytes;
  char buffer[65536];
  if (truncated) *truncated = false;
  while (true) {
    const ssize_t got = readOnce(fd, buffer, sizeof buffer);
    if (got < 0) throw Error::posix(errno);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Only a byte beyond the limit proves there is more: with maxBytes 65536, a 65536-byte file
    // ends unflagged, while one of 65537 is cut back and flagged.
    if (bytes.size() > maxBytes) {
      bytes.resize(maxBytes);
      if (truncated) *truncated = true;
      break;
    }
  }
  return bytes;
}

}  // namespace tavrin
